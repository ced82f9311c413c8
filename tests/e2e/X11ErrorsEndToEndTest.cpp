// The plug-in's X errors stay inside the plug-in. A host like Ardour's (vantrel-x11-host: no
// JUCE, its X error handler ends it on any error it did not provoke, as a toolkit's does) shows
// the editor under a window manager, opens and closes it again and again, and destroys its windows
// before the plug-in's requests about them are served. Each test has an X server and a window
// manager of its own.
#include "HostTestSupport.h"
#include "PrivateDisplay.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using e2e::numberOf;
using e2e::valueOf;

// A program of the test's own, with exactly the environment given, that goes with the test
// however the test ends, and is ended with it.
class OwnProcess
{
public:
    OwnProcess (const std::vector<std::string>& args, const std::vector<std::string>& environment, const std::string& log)
    {
        std::vector<std::string> argStrings = args, envStrings = environment;
        std::vector<char*> argv, envp;
        for (auto& a : argStrings)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : envStrings)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        const auto parent = getpid();
        pid = fork();
        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit (126);
            const int nullFd = open ("/dev/null", O_RDONLY);
            const int logFd = open (log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (nullFd < 0 || logFd < 0)
                _exit (127);
            dup2 (nullFd, 0);
            dup2 (logFd, 1);
            dup2 (logFd, 2);
            execve (argv[0], argv.data(), envp.data());
            _exit (127);
        }
    }

    ~OwnProcess() { stop(); }

    // Asks it to end, and kills it if it has not within 10 s.
    void stop()
    {
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (waitpid (pid, nullptr, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        pid = -1;
    }

private:
    pid_t pid = -1;
};

// Openbox's settings: a theme of the test's own (an empty one takes openbox's defaults), new
// windows take the focus, one desktop.
constexpr const char* openboxSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <theme><name>Plain</name></theme>
  <focus><focusNew>yes</focusNew></focus>
  <desktops><number>1</number></desktops>
</openbox_config>
)";

class X11Errors : public e2e::HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        ASSERT_FALSE (HasFatalFailure());
        server = std::make_unique<e2e::PrivateDisplay> (work.getChildFile ("xvfb.log"));
        displayName = server->name;
        ASSERT_FALSE (displayName.empty()) << "the test's own X server did not start: " << server->whyNot;
        startWindowManager();
    }

    void TearDown() override
    {
        windowManager.reset();
        server.reset();
    }

    // The host on the test's display, once the window manager has announced itself there.
    e2e::HostResult runHost (std::vector<std::string> options, double timeoutSeconds)
    {
        options.insert (options.begin(), { bundle(), "--wait-for-window-manager", "30" });
        return e2e::runProgram (VANTREL_E2E_X11_HOST, options, work, timeoutSeconds, false, { { "DISPLAY", displayName } });
    }

    std::string displayName;

private:
    std::string folder (const std::string& name) const
    {
        const auto made = work.getChildFile (name);
        made.createDirectory();
        return made.getFullPathName().toStdString();
    }

    // Openbox with settings, a theme and folders of the test's own, and no program to start.
    void startWindowManager()
    {
        const auto config = work.getChildFile ("wm-config/openbox");
        const auto theme = work.getChildFile ("wm-data/themes/Plain/openbox-3");
        ASSERT_TRUE (config.createDirectory() && theme.createDirectory());
        ASSERT_TRUE (config.getChildFile ("rc.xml").replaceWithText (openboxSettings));
        ASSERT_TRUE (theme.getChildFile ("themerc").replaceWithText (""));

        windowManager = std::make_unique<OwnProcess> (
            std::vector<std::string> { "/usr/bin/openbox" },
            std::vector<std::string> { "DISPLAY=" + displayName, "HOME=" + folder ("wm-home"),
                                       "XDG_CONFIG_HOME=" + folder ("wm-config"), "XDG_CONFIG_DIRS=" + folder ("wm-config"),
                                       "XDG_DATA_HOME=" + folder ("wm-data"), "XDG_DATA_DIRS=" + folder ("wm-data"),
                                       "XDG_CACHE_HOME=" + folder ("wm-cache"), "PATH=" + folder ("no-programs") },
            path ("openbox.log"));
    }

    std::unique_ptr<e2e::PrivateDisplay> server;
    std::unique_ptr<OwnProcess> windowManager;
};

TEST_F (X11Errors, AHostThatEndsOnXErrorsOutlivesThreeHundredEditorsAndWindowsGoneUnderThePlugin)
{
    const auto result = runHost ({ "--cycles", "300", "--provocations", "20" }, 280.0);
    ASSERT_TRUE (result.exitedNormally() && result.exitCode == 0 && result.err.empty()) << e2e::describe (result);
    const auto values = result.values();

    EXPECT_EQ (valueOf (values, "window-manager"), "Openbox");
    EXPECT_EQ (numberOf (values, "cycles"), 300);
    EXPECT_EQ (numberOf (values, "cycles.framed"), 300) << "the window manager framed the host's window each time";
    EXPECT_EQ (numberOf (values, "provocations"), 20);
    EXPECT_EQ (valueOf (values, "editor.size"), "800x332");

    // The plug-in's handler stands in front of the host's while its display is open, passes on
    // the host's own errors, and is gone once the plug-in is unloaded.
    EXPECT_EQ (valueOf (values, "error-handler.while-open"), "plug-in");
    EXPECT_EQ (numberOf (values, "own-errors.seen"), 1);
    EXPECT_EQ (numberOf (values, "own-errors.request"), 8) << "X_MapWindow";
    EXPECT_EQ (valueOf (values, "error-handler.after-unload"), "host");
    EXPECT_EQ (valueOf (values, "error-handler.after-dlclose"), "host");
}

// With a handler of the host's installed over the plug-in's, the same provocations reach the host
// from the plug-in's display every time: X_QueryTree on the plug-in's window as it asks whether
// another window is its ancestor, X_GetProperty as it reads its window manager state. The
// plug-in leaves that handler installed when it closes its display.
TEST_F (X11Errors, WithoutThePluginsHandlerEveryProvocationReachesTheHost)
{
    const auto result = runHost ({ "--cycles", "2", "--provocations", "5", "--over-the-plugin" }, 120.0);
    ASSERT_TRUE (result.exitedNormally() && result.exitCode == 0 && result.err.empty()) << e2e::describe (result);
    const auto values = result.values();

    EXPECT_EQ (numberOf (values, "provocations"), 5);
    EXPECT_GE (numberOf (values, "plugin-display-errors.request.15"), 5) << valueOf (values, "plugin-display-errors.requests");
    EXPECT_GE (numberOf (values, "plugin-display-errors.request.20"), 5) << valueOf (values, "plugin-display-errors.requests");
    EXPECT_EQ (numberOf (values, "own-errors.seen"), 1);
    EXPECT_EQ (valueOf (values, "error-handler.after-unload"), "host-late");
}
} // namespace
