// Files in the data folder that cannot be read as text, or are too large, through the real
// bundle: a FIFO, a link to an endless device or a huge file in place of the start-up preset,
// "Settings.txt" or "GUISize.txt" neither holds the host nor fills its memory. The instance
// starts, and the editor opens, as they do when the file cannot be read.
#include "EditorWindowSupport.h"

#include "DrelAudioProcessorEditor.h"
#include "DualChannelDelayAudioProcessor.h"
#include "InputShapes.h"
#include "SpecialFiles.h"
#include "TestSupport.h"
#include "XmlText.h"

#include <sys/stat.h>

#include <functional>

namespace
{
// A host run held up by a file fails at this point instead of hanging the test.
constexpr double hostTimeoutSeconds = 60.0;

class DataFolderFiles : public e2e::HostTest
{
protected:
    juce::File dataFolder() const { return work.getChildFile ("data-home/Morvane Audio/Vantrel"); }

    // The state a new instance saves, as text.
    std::string startUpState()
    {
        const auto result = e2e::runHost ({ "save-state", bundle(), "--raw", "--out", path ("state.bin") }, work, hostTimeoutSeconds);
        EXPECT_TRUE (result.exitedNormally() && result.exitCode == 0 && result.err.empty()) << e2e::describe (result);
        juce::MemoryBlock state;
        EXPECT_TRUE (juce::File (path ("state.bin")).loadFileAsData (state));
        return { static_cast<const char*> (state.getData()), state.getSize() };
    }
};

const std::string initPreset = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PluginState preset=\"Init\" bank=\"Init bank\"/>\r\n";

TEST_F (DataFolderFiles, AStartUpPresetThatCannotBeReadLeavesTheDefaultPresetAtOnce)
{
    const auto init = dataFolder().getChildFile ("Presets/Init.vtrl");

    // Read when it is a plain file: the bank is then the folder it lies in.
    ASSERT_TRUE (vtest::makeFileOfSize (init, initPreset, initPreset.size()));
    EXPECT_NE (startUpState().find ("preset=\"Init\" bank=\"Presets\""), std::string::npos);

    for (const auto& unreadable : vtest::unreadableFiles (initPreset, morvane::maximumTextFileBytes))
    {
        SCOPED_TRACE (unreadable.what);
        ASSERT_TRUE (unreadable.make (init));
        EXPECT_NE (startUpState().find ("preset=\"Init\" bank=\"Arps\""), std::string::npos);
    }
}

TEST_F (DataFolderFiles, ASettingsFileThatCannotBeReadCountsAsUnreadableAtOnce)
{
    const auto settings = dataFolder().getChildFile ("Settings.txt");
    const std::string readable = "<Settings SkinName=\"Nacht\"/>";

    // The skin name is not shown to a host: what a new instance made of it is asked of one made
    // here, in this process, from the same data folder.
    const vtest::ScopedVariable dataHome ("XDG_DATA_HOME", work.getChildFile ("data-home").getFullPathName().toStdString());
    const auto skinName = [] { return DualChannelDelayAudioProcessor().pluginState.skinName; };

    // Taken when it can be read, up to the limit.
    ASSERT_TRUE (vtest::makeFileOfSize (settings, readable, morvane::maximumTextFileBytes));
    startUpState();
    EXPECT_EQ (skinName(), "Nacht");

    for (const auto& unreadable : vtest::unreadableFiles (readable, morvane::maximumTextFileBytes))
    {
        SCOPED_TRACE (unreadable.what);
        ASSERT_TRUE (unreadable.make (settings));
        struct stat made;
        ASSERT_EQ (::lstat (settings.getFullPathName().toRawUTF8(), &made), 0);

        startUpState();
        EXPECT_EQ (skinName(), "");

        // Unreadable is not missing: it is not written over.
        struct stat after;
        ASSERT_EQ (::lstat (settings.getFullPathName().toRawUTF8(), &after), 0);
        EXPECT_EQ (after.st_mode, made.st_mode);
        EXPECT_EQ (after.st_size, made.st_size);
    }
}

// The worst shapes a reader can meet, just under the limit, through the real bundle: as the start-
// up preset, "Settings.txt" and the host state, each starts the instance, and each either loads
// or leaves what a refused document leaves.
TEST_F (DataFolderFiles, EveryShapeOfDocumentStartsTheInstanceAndLoadsOrIsRefused)
{
    const auto init = dataFolder().getChildFile ("Presets/Init.vtrl");
    const auto settings = dataFolder().getChildFile ("Settings.txt");
    const auto blobFile = work.getChildFile ("shape.state");

    // The skin name is not shown to a host: what "Settings.txt" gave is asked of an instance made
    // here, in this process, from the same data folder.
    const vtest::ScopedVariable dataHome ("XDG_DATA_HOME", work.getChildFile ("data-home").getFullPathName().toStdString());
    const auto skinName = [] { return DualChannelDelayAudioProcessor().pluginState.skinName; };

    for (const auto& shape : vtest::inputShapes())
    {
        SCOPED_TRACE (shape.name);
        // Each document names a skin in place of its bank (so that it holds as many names as
        // before), which "Settings.txt" keeps when it is read.
        auto text = shape.make (morvane::maximumTextFileBytes - 64);
        text.replace (text.find (" bank=\"Bench\""), 13, " SkinName=\"Shape\"");
        const bool refused = shape.refusal != nullptr;

        // The start-up preset names the bank it lies in when it is read.
        ASSERT_TRUE (vtest::makeFileOfSize (init, text, text.size()));
        EXPECT_NE (startUpState().find (refused ? "bank=\"Arps\"" : "bank=\"Presets\""), std::string::npos);
        vtest::remove (init);

        ASSERT_TRUE (vtest::makeFileOfSize (settings, text, text.size()));
        startUpState();
        EXPECT_EQ (skinName(), refused ? "" : "Shape");
        vtest::remove (settings);

        juce::MemoryOutputStream blob;
        blob.write ("VC2!", 4);
        blob.writeInt ((int) text.size());
        blob.write (text.data(), text.size());
        blob.writeByte (0);
        ASSERT_TRUE (vtest::replaceWithData (blobFile, blob.getData(), blob.getDataSize()));
        const auto result = e2e::runHost ({ "save-state", bundle(), "--load-raw-state", blobFile.getFullPathName().toStdString(),
                                            "--raw", "--out", path ("restored.bin") }, work, hostTimeoutSeconds);
        ASSERT_TRUE (result.exitedNormally() && result.exitCode == 0 && result.err.empty()) << e2e::describe (result);
        juce::MemoryBlock restored;
        ASSERT_TRUE (juce::File (path ("restored.bin")).loadFileAsData (restored));
        const std::string restoredText (static_cast<const char*> (restored.getData()), restored.getSize());
        EXPECT_NE (restoredText.find (refused ? "preset=\"Init\"" : "preset=\"Shape\""), std::string::npos);
    }
}

class DataFolderEditor : public e2e::WindowHostTest
{
};

TEST_F (DataFolderEditor, ASizeFileThatCannotBeReadOpensTheEditorAtHalfSize)
{
    const auto sizeFile = e2e::editorSizeFile (work.getChildFile ("data-home"));
    const std::string fullSize = "<GUISize scale=\"1.0\"/>";
    const auto opened = [this]
    {
        const auto result = e2e::runHost ({ "snapshot", bundle(), "--settle-ms", "100", "--out", path ("editor.png") }, work,
                                          hostTimeoutSeconds, true);
        EXPECT_TRUE (result.exitedNormally() && result.exitCode == 0 && result.err.empty()) << e2e::describe (result);
        return e2e::reportedSize (result.values(), "view.open-");
    };

    // The limit the README gives, as a number: read when it is a plain file of that size.
    constexpr size_t limit = 64 * 1024;
    ASSERT_TRUE (vtest::makeFileOfSize (sizeFile, fullSize, limit));
    EXPECT_TRUE (e2e::sizeIs (opened(), 1600, 665));

    for (const auto& unreadable : vtest::unreadableFiles (fullSize, limit))
    {
        SCOPED_TRACE (unreadable.what);
        ASSERT_TRUE (unreadable.make (sizeFile));
        EXPECT_TRUE (e2e::sizeIs (opened(), 800, 332));
    }
}
} // namespace
