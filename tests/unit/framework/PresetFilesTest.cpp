/*
 * Checks the preset and settings files a plugin state keeps under its data folder. It covers how
 * the folders are made, how presets are listed by bank and loaded, what a failed load leaves
 * behind, and how the settings file is written and read. Most tests build a PresetFolderFixture
 * whose folders lie under a scoped data home, write files into the presets folder with write and
 * preset, then call the state's list, load and settings methods. updatePresetList must run before
 * a load for the loaded file's position to be known. The last test checks that nothing is written
 * anywhere once there is no data folder.
 */
#include <gtest/gtest.h>

#include "FolderListing.h"
#include "StateTestProcessor.h"
#include "TestSupport.h"
#include "XmlText.h"

using vtest::StateTestProcessor;

namespace
{
juce::File write (const juce::File& file, const juce::String& text)
{
    // Creates the parent folder first, because banks are subfolders that may not exist yet. It
    // returns the file so a test can write it and keep it in one statement.
    file.getParentDirectory().createDirectory();
    vtest::replaceWithText (file, text);
    return file;
}

juce::String preset (const juce::String& attributes = {})
{
    // Extra text is placed inside the root tag just before it closes, so callers can add
    // attributes. The preset and bank attributes here never show up as the loaded name or bank.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PluginState preset=\"FromFile\" bank=\"FileBank\" "
           + attributes + "/>\n";
}

juce::StringArray relativeNames (const juce::Array<juce::File>& files, const juce::File& root)
{
    // Paths relative to root, such as "Bass/B1.vtrl", so expectations do not depend on where the
    // data home is.
    juce::StringArray names;

    for (auto& f : files)
        names.add (f.getRelativePathFrom (root));

    return names;
}

// A product-like start-up: folders under the test's data home, extension "vtrl".
using PresetFixture = vtest::PresetFolderFixture;
} // namespace

TEST (PresetFiles, FolderSetUpCreatesPresetsUnderTheDataFolder)
{
    PresetFixture f;
    // The data folder is the maker folder, then the product folder, under the data home; presets
    // go in its "Presets" child.
    const auto data = f.home.folder.getChildFile ("Morvane Audio").getChildFile ("Vantrel");

    EXPECT_EQ (f.p.pluginState.productFolderName, "Vantrel");
    EXPECT_EQ (f.p.pluginState.dataFolder, data);
    EXPECT_EQ (f.presets(), data.getChildFile ("Presets"));
    EXPECT_TRUE (f.presets().isDirectory());
    EXPECT_EQ (f.p.pluginState.presetExtension, "vtrl");
}

TEST (PresetFiles, TheFoldersAFreshDataHomeNeedsAreMadePrivateAndTheOnesThereKept)
{
    vtest::ScopedDataHome home;
    // The scoped home starts at 0755, so a folder that was already there can be told apart from
    // the 0700 ones made here.
    ASSERT_TRUE (vtest::setMode (home.folder, 0755));
    const auto dataHome = home.folder.getChildFile ("new/share");
    // "new" and "share" do not exist yet, so setUpPresetFolders has to make every level down to
    // Presets.
    const vtest::ScopedVariable fresh ("XDG_DATA_HOME", dataHome.getFullPathName().toStdString());

    StateTestProcessor p;
    p.pluginState.setUpPresetFolders ("Vantrel", "vtrl");
    ASSERT_TRUE (p.pluginState.presetsFolder.isDirectory());

    for (const auto* made : { "new", "new/share", "new/share/Morvane Audio", "new/share/Morvane Audio/Vantrel",
                              "new/share/Morvane Audio/Vantrel/Presets" })
        EXPECT_EQ (vtest::modeOf (home.folder.getChildFile (made)), 0700) << made;
    EXPECT_EQ (vtest::modeOf (home.folder), 0755);

    // A failed load's message goes into a data folder made again the same way.
    vtest::remove (p.pluginState.dataFolder);
    // The bad file lies outside the data folder, so writing the parse message is what makes the
    // data folder again.
    EXPECT_FALSE (p.pluginState.loadPreset (write (home.folder.getChildFile ("Bad.vtrl"), "not xml")));
    EXPECT_TRUE (p.pluginState.getPresetDebugFile().existsAsFile());
    EXPECT_EQ (vtest::modeOf (p.pluginState.dataFolder), 0700);
}

TEST (PresetFiles, ListHoldsBankFilesFirstThenTopLevelFiles)
{
    PresetFixture f;
    const auto root = f.presets();
    write (root.getChildFile ("A.vtrl"), preset());
    write (root.getChildFile ("notes.txt"), "x");
    write (root.getChildFile ("Bass/B1.vtrl"), preset());
    write (root.getChildFile ("Bass/B2.vtrl"), preset());
    write (root.getChildFile ("Keys/K1.vtrl"), preset());
    write (root.getChildFile ("Keys/Deep/D1.vtrl"), preset());
    write (root.getChildFile ("Keys/Upper.VTRL"), preset());

    f.p.pluginState.updatePresetList();
    const auto names = relativeNames (f.p.pluginState.presetFiles, root);

    // The extension matches in any letter case, as the folder search decides here.
    ASSERT_EQ (names.size(), 5) << names.joinIntoString (" ").toStdString();
    EXPECT_EQ (names[4], "A.vtrl");

    // Bank by bank, in whatever order the folder search yields the banks and files.
    const auto firstBank = names[0].upToFirstOccurrenceOf ("/", false, false);
    const auto otherBank = firstBank == "Bass" ? "Keys" : "Bass";
    const auto bankSize = 2;

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (names[i].startsWith ((i < bankSize ? firstBank : juce::String (otherBank)) + "/")) << names[i];

    EXPECT_TRUE (names.contains ("Bass/B1.vtrl"));
    EXPECT_TRUE (names.contains ("Bass/B2.vtrl"));
    EXPECT_TRUE (names.contains ("Keys/K1.vtrl"));
    EXPECT_TRUE (names.contains ("Keys/Upper.VTRL"));

    // Only "Presets" with one preset and a text file.
    vtest::remove (root);
    write (root.getChildFile ("A.vtrl"), preset());
    write (root.getChildFile ("readme.txt"), "x");
    f.p.pluginState.updatePresetList();
    EXPECT_EQ (relativeNames (f.p.pluginState.presetFiles, root), juce::StringArray ("A.vtrl"));

    // A missing folder keeps the old list.
    vtest::remove (root);
    f.p.pluginState.updatePresetList();
    // Still holds the single A.vtrl from the previous listing.
    EXPECT_EQ (f.p.pluginState.presetFiles.size(), 1);
}

TEST (PresetFiles, ListingHelpers)
{
    vtest::ScopedDataHome home;
    const auto root = home.folder.getChildFile ("list");
    write (root.getChildFile ("one.vtrl"), "x");
    write (root.getChildFile (".hidden.vtrl"), "x");
    write (root.getChildFile ("two.txt"), "x");
    write (root.getChildFile ("Bank/three.vtrl"), "x");

    juce::Array<juce::File> files { juce::File ("/stale") };
    // The output array is cleared before it is filled, so the stale entry is gone and two .vtrl
    // files under root come back.
    morvane::listFilesAsFileArray (root, files, "*.vtrl", true);
    EXPECT_EQ (relativeNames (files, root).size(), 2);
    EXPECT_FALSE (files.contains (juce::File ("/stale")));

    juce::StringArray names { "stale" };
    // Also replaces its output, leaving only the one folder, Bank.
    morvane::listChildDirectories (root, names);
    EXPECT_EQ (names, juce::StringArray ("Bank"));

    // Names come without the extension and include the dot file; sorting fixes the order for the
    // comparison.
    morvane::listFileNamesInDirectory (root, names, "*.vtrl");
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), ".hidden,one");

    // Missing folders leave the outputs untouched.
    morvane::listFileNamesInDirectory (root.getChildFile ("none"), names, "*");
    morvane::listChildDirectories (root.getChildFile ("none"), names);
    morvane::listFilesAsFileArray (root.getChildFile ("none"), files, "*", false);
    // names still holds ".hidden" and "one", and files still holds the two earlier results.
    EXPECT_EQ (names.size(), 2);
    EXPECT_EQ (files.size(), 2);
}

TEST (PresetFiles, LoadTakesNameAndBankFromThePathAndPositionFromTheList)
{
    PresetFixture f;
    auto& s = f.p.pluginState;
    // Two factory presets come before the file list, so a file's position is 2 plus its index in
    // presetFiles.
    s.factoryPresets.add (new FactoryPreset { "One", "", 0 });
    s.factoryPresets.add (new FactoryPreset { "Two", "", 0 });
    write (f.presets().getChildFile ("A.vtrl"), preset());
    write (f.presets().getChildFile ("Keys/Same.vtrl"), preset());
    // The name and bank come from the file name and its folder, "B1" and "Bass", not from the
    // file's "FromFile" and "FileBank" attributes.
    const auto b1 = write (f.presets().getChildFile ("Bass/B1.vtrl"), preset ("PresetVersion=\"1\" dfee=\"0.75\""));
    write (f.presets().getChildFile ("Bass/Same.vtrl"), preset());
    s.updatePresetList();

    ASSERT_TRUE (s.loadPreset (b1));
    EXPECT_EQ (s.presetName, "B1");
    EXPECT_EQ (s.bankName, "Bass");
    EXPECT_EQ (s.currentPresetFile, b1);
    EXPECT_EQ (s.currentPresetIndex, 2 + s.presetFiles.indexOf (b1));
    EXPECT_FLOAT_EQ (f.p.parameter ("dfee").getValue(), 0.75f);

    // Equal names in two banks keep their own positions.
    for (auto* bank : { "Keys", "Bass" })
    {
        const auto same = f.presets().getChildFile (bank).getChildFile ("Same.vtrl");
        ASSERT_TRUE (s.loadPreset (same));
        EXPECT_EQ (s.currentPresetIndex, 2 + s.presetFiles.indexOf (same)) << bank;
        EXPECT_EQ (s.bankName, bank);
    }

    // A file outside the list loads but keeps the position; directly in "Presets" the bank is "Presets".
    const auto elsewhere = write (f.home.folder.getChildFile ("Other/B1.vtrl"), preset());
    // The position is taken from the list. A file outside the list leaves it as it was, while the
    // bank still comes from the parent folder's name.
    const auto index = s.currentPresetIndex;
    ASSERT_TRUE (s.loadPreset (elsewhere));
    EXPECT_EQ (s.currentPresetIndex, index);
    EXPECT_EQ (s.bankName, "Other");
    ASSERT_TRUE (s.loadPreset (f.presets().getChildFile ("A.vtrl")));
    EXPECT_EQ (s.bankName, "Presets");
}

TEST (PresetFiles, FailedLoadsChangeNothingAndLogOnlyParseErrors)
{
    PresetFixture f;
    auto& s = f.p.pluginState;
    const auto good = write (f.presets().getChildFile ("Good.vtrl"), preset ("PresetVersion=\"1\" dfee=\"0.3\""));
    s.updatePresetList();
    ASSERT_TRUE (s.loadPreset (good));
    const auto log = s.dataFolder.getChildFile ("Preset Debug.txt");

    // Checks that everything the good load set is still in place after a failed one.
    const auto unchanged = [&] (const char* what)
    {
        EXPECT_EQ (s.presetName, "Good") << what;
        EXPECT_EQ (s.bankName, "Presets") << what;
        EXPECT_EQ (s.currentPresetFile, good) << what;
        EXPECT_EQ (s.currentPresetIndex, 0) << what;
        EXPECT_FLOAT_EQ (f.p.parameter ("dfee").getValue(), 0.3f) << what;
    };

    // Paths that are no file: false, and no log.
    EXPECT_FALSE (s.loadPreset (juce::File()));
    EXPECT_FALSE (s.loadPreset (f.presets().getChildFile ("Missing.vtrl")));
    EXPECT_FALSE (s.loadPreset (f.presets()));
    EXPECT_FALSE (log.exists());
    unchanged ("no file");

    // A document of another kind parses but is no preset: false, nothing changes, no log.
    for (auto* root : { "<Settings dfee=\"0.9\"/>", "<pluginstatex/>" })
    {
        // Written under the same name in each round. The list is refreshed so the file is known
        // before the load.
        const auto other = write (f.presets().getChildFile ("Other.vtrl"), root);
        s.updatePresetList();
        EXPECT_FALSE (s.loadPreset (other)) << root;
        unchanged (root);
    }
    EXPECT_FALSE (log.exists());

    // Text that does not parse: the reader's message replaces the log each time.
    EXPECT_FALSE (s.loadPreset (write (f.presets().getChildFile ("Bad1.vtrl"), "this is not xml")));
    unchanged ("not xml");
    ASSERT_TRUE (log.existsAsFile());
    const auto first = log.loadFileAsString();
    EXPECT_FALSE (first.isEmpty());

    // An unmatched quote gives a different reader message. The second log must differ from the
    // first and not contain it, which shows the log is replaced rather than appended to.
    EXPECT_FALSE (s.loadPreset (write (f.presets().getChildFile ("Bad2.vtrl"), "<PluginState preset=\"x/>")));
    unchanged ("unmatched quote");
    const auto second = log.loadFileAsString();
    EXPECT_FALSE (second.isEmpty());
    EXPECT_NE (first, second);
    EXPECT_FALSE (second.contains (first));
}

TEST (PresetFiles, LowerCaseRootLoads)
{
    PresetFixture f;
    // The lower-case root with no preset or bank attributes still loads. Since "<pluginstatex/>"
    // failed above, the whole root name is matched regardless of letter case.
    const auto file = write (f.presets().getChildFile ("Lower.vtrl"), "<pluginstate dfee=\"0.5\" PresetVersion=\"1\"/>");
    EXPECT_TRUE (f.p.pluginState.loadPreset (file));
    EXPECT_FLOAT_EQ (f.p.parameter ("dfee").getValue(), 0.5f);
}

TEST (PresetFiles, ExternalEntitiesNeverReadLocalFiles)
{
    PresetFixture f;
    auto& s = f.p.pluginState;
    // A string parameter gives the entity's text a place to land in the state.
    s.addStringParameter ("Note", "none");
    // The document type declaration names this file through a SYSTEM identifier relative to the
    // preset's own folder.
    const auto secretDtd = write (f.presets().getChildFile ("secret.dtd"), "<!ENTITY leak \"SECRET\">");
    write (f.presets().getChildFile ("secret.txt"), "0.875");

    const auto hostile = write (f.presets().getChildFile ("Hostile.vtrl"),
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE PluginState SYSTEM \"secret.dtd\">\n"
        "<PluginState PresetVersion=\"1\" Note=\"&leak;\" dfee=\"0.25\"/>\n");

    // A reader that resolves against the file would fetch the entity; ours parses text only.
    const auto resolved = juce::XmlDocument (hostile).getDocumentElement();
    ASSERT_NE (resolved, nullptr) << "the files were not written";
    // These asserts prove the entity's text is reachable by a reader that follows the file's
    // declarations, so the later checks mean something.
    ASSERT_TRUE (resolved->getStringAttribute ("Note").contains ("SECRET"));

    // Loading still succeeds: Note stays without the entity's text, and dfee is applied as usual.
    ASSERT_TRUE (s.loadPreset (hostile));
    EXPECT_FALSE (s.stringParameters[0]->value.contains ("SECRET"));
    EXPECT_FLOAT_EQ (f.p.parameter ("dfee").getValue(), 0.25f);

    const auto parsed = morvane::parseXmlFile (hostile);
    ASSERT_NE (parsed.element, nullptr);
    // morvane::parseXmlFile on the same file also leaves Note without the text.
    EXPECT_FALSE (parsed.element->getStringAttribute ("Note").contains ("SECRET"));
    (void) secretDtd;
}

TEST (PresetFiles, StartUpPresetOnlyChangesTheIdentity)
{
    // Without the file the defaults stay.
    {
        PresetFixture f;
        // The fixture's Presets folder has no Init.vtrl, so nothing loads and the name and bank
        // keep their defaults.
        EXPECT_FALSE (f.p.pluginState.loadStartUpPreset());
        EXPECT_EQ (f.p.pluginState.presetName, "Init");
        EXPECT_EQ (f.p.pluginState.bankName, "Arps");
    }

    vtest::ScopedDataHome home;
    StateTestProcessor p;
    const auto presets = home.folder.getChildFile ("Morvane Audio/Vantrel/Presets");
    write (presets.getChildFile ("Init.vtrl"),
           preset ("PresetVersion=\"1\" dfee=\"0.9\"><SeqPreset Version=\"2\" Seq=\"1,2,0.5,1\"/></PluginState"));
    write (presets.getChildFile ("Bank/Z.vtrl"), preset());

    // As a product's constructor does: folders and start-up preset before the parameters exist.
    p.pluginState.setUpPresetFolders ("Vantrel", "vtrl");
    ASSERT_TRUE (p.pluginState.loadStartUpPreset());
    // Parameters are added only after the load, so the file's dfee of 0.9 has nothing to apply to,
    // and dfee ends at its default.
    p.addProductLikeParameters();

    auto& s = p.pluginState;
    EXPECT_EQ (s.presetName, "Init");
    EXPECT_EQ (s.bankName, "Presets");
    EXPECT_EQ (s.currentPresetIndex, 0);
    // No current file is recorded for the start-up preset, yet the SeqPreset child still yields
    // one sequencer step.
    EXPECT_EQ (s.currentPresetFile, juce::File());
    EXPECT_EQ (s.sequencerSteps.steps.size(), 1);
    EXPECT_FLOAT_EQ (p.parameter ("dfee").getValue(), p.parameter ("dfee").getDefaultValue());
}

TEST (PresetFiles, SettingsFileIsWrittenInTheStandardFormAndRead)
{
    PresetFixture f;
    auto& s = f.p.pluginState;
    const auto settings = s.dataFolder.getChildFile ("Settings.txt");

    // With no settings file yet, loading writes an empty Settings element in the standard form
    // with CRLF line ends, and leaves skinName empty.
    s.loadSettingsFile();
    ASSERT_TRUE (settings.existsAsFile());
    EXPECT_EQ (settings.loadFileAsString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Settings/>\r\n");
    EXPECT_TRUE (s.skinName.isEmpty());

    juce::XmlElement element ("Settings");
    element.setAttribute ("SkinName", "Night");
    element.setAttribute ("SomethingRatherLongToWrap", "a value long enough to pass sixty columns");
    element.setAttribute ("Third", 3);
    // juce::XmlElement writes a long attribute list over several lines, indenting later attributes
    // to follow the tag name.
    s.saveSettingsFile (&element);
    EXPECT_EQ (settings.loadFileAsString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
               "<Settings SkinName=\"Night\" SomethingRatherLongToWrap=\"a value long enough to pass sixty columns\"\r\n"
               "          Third=\"3\"/>\r\n");

    s.loadSettingsFile();
    EXPECT_EQ (s.skinName, "Night");

    // Every written file goes through a temporary beside it; nothing is left behind.
    EXPECT_EQ (s.dataFolder.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

TEST (PresetFiles, SettingsFileSurvivesAFailedWrite)
{
    PresetFixture f;
    auto& s = f.p.pluginState;
    juce::XmlElement element ("Settings");
    element.setAttribute ("SkinName", "Night");
    s.saveSettingsFile (&element);

    {
        // While full is in scope, the write is expected to fail; limited confirms that the limit
        // took effect before the attempt.
        const vtest::FileSizeLimit full;
        ASSERT_TRUE (full.limited);

        juce::XmlElement other ("Settings");
        other.setAttribute ("SkinName", "Day");
        s.saveSettingsFile (&other);
    }

    // The earlier "Night" text survives and no temporary file is left, so this failed write left
    // the existing file as it was.
    EXPECT_TRUE (s.getSettingsFile().loadFileAsString().contains ("Night"));
    EXPECT_EQ (s.dataFolder.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

TEST (PresetFiles, WithoutADataHomeNothingIsListedReadOrWrittenAnywhere)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    auto& s = p.pluginState;

    // JUCE makes a child of no folder a file at the root, and a relative path one in the working
    // folder: neither may be touched.
    const auto work = home.folder.getChildFile ("work");
    ASSERT_TRUE (work.createDirectory());
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (work.setAsCurrentWorkingDirectory());
    const auto notPreset = write (home.folder.getChildFile ("NotXml.vtrl"), "not a document");

    // Clearing makerFolder leaves no data folder to build on, so each later call has to give up
    // instead of writing somewhere else.
    s.makerFolder = juce::File();
    s.setUpPresetFolders ("Vantrel", "vtrl");
    const bool startUpPreset = s.loadStartUpPreset();
    s.loadSettingsFile();
    const bool loaded = s.loadPreset (notPreset);
    // Restored right after the calls, so later tests do not run with the test folder as their
    // working folder.
    previous.setAsCurrentWorkingDirectory();

    EXPECT_FALSE (s.hasDataFolder());
    EXPECT_EQ (s.presetsFolder, juce::File());
    EXPECT_TRUE (s.presetFiles.isEmpty());
    EXPECT_FALSE (startUpPreset);
    EXPECT_FALSE (loaded);
    EXPECT_EQ (s.presetName, "Init");
    EXPECT_EQ (s.getSettingsFile(), juce::File());
    EXPECT_EQ (s.readDataFolderXml ("GUISize.txt").element, nullptr);

    // Nothing may appear in the working folder, where relative paths would land, or at the root,
    // where children of an empty juce::File would land.
    EXPECT_EQ (work.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    for (const auto* name : { "Vantrel", "Presets", "Settings.txt", "Preset Debug.txt", "Init.vtrl", "GUISize.txt" })
        EXPECT_FALSE (juce::File ("/").getChildFile (name).exists()) << name;
    // Nor may any file matching ".save-*" appear at the root.
    EXPECT_EQ (juce::File ("/").findChildFiles (juce::File::findFiles, false, ".save-*").size(), 0);
}
