// The preset row of the bundle's editor, clicked in a real window as a user would: what the
// editor shows, what the host then holds, and preset files saved through it.
#include "EditorWindowSupport.h"

#include "DualChannelDelayAudioProcessor.h"
#include "ParameterIdentifiers.h"
#include "PresetBrowsing.h"
#include "SpecialFiles.h"
#include "TestSupport.h"
#include "XmlText.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace
{
// An X server of the test's own for the clicks. On a display shared with other tests, a window
// of theirs that takes the keyboard focus between a press and its release makes the toolkit
// look at the real pointer, which never moves for sent events, and the click is lost.
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        int fds[2];
        if (pipe (fds) != 0)
            return;

        const auto fd = std::to_string (fds[1]);
        pid = fork();

        if (pid == 0)
        {
            const int nullFd = open ("/dev/null", O_RDWR);
            dup2 (nullFd, 0);
            dup2 (nullFd, 1);
            dup2 (nullFd, 2);
            close (fds[0]);
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24", "-nolisten", "tcp", (char*) nullptr);
            _exit (127);
        }

        close (fds[1]);

        // The server writes its display number once it accepts connections.
        std::string number;
        pollfd ready { fds[0], POLLIN, 0 };
        char c = 0;
        while (pid > 0 && poll (&ready, 1, 10000) > 0 && read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close (fds[0]);

        if (! number.empty() && c == '\n')
            name = ":" + number;
    }

    ~PrivateDisplay()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    std::string name; // empty when the server did not start

private:
    pid_t pid = -1;
};

// Centres of the buttons, in the panel's design pixels.
const std::string nextButton = "584,623";
const std::string saveButton = "735,623";

// The preset-name button at half size, where a new instance opens.
const juce::Rectangle<int> nameAtHalfSize { 87, 301, 184, 20 };

class PresetRow : public e2e::WindowHostTest
{
protected:
    void SetUp() override
    {
        WindowHostTest::SetUp();
        if (IsSkipped())
            return;

        display = std::make_unique<PrivateDisplay>();
    }

    // "snapshot" in a window, with clicks and keys among the options.
    e2e::Values snapshot (std::vector<std::string> options, const std::string& picture)
    {
        std::vector<std::string> args { "snapshot", bundle(), "--out", path (picture) };
        args.insert (args.end(), options.begin(), options.end());
        // The host gets this process's display: the test's own while it runs, when one started.
        std::optional<vtest::ScopedVariable> ownDisplay;
        if (! display->name.empty())
            ownDisplay.emplace ("DISPLAY", display->name);
        const auto result = e2e::runHost (args, work, 120.0, true);

        EXPECT_TRUE (result.exitedNormally() && result.exitCode == 0 && result.err.empty()) << e2e::describe (result);
        return result.values();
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

    std::unique_ptr<PrivateDisplay> display;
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
    const auto which = juce::File ("/usr/bin/which");
    ASSERT_TRUE (which.existsAsFile());

    // "~root" names a user whose home folder exists: JUCE's dialog alone would open it.
    const std::pair<bool, std::string> cases[] = { { false, "~fresh" }, { false, "~root" }, { true, "~fresh" } };

    for (const auto& [desktop, typed] : cases)
    {
        SCOPED_TRACE ((desktop ? "the desktop's dialog, " : "JUCE's dialog, ") + typed);
        presetsFolder().deleteRecursively();

        // The programs the plug-in finds: JUCE looks for zenity and kdialog with "which". The
        // desktop's dialog is a stand-in for zenity that answers with the name typed, in the
        // folder it was started in, as zenity prints the full path of its choice.
        const auto bin = work.getChildFile (desktop ? "desktop-bin" : "plain-bin");
        const auto zenityArgs = work.getChildFile ("zenity-args.txt");
        bin.createDirectory();
        zenityArgs.deleteFile();
        ASSERT_TRUE (which.createSymbolicLink (bin.getChildFile ("which"), true));
        if (desktop)
        {
            const auto zenity = bin.getChildFile ("zenity");
            ASSERT_TRUE (zenity.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$FAKE_ZENITY_ARGS\"\n"
                                                 "printf '%s/%s\\n' \"$PWD\" \"$FAKE_ZENITY_NAME\"\n",
                                                 false, false, "\n"));
            ASSERT_TRUE (zenity.setExecutePermission (true));
        }

        const vtest::ScopedVariable path ("PATH", bin.getFullPathName().toStdString());
        const vtest::ScopedVariable name ("FAKE_ZENITY_NAME", typed);
        const vtest::ScopedVariable args ("FAKE_ZENITY_ARGS", zenityArgs.getFullPathName().toStdString());

        // Built from the full path: JUCE would read a child named "~fresh.vtrl" from a home folder.
        const auto target = presetsFolder().getFullPathName().toStdString() + "/" + typed + ".vtrl";
        std::vector<std::string> options { "--click", saveButton };
        if (! desktop)
            options.insert (options.end(), { "--type", typed, "--key", "return" });
        options.insert (options.end(), { "--wait-for-file", target });
        snapshot (options, "tilde.png");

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
    ASSERT_TRUE (presetsFolder().getChildFile ("Good.vtrl").replaceWithText (presetWithLevel (0.75f)));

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
} // namespace
