// The preset row of the bundle's editor, clicked in a real window as a user would: what the
// editor shows, what the host then holds, and preset files saved through it.
#include "EditorWindowSupport.h"
#include "PrivateDisplay.h"

#include "DualChannelDelayAudioProcessor.h"
#include "ParameterIdentifiers.h"
#include "PresetBrowsing.h"
#include "SpecialFiles.h"
#include "TestSupport.h"
#include "XmlText.h"

#include <iostream>
#include <optional>

namespace
{
// Centres of the buttons, in the panel's design pixels.
const std::string nextButton = "584,623";
const std::string saveButton = "735,623";

// The preset-name button at half size, where a new instance opens.
const juce::Rectangle<int> nameAtHalfSize { 87, 301, 184, 20 };

// Shows the editor on a display of its own, never on one another test shares: a test whose
// display cannot start fails. On a display shared with other tests, a window of theirs that
// takes the keyboard focus between a press and its release makes the toolkit look at the real
// pointer, which never moves for sent events, and the click is lost.
class PresetRow : public e2e::HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        display = std::make_unique<e2e::PrivateDisplay> (work.getChildFile ("xvfb.log"));
        ASSERT_FALSE (display->name.empty()) << "the test's own X server did not start (" << display->whyNot << ")";
    }

    // "snapshot" in a window on the test's display, with clicks and keys among the options, and
    // these changes to the host's environment.
    e2e::Values snapshot (std::vector<std::string> options, const std::string& picture, const e2e::Environment& changes = {})
    {
        std::vector<std::string> args { "snapshot", bundle(), "--out", path (picture) };
        args.insert (args.end(), options.begin(), options.end());
        auto environment = changes;
        environment.insert (environment.begin(), { "DISPLAY", display->name });
        const auto result = e2e::runHost (args, work, 120.0, false, environment);

        EXPECT_TRUE (result.exitedNormally() && result.exitCode == 0 && result.err.empty()) << e2e::describe (result);
        return result.values();
    }

    // The programs the plug-in finds on the PATH: "which" (JUCE looks for zenity and kdialog
    // with it) and, for the desktop's dialog, a stand-in for zenity that answers with the name
    // in FAKE_ZENITY_NAME, in the folder it was started in, as zenity prints the full path of
    // its choice, and leaves its arguments in FAKE_ZENITY_ARGS. Without it, JUCE's own dialog.
    juce::File programs (bool desktop)
    {
        const auto bin = work.getChildFile (desktop ? "desktop-bin" : "plain-bin");
        bin.createDirectory();
        EXPECT_TRUE (vtest::replaceWithLink (bin.getChildFile ("which"), juce::File ("/usr/bin/which")));

        if (desktop)
        {
            const auto zenity = bin.getChildFile ("zenity");
            EXPECT_TRUE (vtest::replaceWithText (zenity, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$FAKE_ZENITY_ARGS\"\n"
                                                         "printf '%s/%s\\n' \"$PWD\" \"$FAKE_ZENITY_NAME\"\n",
                                                         false, false, "\n"));
            EXPECT_TRUE (vtest::setMode (zenity, 0755));
        }

        return bin;
    }

    // Every name under the folder, hidden ones included.
    static juce::StringArray namesUnder (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            names.add (f.getRelativePathFrom (folder));
        names.sort (false);
        return names;
    }

    // The dialogs answered, in order: each title, then ": " and the message it showed, if any.
    static juce::StringArray dialogs (const e2e::Values& values)
    {
        juce::StringArray seen;
        for (int i = 1; values.count ("dialog." + std::to_string (i) + ".title") > 0; ++i)
        {
            const auto prefix = "dialog." + std::to_string (i);
            const juce::String text (e2e::valueOf (values, prefix + ".text"));
            seen.add (juce::String (e2e::valueOf (values, prefix + ".title")) + (text.isEmpty() ? "" : ": " + text));
        }
        return seen;
    }

    // The host's 17 parameters: normalised values and texts.
    static std::vector<std::pair<double, std::string>> hostParameters (const e2e::Values& values)
    {
        std::vector<std::pair<double, std::string>> parameters;
        for (int i = 0; i < 17; ++i)
        {
            const auto prefix = "parameter." + std::to_string (i) + ".";
            parameters.emplace_back (e2e::numberOf (values, prefix + "value"), e2e::valueOf (values, prefix + "text"));
        }
        return parameters;
    }

    juce::File presetsFolder() const
    {
        return work.getChildFile ("data-home/Morvane Audio/Vantrel/Presets");
    }

    std::unique_ptr<e2e::PrivateDisplay> display;
};

// The editor of the plug-in code built into this test, at half size, after loading the preset at
// this position of the list (none when -1), and its normalised values.
struct Rendered
{
    explicit Rendered (int position)
    {
        vtest::ScopedDataHome home;
        DualChannelDelayAudioProcessor processor;
        if (position >= 0)
            presets::loadAt (processor.pluginState, position);

        for (auto* p : processor.pluginState.parameters)
            values.push_back (p->getValue());

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    juce::Image picture;
    std::vector<float> values;
};

TEST_F (PresetRow, NextFromANewInstanceShowsVocalIIAndTheHostHoldsItsValues)
{
    const auto values = snapshot ({ "--click", nextButton }, "next.png");
    const auto window = e2e::readPng (path ("next.png"));
    ASSERT_EQ (window.getBounds(), juce::Rectangle<int> (0, 0, 800, 332));

    // The name on the button: as the editor draws "Vocal II", unlike "Init".
    const Rendered vocal2 (1), fresh (-1);
    const auto name = window.getClippedImage (nameAtHalfSize);
    const auto same = e2e::compareImages (name, vocal2.picture.getClippedImage (nameAtHalfSize));
    const auto other = e2e::compareImages (name, fresh.picture.getClippedImage (nameAtHalfSize));
    EXPECT_LT (same.mean, 1.0) << e2e::describe (same);
    EXPECT_GT (other.differingPixels, 100) << e2e::describe (other);

    // The host was told: its own values are the preset's, with no state saved or restored.
    const auto host = hostParameters (values);
    for (size_t i = 0; i < host.size(); ++i)
        EXPECT_NEAR (host[i].first, vocal2.values[i], 1.0e-6) << "parameter " << i;
    EXPECT_EQ (host[10].second, "1/8");  // "Left Rate"
    EXPECT_EQ (host[15].second, "On");   // "Wet"
}

TEST_F (PresetRow, APresetSavedThroughTheEditorLoadsBackIntoANewInstance)
{
    // SAVE, and Return takes the name the dialog offers: "Init.vtrl" in "Presets".
    const std::vector<std::string> settings { "--set-text", "Level=-12", "--set-text", "Left Rate=1/8D" };
    auto options = settings;
    options.insert (options.end(), { "--click", saveButton, "--key", "return" });
    const auto saved = hostParameters (snapshot (options, "saved.png"));

    const auto file = presetsFolder().getChildFile ("Init.vtrl");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (presetsFolder().findChildFiles (juce::File::findFiles, true).size(), 1);
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PluginState"));

    // A new instance: ten times "next" passes the built-ins and loads the file.
    std::vector<std::string> nexts;
    for (int i = 0; i < 10; ++i)
        nexts.insert (nexts.end(), { "--click", nextButton });
    const auto loaded = hostParameters (snapshot (nexts, "loaded.png"));

    EXPECT_EQ (loaded, saved);
    EXPECT_EQ (loaded[4].second, "-12.00 dB");
    EXPECT_EQ (loaded[10].second, "1/8D");

    // Saving over it asks first: Escape keeps the file, Return replaces it.
    const auto before = file.loadFileAsString();
    snapshot ({ "--set-text", "Level=-6", "--click", saveButton, "--key", "return", "--key", "escape" }, "kept.png");
    EXPECT_EQ (file.loadFileAsString(), before);

    snapshot ({ "--set-text", "Level=-6", "--click", saveButton, "--key", "return", "--key", "return" }, "replaced.png");
    EXPECT_NE (file.loadFileAsString(), before);
    const auto replaced = hostParameters (snapshot (nexts, "reloaded.png"));
    EXPECT_EQ (replaced[4].second, "-6.00 dB");
}

TEST (PresetRowArguments, ClicksAndKeysAreRefusedWithOneErrorLine)
{
    const auto work = e2e::freshWorkFolder ("PresetRowArguments");
    const auto bundle = e2e::bundlePath().toStdString();
    const auto out = work.getChildFile ("a.png").getFullPathName().toStdString();

    const std::vector<std::vector<std::string>> cases {
        { "snapshot", bundle, "--out", out, "--click", "1600,10" },
        { "snapshot", bundle, "--out", out, "--click", "10,665" },
        { "snapshot", bundle, "--out", out, "--click", "10" },
        { "snapshot", bundle, "--out", out, "--key", "tab" },
        { "snapshot", bundle, "--out", out, "--offscreen", "--click", "10,10" },
        { "snapshot", bundle, "--out", out, "--key", "return" }, // no display
        { "snapshot", bundle, "--out", out, "--type", "" },
        { "snapshot", bundle, "--out", out, "--offscreen", "--type", "x" },
        { "snapshot", bundle, "--out", out, "--wait-for-file", "" },
        { "snapshot", bundle, "--out", out, "--wait-for-file", out }, // no display
        { "snapshot", bundle, "--out", out, "--dialog-out", "" },
        { "snapshot", bundle, "--out", out, "--key", "close" },        // no display
        { "process", bundle, "--click", "10,10" },
    };

    for (const auto& args : cases)
    {
        const auto result = e2e::runHost (args, work);
        ASSERT_TRUE (result.exitedNormally()) << e2e::describe (result);
        EXPECT_NE (result.exitCode, 0) << args.back();
        EXPECT_TRUE (result.out.empty()) << e2e::describe (result);
        EXPECT_EQ (result.err.rfind ("error: ", 0), 0u) << e2e::describe (result);
    }
}

TEST_F (PresetRow, ANameStartingWithATildeSavesIntoPresetsThroughEitherDialog)
{
    ASSERT_TRUE (juce::File ("/usr/bin/which").existsAsFile());

    // "~root" names a user whose home folder exists: JUCE's dialog alone would open it.
    const std::pair<bool, std::string> cases[] = { { false, "~fresh" }, { false, "~root" }, { true, "~fresh" } };

    for (const auto& [desktop, typed] : cases)
    {
        SCOPED_TRACE ((desktop ? "the desktop's dialog, " : "JUCE's dialog, ") + typed);
        vtest::remove (presetsFolder());

        // The desktop's dialog answers with the name typed.
        const auto bin = programs (desktop);
        const auto zenityArgs = work.getChildFile ("zenity-args.txt");
        vtest::remove (zenityArgs);

        // Built from the full path: JUCE would read a child named "~fresh.vtrl" from a home folder.
        const auto target = presetsFolder().getFullPathName().toStdString() + "/" + typed + ".vtrl";
        std::vector<std::string> options { "--click", saveButton };
        if (! desktop)
            options.insert (options.end(), { "--type", typed, "--key", "return" });
        options.insert (options.end(), { "--wait-for-file", target });
        snapshot (options, "tilde.png",
                  { { "PATH", bin.getFullPathName().toStdString() }, { "FAKE_ZENITY_NAME", typed },
                    { "FAKE_ZENITY_ARGS", zenityArgs.getFullPathName().toStdString() } });

        EXPECT_TRUE (juce::File (target).existsAsFile());
        EXPECT_EQ (presetsFolder().findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1);
        EXPECT_EQ (zenityArgs.existsAsFile(), desktop);
        EXPECT_EQ (zenityArgs.loadFileAsString().contains ("--save\n"), desktop);
    }
}

// A preset file as the plug-in saves it, with "Level" at this normalised value.
std::string presetWithLevel (float level)
{
    vtest::ScopedDataHome home;
    DualChannelDelayAudioProcessor processor;
    processor.pluginState.getParameter (DELAY_MIX)->setValue (level);
    const std::unique_ptr<juce::XmlElement> xml (processor.pluginState.convertStateToXml());
    juce::MemoryOutputStream text;
    xml->writeTo (text, {});
    return text.toString().toStdString();
}

TEST_F (PresetRow, NextOntoAPresetTooLargeOrNotAFileLeavesTheInstanceAsItWasAndTheRowWorking)
{
    // In list order: a real preset padded past the size limit in a bank, a FIFO beside it (never
    // listed), then a real preset.
    ASSERT_TRUE (vtest::makeFileOfSize (presetsFolder().getChildFile ("Bank/Big.vtrl"), presetWithLevel (0.25f),
                                        morvane::maximumTextFileBytes + 1));
    ASSERT_TRUE (vtest::makeFile (presetsFolder().getChildFile ("Bank/Pipe.vtrl"), vtest::FileKind::fifo));
    ASSERT_TRUE (vtest::replaceWithText (presetsFolder().getChildFile ("Good.vtrl"), presetWithLevel (0.75f)));

    const auto nexts = [] (int n)
    {
        std::vector<std::string> clicks;
        for (int i = 0; i < n; ++i)
            clicks.insert (clicks.end(), { "--click", nextButton });
        return clicks;
    };

    // The last built-in, then the large preset, which leaves it as it was; then the next file.
    const auto lastBuiltIn = hostParameters (snapshot (nexts (9), "builtin.png"));
    const auto ontoBig = hostParameters (snapshot (nexts (10), "big.png"));
    const auto ontoGood = hostParameters (snapshot (nexts (11), "good.png"));

    EXPECT_EQ (ontoBig, lastBuiltIn);
    EXPECT_NEAR (ontoGood[4].first, 0.75, 1.0e-6);
    EXPECT_EQ (work.getChildFile ("data-home/Morvane Audio/Vantrel/Preset Debug.txt").loadFileAsString(), "file too large");
}

// The normalised values of the built-in preset at this position, as the plug-in code built into
// this test loads it.
std::vector<double> builtInValues (int position)
{
    vtest::ScopedDataHome home;
    DualChannelDelayAudioProcessor processor;
    presets::loadAt (processor.pluginState, position);
    std::vector<double> values;
    for (auto* p : processor.pluginState.parameters)
        values.push_back (p->getValue());
    return values;
}

std::vector<std::string> clicks (const std::string& button, int n)
{
    std::vector<std::string> options;
    for (int i = 0; i < n; ++i)
        options.insert (options.end(), { "--click", button });
    return options;
}

TEST_F (PresetRow, AHomeThatIsNoFullPathStartsWithTheBuiltInPresetsAndWritesNowhereElse)
{
    const auto account = work.getChildFile ("account").getFullPathName().toStdString();
    const auto home = work.getChildFile ("home").getFullPathName().toStdString();

    struct Case
    {
        const char* what;
        e2e::Environment environment;
        std::optional<std::string> account;  // the account's home folder; none: no entry
        const char* dataFolder;              // under the work folder; nullptr: none
    };

    const Case cases[] = {
        { "HOME ~", { { "HOME", "~" }, { "XDG_DATA_HOME", std::nullopt } }, std::nullopt, nullptr },
        { "HOME and XDG_DATA_HOME ~", { { "HOME", "~" }, { "XDG_DATA_HOME", "~" } }, account,
          "account/.local/share/Morvane Audio/Vantrel" },
        { "HOME empty", { { "HOME", "" }, { "XDG_DATA_HOME", std::nullopt } }, std::nullopt, nullptr },
        { "HOME and XDG_DATA_HOME empty", { { "HOME", "" }, { "XDG_DATA_HOME", "" } }, account,
          "account/.local/share/Morvane Audio/Vantrel" },
        { "HOME and XDG_DATA_HOME relative", { { "HOME", "relhome" }, { "XDG_DATA_HOME", "data" } }, std::nullopt, nullptr },
        { "XDG_DATA_HOME from ~", { { "HOME", home }, { "XDG_DATA_HOME", "~/x" } }, std::nullopt,
          "home/.local/share/Morvane Audio/Vantrel" },
    };

    const auto lastBuiltIn = builtInValues (9);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const auto* made : { "account", "home", "relhome", "data", "~", "x", ".local", "data-home" })
            vtest::remove (presets::childNamed (work, made));

        auto environment = e2e::accountHomeAt (c.account);
        environment.insert (environment.end(), c.environment.begin(), c.environment.end());

        // Ten times "next" from the start: the list holds the ten built-ins and nothing more.
        const auto values = snapshot (clicks (nextButton, 10), "start.png", environment);
        if (values.empty())
            continue;  // the run's failure is told

        const auto host = hostParameters (values);
        ASSERT_EQ (host.size(), lastBuiltIn.size());
        for (size_t i = 0; i < host.size(); ++i)
            EXPECT_NEAR (host[i].first, lastBuiltIn[i], 1.0e-6) << "parameter " << i;

        if (c.dataFolder != nullptr)
        {
            EXPECT_TRUE (work.getChildFile (c.dataFolder).getChildFile ("Presets").isDirectory());
        }

        // Written nowhere else: not in the working folder, not at the root. (JUCE asks the
        // desktop's settings for its theme, which keep a cache under whatever HOME is.)
        juce::StringArray elsewhere;
        for (const auto& f : work.findChildFiles (juce::File::findFiles, true, "*"))
        {
            const auto name = f.getRelativePathFrom (work);
            const bool ours = name == "start.png" || name.startsWith ("host-std") || name == "xvfb.log"
                           || (c.dataFolder != nullptr && name.startsWith (c.dataFolder));
            if (! ours && ! name.startsWith (".cache/") && ! name.contains ("/.cache/"))
                elsewhere.add (name);
        }
        EXPECT_EQ (elsewhere.joinIntoString (", "), "");
        EXPECT_FALSE (juce::File ("/.local/share/Morvane Audio").exists());
    }
}

TEST_F (PresetRow, ASaveThatCannotBeWrittenIsToldAndWritesNothing)
{
    const auto plain = programs (false).getFullPathName().toStdString();
    const auto longName = std::string (300, 'n');
    const auto withHome = [] (const std::string& home, const std::optional<std::string>& account, e2e::Environment more)
    {
        auto environment = e2e::accountHomeAt (account);
        environment.push_back ({ "HOME", home });
        environment.insert (environment.end(), more.begin(), more.end());
        return environment;
    };

    struct Case
    {
        const char* what;
        std::vector<std::string> options;     // after the click on SAVE
        juce::StringArray dialogs;            // answered: titles and messages
        e2e::Environment environment;
        bool needsLock = false;               // replaces the immutable file
    };

    const juce::String notSaved = "Preset not saved: ";
    const auto hidden = [&] (const char* typed, const char* file, const char* listed)
    {
        return notSaved + "\"" + typed + "\" was not saved: its file would be \"" + file + "\", which starts with a dot: file "
               "browsers hide such a file, and the preset list would show it as \"" + listed + "\". Choose another name.";
    };

    const Case cases[] = {
        { "a folder named like the file", { "--type", "Init", "--key", "return", "--key", "return" },
          { "Save...", notSaved + "\"Init\" was not saved: a folder named \"Init.vtrl\" is already there." }, {} },
        { "a name too long for the file system", { "--type", longName, "--key", "return", "--key", "return" },
          { "Save...", notSaved + "\"" + juce::String (std::string (59, 'n')) + juce::String::fromUTF8 ("\xe2\x80\xa6")
                           + "\" was not saved: the name is too long for the file system. Choose a shorter name." }, {} },
        { "an existing file that cannot be replaced", { "--type", "Mine", "--key", "return", "--key", "return", "--key", "return" },
          { "Save...", "Save...: \"Mine.vtrl\" already exists. Replace it?",
            notSaved + "\"Mine\" was not saved: the file \"Mine.vtrl\" is there and cannot be replaced. Choose another name." },
          {}, true },
        // Names whose file the list would never show.
        { "a hidden name", { "--type", ".hidden", "--key", "return", "--key", "return" }, { "Save...", hidden (".hidden", ".vtrl", ".vtrl") }, {} },
        { "a name of dots", { "--type", "..x", "--key", "return", "--key", "return" }, { "Save...", hidden ("..x", "..vtrl", ".") }, {} },
        { "a blank name", { "--type", " ", "--key", "return", "--key", "return" },
          { "Save...", notSaved + "\" \" was not saved: its file would be \" .vtrl\", whose name is blank. Choose another name." }, {} },
        // The message is still open as the editor closes: it goes with it.
        { "a message left open", { "--type", "Init", "--key", "return" }, { "Save..." }, {} },
        { "no data folder", { "--key", "return" },
          { notSaved + "\"Init\" was not saved: there is no folder for presets. Set HOME, or XDG_DATA_HOME, to the full path of "
                       "a folder." },
          withHome ("~", std::nullopt, { { "XDG_DATA_HOME", std::nullopt } }) },
        // A data folder, but JUCE's own dialog would never finish opening.
        { "a home JUCE cannot find", { "--key", "return" },
          { notSaved + "\"Init\" was not saved: the save dialog cannot open while HOME starts with \"~\". Set HOME to the full "
                       "path of your home folder." },
          withHome ("~", work.getChildFile ("account").getFullPathName().toStdString(), {}) },
    };

    ASSERT_TRUE (presetsFolder().getChildFile ("Init.vtrl").createDirectory());
    ASSERT_TRUE (vtest::replaceWithText (presetsFolder().getChildFile ("Init.vtrl/inside"), "kept"));
    const auto mine = presetsFolder().getChildFile ("Mine.vtrl");
    ASSERT_TRUE (vtest::replaceWithText (mine, "mine"));
    const vtest::ImmutableFile lock (mine);
    const auto before = namesUnder (presetsFolder()).joinIntoString (", ");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.needsLock && ! lock.locked)
        {
            std::cout << "[  NOTE    ] not tried: " << c.what << " (the file cannot be made immutable here: it takes the "
                         "superuser, with a mount namespace of the run's own)\n";
            continue;
        }

        std::vector<std::string> options { "--click", saveButton };
        options.insert (options.end(), c.options.begin(), c.options.end());
        auto environment = c.environment;
        environment.push_back ({ "PATH", plain });

        const auto values = snapshot (options, "failed.png", environment);

        EXPECT_EQ (dialogs (values).joinIntoString ("\n"), c.dialogs.joinIntoString ("\n"));
        EXPECT_EQ (e2e::valueOf (values, "snapshot.windows-left"), "0");
        EXPECT_EQ (namesUnder (presetsFolder()).joinIntoString (", "), before);
        EXPECT_FALSE (work.getChildFile ("account/.local/share/Morvane Audio/Vantrel/Presets/Init.vtrl").exists());
        EXPECT_EQ (presetsFolder().getChildFile ("Init.vtrl/inside").loadFileAsString(), "kept");
        EXPECT_EQ (mine.loadFileAsString(), "mine");
    }
}

TEST_F (PresetRow, TheFoldersAFreshDataFolderNeedsArePrivateAndAFileInPlaceOfPresetsIsNamed)
{
    // A data home that is not there yet: made with every folder below it.
    const auto dataHome = work.getChildFile ("fresh/share");
    const e2e::Environment fresh { { "XDG_DATA_HOME", dataHome.getFullPathName().toStdString() } };
    ASSERT_TRUE (vtest::setMode (work, 0755));
    snapshot ({}, "fresh.png", fresh);

    for (const auto* made : { "fresh", "fresh/share", "fresh/share/Morvane Audio", "fresh/share/Morvane Audio/Vantrel",
                              "fresh/share/Morvane Audio/Vantrel/Presets" })
        EXPECT_EQ (vtest::modeOf (work.getChildFile (made)), 0700) << made;
    EXPECT_EQ (vtest::modeOf (work), 0755);

    // A file where the presets folder should be: SAVE names it, and leaves it as it is.
    const auto presets = dataHome.getChildFile ("Morvane Audio/Vantrel/Presets");
    ASSERT_TRUE (vtest::remove (presets));
    ASSERT_TRUE (vtest::replaceWithText (presets, "x"));
    const auto values = snapshot ({ "--click", saveButton, "--key", "return" }, "file.png", fresh);

    EXPECT_EQ (dialogs (values).joinIntoString ("\n"), "Preset not saved: \"Init\" was not saved: the folder for presets cannot be "
                                                       "made, as a file is in the way: \"" + presets.getFullPathName() + "\".");
    EXPECT_EQ (presets.loadFileAsString(), "x");
}

TEST_F (PresetRow, UnderAStrictUmaskSaveMakesFoldersTheOwnerCanWriteAndWritesThePreset)
{
    // The host inherits the umask: 0277 would leave every folder made with mkdir alone 0500.
    const auto dataHome = work.getChildFile ("strict/share");
    const auto plain = programs (false).getFullPathName().toStdString();
    const auto target = dataHome.getFullPathName().toStdString() + "/Morvane Audio/Vantrel/Presets/Init.vtrl";
    e2e::Values values;
    {
        const vtest::ScopedUmask umask (0277);
        values = snapshot ({ "--click", saveButton, "--key", "return", "--wait-for-file", target }, "strict.png",
                           { { "XDG_DATA_HOME", dataHome.getFullPathName().toStdString() }, { "PATH", plain } });
    }

    EXPECT_EQ (dialogs (values).joinIntoString ("\n"), "Save...");
    EXPECT_TRUE (juce::File (target).existsAsFile());
    for (const auto* made : { "strict", "strict/share", "strict/share/Morvane Audio", "strict/share/Morvane Audio/Vantrel",
                              "strict/share/Morvane Audio/Vantrel/Presets" })
        EXPECT_EQ (vtest::modeOf (work.getChildFile (made)), 0700) << made;
}

TEST_F (PresetRow, EscapeOrAskingToCloseCancelsJUCEsSaveDialog)
{
    const auto plain = programs (false).getFullPathName().toStdString();
    const std::vector<std::string> cases[] = {
        { "--key", "escape" },
        // The name box has the focus and would keep the key.
        { "--type", "Fresh", "--key", "escape" },
        // The window's close button.
        { "--type", "Fresh", "--key", "close" },
    };

    for (const auto& keys : cases)
    {
        SCOPED_TRACE (keys.back());
        std::vector<std::string> options { "--click", saveButton };
        options.insert (options.end(), keys.begin(), keys.end());

        const auto values = snapshot (options, "cancelled.png", { { "PATH", plain } });

        EXPECT_EQ (dialogs (values).joinIntoString ("\n"), "Save...");
        EXPECT_EQ (e2e::valueOf (values, "snapshot.windows-left"), "0");
        EXPECT_EQ (namesUnder (presetsFolder()).joinIntoString (", "), "");
    }
}

TEST_F (PresetRow, APresetNameTooLongForAFileNameIsOfferedShortenedAndSaves)
{
    // 100 characters of three bytes each, restored from a host's project: 305 bytes with the
    // extension, where the file system takes 255.
    const auto character = juce::String::fromUTF8 ("\xe9\x9f\xb3");
    const auto name = juce::String::repeatedString (character, 100);

    runOk ("save-state", { "--raw", "--out", path ("fresh.bin") });
    juce::MemoryBlock fresh;
    ASSERT_TRUE (juce::File (path ("fresh.bin")).loadFileAsData (fresh));
    auto chunk = e2e::ComponentChunk::split (fresh);
    const auto at = chunk.text.find ("preset=\"Init\"");
    ASSERT_NE (at, std::string::npos);
    chunk.text.replace (at, 13, "preset=\"" + name.toStdString() + "\"");
    chunk.lengthField = (juce::uint32) chunk.text.size();
    const auto named = chunk.join();
    ASSERT_TRUE (vtest::replaceWithData (juce::File (path ("named.bin")), named.getData(), named.getSize()));

    const auto plain = programs (false).getFullPathName().toStdString();
    const auto values = snapshot ({ "--load-raw-state", path ("named.bin"), "--click", saveButton, "--key", "return" }, "long.png",
                                  { { "PATH", plain } });

    EXPECT_EQ (dialogs (values).joinIntoString ("\n"), "Save...");
    EXPECT_EQ (namesUnder (presetsFolder()).joinIntoString (", "), juce::String::repeatedString (character, 83) + ".vtrl");
}

TEST_F (PresetRow, ABackslashTypedInJUCEsDialogSavesTheNameAndListsIt)
{
    const auto plain = programs (false).getFullPathName().toStdString();
    const auto target = presetsFolder().getFullPathName().toStdString() + "/AC\\DC.vtrl";

    const auto values = snapshot ({ "--click", saveButton, "--type", "AC\\DC", "--key", "return", "--wait-for-file", target },
                                  "backslash.png", { { "PATH", plain } });

    EXPECT_EQ (dialogs (values).joinIntoString ("\n"), "Save...");
    EXPECT_EQ (namesUnder (presetsFolder()).joinIntoString (", "), "AC\\DC.vtrl");

    // Listed: ten times "next" passes the built-ins and loads it (the values of a fresh instance,
    // unlike the last built-in's).
    const auto loaded = hostParameters (snapshot (clicks (nextButton, 10), "loaded.png"));
    const Rendered fresh (-1);
    const auto lastBuiltIn = builtInValues (9);
    ASSERT_EQ (loaded.size(), fresh.values.size());
    bool differs = false;
    for (size_t i = 0; i < loaded.size(); ++i)
    {
        EXPECT_NEAR (loaded[i].first, fresh.values[i], 1.0e-6) << "parameter " << i;
        differs = differs || std::abs (fresh.values[i] - lastBuiltIn[i]) > 1.0e-6;
    }
    EXPECT_TRUE (differs);
}

TEST_F (PresetRow, APresetNameFromAHostStateWithAControlCharacterIsRefusedWithWhy)
{
    const auto plain = programs (false).getFullPathName().toStdString();
    runOk ("save-state", { "--raw", "--out", path ("fresh.bin") });
    juce::MemoryBlock fresh;
    ASSERT_TRUE (juce::File (path ("fresh.bin")).loadFileAsData (fresh));

    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "a&#10;b", "a\xe2\x90\x8a" "b", "000A" },
        { "a&#9;b", "a\xe2\x90\x89" "b", "0009" },
    };

    for (const auto& [reference, shownBytes, code] : cases)
    {
        SCOPED_TRACE (reference);
        auto chunk = e2e::ComponentChunk::split (fresh);
        const auto at = chunk.text.find ("preset=\"Init\"");
        ASSERT_NE (at, std::string::npos);
        chunk.text.replace (at, 13, "preset=\"" + std::string (reference) + "\"");
        chunk.lengthField = (juce::uint32) chunk.text.size();
        const auto named = chunk.join();
        ASSERT_TRUE (vtest::replaceWithData (juce::File (path ("named.bin")), named.getData(), named.getSize()));

        // Return takes the name offered, as the state holds it.
        const auto values = snapshot ({ "--load-raw-state", path ("named.bin"), "--click", saveButton, "--key", "return",
                                        "--key", "return" }, "control.png", { { "PATH", plain } });

        const auto shown = juce::String::fromUTF8 (shownBytes);
        EXPECT_EQ (dialogs (values).joinIntoString ("\n"),
                   "Save...\nPreset not saved: \"" + shown + ".vtrl\" was not saved: its file would be \"" + shown
                       + ".vtrl\", whose name holds a control character (U+" + code + "). Choose another name.");
        EXPECT_EQ (namesUnder (presetsFolder()).joinIntoString (", "), "");
    }
}
} // namespace
