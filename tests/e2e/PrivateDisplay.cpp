#include "PrivateDisplay.h"

#include "PrivateFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace e2e
{
namespace
{
constexpr const char* xvfb = "/usr/bin/Xvfb";
constexpr int startSeconds = 20;

// Exit codes of the child before it runs the server.
constexpr int notSetUp = 126, noNamespace = 125, noProgram = 127;
// Why a server that started ended: another may have taken its display number meanwhile.
constexpr const char* serverEnded = "Xvfb ended";

// Starts the server with these arguments, its output going to the log. keep: a descriptor the
// server is handed; gate: one to read a byte from before it starts (none when -1); ownTmp: in
// a mount namespace of its own with a /tmp of its own.
pid_t launch (const std::vector<std::string>& args, const std::string& logPath, int keep, int gate, bool ownTmp)
{
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back (const_cast<char*> (arg.c_str()));
    argv.push_back (nullptr);

    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child != 0)
        return child;

    // From here on only calls that are safe after a fork in a process with threads.
    // The server goes with the test, however the test ends.
    ::prctl (PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit (notSetUp);
    const int nullFd = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
    const int logFd = ::open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (nullFd < 0 || logFd < 0 || ::dup2 (nullFd, 0) < 0 || ::dup2 (logFd, 1) < 0 || ::dup2 (logFd, 2) < 0)
        ::_exit (notSetUp);
    if (keep >= 0 && ::fcntl (keep, F_SETFD, 0) != 0)
        ::_exit (notSetUp);

    char go = 0;
    ssize_t got = 0;
    while (gate >= 0 && (got = ::read (gate, &go, 1)) < 0 && errno == EINTR) {}
    if (gate >= 0 && got != 1)
        ::_exit (notSetUp);

    if (ownTmp && (::unshare (CLONE_NEWNS) != 0 || ::mount ("vtest-x", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0))
        ::_exit (noNamespace);
    ::execv (xvfb, argv.data());
    ::_exit (noProgram);
}

std::string whyEnded (int status)
{
    if (WIFEXITED (status) && WEXITSTATUS (status) == noProgram)
        return std::string ("there is no ") + xvfb;
    if (WIFEXITED (status) && WEXITSTATUS (status) == noNamespace)
        return "it could not have a mount namespace and /tmp of its own";
    return serverEnded;
}

bool exists (const std::string& path)
{
    struct stat info {};
    return ::lstat (path.c_str(), &info) == 0;
}

// Whether the display's lock names the process.
bool lockNames (int display, pid_t pid)
{
    const int fd = ::open (("/tmp/.X" + std::to_string (display) + "-lock").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    char text[32] = {};
    const bool named = fd >= 0 && ::read (fd, text, sizeof (text) - 1) > 0 && std::strtoll (text, nullptr, 10) == pid;
    if (fd >= 0)
        ::close (fd);
    return named;
}

bool takesConnections (const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path.copy (address.sun_path, sizeof (address.sun_path) - 1);
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = fd >= 0 && ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    if (fd >= 0)
        ::close (fd);
    return connected;
}
} // namespace

PrivateDisplay::PrivateDisplay (const juce::File& log) : logPath (log.getFullPathName().toStdString())
{
    if (vtest::hasOwnMounts())
    {
        startInOwnNamespace();
    }
    else
    {
        // From a number the process id gives, so that parallel runs seldom try the same one, past
        // those whose socket or lock is there; one taken in the meantime ends the server at once.
        const int first = 100 + (int) (::getpid() % 800);
        for (int display = first, tries = 0; display < first + 1000 && tries < 20; ++display)
        {
            if (exists ("/tmp/.X" + std::to_string (display) + "-lock") || exists ("/tmp/.X11-unix/X" + std::to_string (display)))
                continue;
            ++tries;
            if (startAt (display) || whyNot != serverEnded)
                break;
        }
    }

    if (! name.empty())
        return;
    if (whyNot.empty())
        whyNot = "no display number was free";
    if (const auto said = log.loadFileAsString().trim(); said.isNotEmpty())
        whyNot += ": " + said.toStdString();
}

PrivateDisplay::~PrivateDisplay()
{
    stop();
}

// The server picks a free display number itself (one whose abstract socket no server has) and
// writes it once it takes connections.
bool PrivateDisplay::startInOwnNamespace()
{
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
    {
        whyNot = "no pipe for its display number";
        return false;
    }

    pid = launch ({ "Xvfb", "-displayfd", std::to_string (fds[1]), "-screen", "0", "1920x1200x24", "-nolisten", "tcp" },
                  logPath, fds[1], -1, true);
    ::close (fds[1]);

    std::string number;
    pollfd ready { fds[0], POLLIN, 0 };
    char c = 0;
    while (pid > 0 && ::poll (&ready, 1, startSeconds * 1000) > 0 && ::read (fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close (fds[0]);

    if (! number.empty() && c == '\n')
    {
        name = ":" + number;
        return true;
    }

    int status = 0;
    if (pid > 0 && ::waitpid (pid, &status, WNOHANG) == pid)
    {
        pid = -1;
        whyNot = whyEnded (status);
    }
    else
    {
        whyNot = pid > 0 ? "Xvfb gave no display number within " + std::to_string (startSeconds) + " s" : "it could not be started";
    }
    stop();
    return false;
}

// The server is recorded before it starts, and ready once its socket takes connections while
// its lock names it.
bool PrivateDisplay::startAt (int display)
{
    int gate[2];
    if (::pipe2 (gate, O_CLOEXEC) != 0)
    {
        whyNot = "no pipe to start it with";
        return false;
    }

    pid = launch ({ "Xvfb", ":" + std::to_string (display), "-screen", "0", "1920x1200x24", "-nolisten", "tcp" },
                  logPath, -1, gate[0], false);
    ::close (gate[0]);
    if (pid > 0)
        record = vtest::recordXServer (display, pid);
    const bool go = ! record.empty() && ::write (gate[1], "1", 1) == 1;
    ::close (gate[1]);
    if (! go)
    {
        whyNot = pid > 0 ? "it could not be recorded in the run's folder" : "it could not be started";
        stop();
        return false;
    }

    const auto socket = "/tmp/.X11-unix/X" + std::to_string (display);
    for (int waited = 0; waited < startSeconds * 100; ++waited)
    {
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            whyNot = whyEnded (status);
            stop();
            return false;
        }
        if (lockNames (display, pid) && takesConnections (socket))
        {
            name = ":" + std::to_string (display);
            return true;
        }
        ::usleep (10000);
    }

    whyNot = "Xvfb took no connections within " + std::to_string (startSeconds) + " s";
    stop();
    return false;
}

void PrivateDisplay::stop()
{
    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
    }
    pid = -1;
    vtest::forgetXServer (record);
    record.clear();
}
} // namespace e2e
