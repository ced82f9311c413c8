// Preset files, "Settings.txt" and file names whose bytes are not valid text count as damaged,
// and so do files that are not regular files or are too large; names and values in accents and
// other scripts keep working.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FolderListing.h"
#include "SpecialFiles.h"
#include "StateTestProcessor.h"
#include "TestSupport.h"
#include "XmlText.h"

#include <functional>

namespace
{
// Decodes the literal as UTF-8 so names and values outside ASCII compare as characters.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// The parent folder is created first so bank subfolders can be written in one call; the bytes are
// written unchanged and the file is returned for use in the same expression.
juce::File writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    vtest::replaceWithData (file, bytes.data(), bytes.size());
    return file;
}

// A file whose name holds raw bytes, as any program may create one.
void createRawNamedFile (const juce::File& folder, const std::string& rawName)
{
    // The path is joined as bytes so the raw name reaches the system unconverted.
    const auto path = folder.getFullPathName().toStdString() + "/" + rawName;
    const auto fd = ::open (path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE (fd, 0) << path;
    // 14 is the length of "<PluginState/>"; an ASSERT here ends only this helper.
    ASSERT_EQ (::write (fd, "<PluginState/>", 14), 14);
    ::close (fd);
}

struct Fixture : vtest::PresetFolderFixture
{
    // A value that differs from the defaults, so a failed load that changed the state would show
    // in stateText.
    Fixture() { p.parameter ("dfee").setValue (0.42f); }

    // Serialises the whole plugin state to one line, so it can be compared before and after a
    // load.
    juce::String stateText()
    {
        std::unique_ptr<juce::XmlElement> xml (p.pluginState.convertStateToXml());
        return vtest::singleLine (*xml);
    }
};
} // namespace

TEST (DamagedFiles, PresetsInAccentsAndOtherScriptsLoadAsBefore)
{
    Fixture f;
    auto& state = f.p.pluginState;
    // The bank folder and the file name are not ASCII, the file starts with a UTF-8 byte order
    // mark, and an attribute holds a four-byte character.
    const auto file = writeBytes (state.presetsFolder.getChildFile (utf8 ("\xd0\x9a\xd0\xbb\xd0\xb0\xd0\xb2\xd0\xb8\xd1\x88\xd0\xb8/\xc3\x89t\xc3\xa9 \xe6\x97\xa5.vtrl")),
                                  "\xef\xbb\xbf<PluginState preset=\"x\" dfee=\"0.75\" note=\"\xf0\x9f\x8e\xb8\"/>");
    // Listing first puts the file in the preset list, which sets the index checked below.
    state.updatePresetList();

    ASSERT_TRUE (state.loadPreset (file));
    EXPECT_EQ (state.presetName, utf8 ("\xc3\x89t\xc3\xa9 \xe6\x97\xa5"));
    EXPECT_EQ (state.bankName, utf8 ("\xd0\x9a\xd0\xbb\xd0\xb0\xd0\xb2\xd0\xb8\xd1\x88\xd0\xb8"));
    // A user preset's index comes right after the factory presets; this one is the first user
    // preset.
    EXPECT_EQ (state.currentPresetIndex, state.factoryPresets.size());
    EXPECT_FLOAT_EQ (f.p.parameter ("dfee").getValue(), 0.75f);
}

TEST (DamagedFiles, PresetsThatAreNotValidTextFailAndChangeNothing)
{
    Fixture f;
    auto& state = f.p.pluginState;
    const auto before = f.stateText();
    const auto file = state.presetsFolder.getChildFile ("Bad.vtrl");

    // The UTF-16 bytes are given with an explicit length of 12, because the zero bytes would
    // otherwise end the string early.
    const std::pair<const char*, std::string> damaged[] = {
        { "file is not valid UTF-8 text", "<PluginState preset=\"\xe9t\xe9\" dfee=\"0.9\"/>" },      // Latin-1
        { "file is not valid UTF-8 text", "<PluginState preset=\"\xc0\xaf\" dfee=\"0.9\"/>" },
        { "file is not valid UTF-8 text", "<PluginState preset=\"\xed\xa0\x80\" dfee=\"0.9\"/>" },
        { "file is not valid UTF-8 text", "<PluginState dfee=\"0.9\"/>\xf0\x9f" },
        { "file is not valid UTF-16 text", std::string ("\xff\xfe<\0P\0\x00\xd8/\0>\0", 12) },
        { "character reference to a value that is not a character", "<PluginState preset=\"&#xDC00;\" dfee=\"0.9\"/>" },
        { "elements nested too deeply", "<PluginState dfee=\"0.9\"><a \"" + juce::String::repeatedString ("<a>", 300).toStdString() + "\"" },
    };

    for (auto& [message, bytes] : damaged)
    {
        // The same file is overwritten on every round, so each failure starts from the bytes of
        // that round only.
        writeBytes (file, bytes);
        EXPECT_FALSE (state.loadPreset (file)) << message;
        EXPECT_EQ (f.stateText(), before) << message;
        // A preset refused as invalid text also clears the current preset file.
        EXPECT_EQ (state.currentPresetFile, juce::File()) << message;
        // The debug file holds only the message of this failure.
        EXPECT_EQ (state.getPresetDebugFile().loadFileAsString(), message);
    }
}

TEST (DamagedFiles, SettingsThatAreNotValidTextCountAsUnreadable)
{
    Fixture f;
    auto& state = f.p.pluginState;
    state.dataFolder.createDirectory();

    // A valid file with non-ASCII characters loads first and sets the name that the damaged files
    // must leave alone.
    writeBytes (state.getSettingsFile(), "<Settings SkinName=\"Nacht \xe6\x97\xa5\xe6\x9c\xac\"/>");
    state.loadSettingsFile();
    EXPECT_EQ (state.skinName, utf8 ("Nacht \xe6\x97\xa5\xe6\x9c\xac"));

    // These are the valid value cut inside a character, a stray byte, and a character reference to
    // a value that is not a character.
    for (const std::string bytes : { "<Settings SkinName=\"Nacht \xe6\x97\"/>",
                                     "<Settings SkinName=\"\xff\"/>",
                                     "<Settings SkinName=\"&#xD83C;\"/>" })
    {
        writeBytes (state.getSettingsFile(), bytes);
        state.loadSettingsFile();
        EXPECT_EQ (state.skinName, utf8 ("Nacht \xe6\x97\xa5\xe6\x9c\xac"));
        // The file is unreadable rather than empty: the reader gives no element at all.
        EXPECT_EQ (state.readDataFolderXml ("Settings.txt").element, nullptr);
        // Unreadable is not missing: the file is left as it was.
        EXPECT_EQ (state.getSettingsFile().getSize(), (juce::int64) bytes.size());
    }
}

TEST (DamagedFiles, FileNamesThatAreNotValidTextAreNotListed)
{
    Fixture f;
    auto& state = f.p.pluginState;
    const auto root = state.presetsFolder;
    writeBytes (root.getChildFile (utf8 ("\xc3\x89t\xc3\xa9.vtrl")), "<PluginState/>");
    // Built from the full path: a child named "~Bank" would be taken from the home folder.
    const juce::File tildeBank (root.getFullPathName() + "/~Bank");
    writeBytes (tildeBank.getChildFile ("In.vtrl"), "<PluginState/>");
    // Each of these raw names is not valid UTF-8.
    createRawNamedFile (root, "Bad\xff.vtrl");
    createRawNamedFile (root, "Overlong\xc0\xae.vtrl");
    createRawNamedFile (tildeBank, "Cut\xe6\x97.vtrl");
    // A bank folder whose name is not valid text must not appear among the banks.
    ASSERT_EQ (::mkdir ((root.getFullPathName().toStdString() + "/Bank\xed\xa0\x80").c_str(), 0755), 0);
    // The valid name is made by the same helper, so the exclusions above come from the name alone.
    createRawNamedFile (root, "Plain.vtrl");

    state.updatePresetList();
    juce::StringArray names;

    for (auto& file : state.presetFiles)
        names.add (file.getRelativePathFrom (root));

    // A case-sensitive sort gives a fixed order to compare against.
    names.sort (false);
    EXPECT_EQ (names.joinIntoString ("|"), utf8 ("Plain.vtrl|~Bank/In.vtrl|\xc3\x89t\xc3\xa9.vtrl"));

    juce::StringArray banks;
    // Only the valid bank is listed; the folder with the invalid name is left out.
    morvane::listChildDirectories (root, banks);
    EXPECT_EQ (banks, juce::StringArray ("~Bank"));

    // The listing replaces the contents of names (three entries become two), holds only top-level
    // files, and drops the extension.
    morvane::listFileNamesInDirectory (root, names, "*.vtrl");
    names.sort (false);
    EXPECT_EQ (names.joinIntoString ("|"), utf8 ("Plain|\xc3\x89t\xc3\xa9"));
}

TEST (DamagedFiles, OnlyRegularFilesAreListedAndFoldersAndFilesThroughLinksStay)
{
    Fixture f;
    auto& state = f.p.pluginState;
    const auto root = state.presetsFolder;
    using vtest::FileKind;

    writeBytes (root.getChildFile ("Plain.vtrl"), "<PluginState/>");
    // The link named "Linked.vtrl" points at "Plain.vtrl".
    ASSERT_TRUE (root.getChildFile ("Plain.vtrl").createSymbolicLink (root.getChildFile ("Linked.vtrl"), false));

    const std::pair<const char*, FileKind> others[] = {
        { "Fifo.vtrl", FileKind::fifo }, { "Zero.vtrl", FileKind::zeroDevice }, { "Random.vtrl", FileKind::randomDevice },
        { "Socket.vtrl", FileKind::socket }, { "Nothing.vtrl", FileKind::danglingLink }, { "Folder.vtrl", FileKind::folder },
    };
    for (const auto& [name, kind] : others)
        ASSERT_TRUE (vtest::makeFile (root.getChildFile (name), kind)) << vtest::nameOf (kind);

    // A bank reached through a link, holding a file and a FIFO.
    const auto elsewhere = f.home.folder.getChildFile ("Shared pack");
    writeBytes (elsewhere.getChildFile ("Pad.vtrl"), "<PluginState/>");
    ASSERT_TRUE (vtest::makeFile (elsewhere.getChildFile ("Pipe.vtrl"), FileKind::fifo));
    // The bank lies outside the presets folder and is reached only through the "Pack" link.
    ASSERT_TRUE (elsewhere.createSymbolicLink (root.getChildFile ("Pack"), false));

    state.updatePresetList();
    juce::StringArray names;
    for (auto& file : state.presetFiles)
        names.add (file.getRelativePathFrom (root));
    names.sort (false);
    // Files reached through links are listed, while the FIFO inside Pack and every special kind
    // above are not.
    EXPECT_EQ (names.joinIntoString ("|"), "Linked.vtrl|Pack/Pad.vtrl|Plain.vtrl");

    morvane::listFileNamesInDirectory (root, names, "*.vtrl");
    names.sort (false);
    EXPECT_EQ (names.joinIntoString ("|"), "Linked|Plain");

    juce::StringArray banks;
    morvane::listChildDirectories (root, banks);
    banks.sort (false);
    // "Folder.vtrl" counts as a bank despite its extension, and the linked folder counts too.
    EXPECT_EQ (banks.joinIntoString ("|"), "Folder.vtrl|Pack");
}

TEST (DamagedFiles, PresetsThatAreNotRegularOrTooLargeFailChangeNothingAndSayWhy)
{
    Fixture f;
    auto& state = f.p.pluginState;
    const auto file = state.presetsFolder.getChildFile ("Odd.vtrl");
    const auto loadable = "<PluginState preset=\"Odd\" dfee=\"0.9\"/>";

    // Loads while it is small: what is refused below is refused for its kind or size alone.
    writeBytes (file, loadable);
    state.updatePresetList();
    ASSERT_TRUE (state.loadPreset (file));
    const auto before = f.stateText();

    for (const auto& unreadable : vtest::unreadableFiles (loadable, morvane::maximumTextFileBytes))
    {
        SCOPED_TRACE (unreadable.what);
        ASSERT_TRUE (unreadable.make (file));
        // Removing the debug file means its text afterwards comes from this load alone.
        vtest::remove (state.getPresetDebugFile());

        EXPECT_FALSE (state.loadPreset (file));
        EXPECT_EQ (f.stateText(), before);
        // Unlike a file refused for bad text, a file refused for its kind or size keeps the
        // current preset file.
        EXPECT_EQ (state.currentPresetFile, file);
        EXPECT_EQ (state.getPresetDebugFile().loadFileAsString(), unreadable.reason);
    }
}

TEST (DamagedFiles, SettingsThatAreNotRegularOrTooLargeCountAsUnreadable)
{
    Fixture f;
    auto& state = f.p.pluginState;
    const auto settings = state.getSettingsFile();
    const std::string readable = "<Settings SkinName=\"Nacht\"/>";

    for (const auto& unreadable : vtest::unreadableFiles (readable, morvane::maximumTextFileBytes))
    {
        SCOPED_TRACE (unreadable.what);
        ASSERT_TRUE (unreadable.make (settings));
        struct stat made;
        // lstat does not follow links, so it records the kind and size of the entry itself.
        ASSERT_EQ (::lstat (settings.getFullPathName().toRawUTF8(), &made), 0);

        // A marker value: a refused file must leave it as it is.
        state.skinName = "unchanged";
        state.loadSettingsFile();
        EXPECT_EQ (state.skinName, "unchanged");

        // Unreadable is not missing: the file is left as it was.
        struct stat after;
        ASSERT_EQ (::lstat (settings.getFullPathName().toRawUTF8(), &after), 0);
        // The same mode and size show that loading neither replaced nor truncated the entry.
        EXPECT_EQ (after.st_mode, made.st_mode);
        EXPECT_EQ (after.st_size, made.st_size);
    }

    // At the limit it is read.
    ASSERT_TRUE (vtest::makeFileOfSize (settings, readable, morvane::maximumTextFileBytes));
    state.loadSettingsFile();
    EXPECT_EQ (state.skinName, "Nacht");
}
