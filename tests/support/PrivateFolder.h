// The one folder a test program may change, and the only way its tests remove or change paths.
//
// First thing in main, vtest::enterPrivateFolder makes a fresh folder (under the TMPDIR given,
// else /tmp) and points HOME, the XDG folders and TMPDIR into it; tests then run in a child
// process, and when that ends, however it ends, the parent ends what the tests started, takes
// back their mounts and immutable flags, and removes the folder.
//
// Removing, replacing, copying over, changing the mode or flags of, or mounting over a path goes
// through vtest::remove, replaceWithText/Data/Link, copyFile, setMode, mayChange: each refuses (and
// fails the test) unless the path, after links, "~", ".." and all, lies inside the private
// folder and is none of its home or XDG folders themselves.
//
//   vtest::remove (presets::childNamed (work, name));
#pragma once

#include <juce_core/juce_core.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vtest
{
namespace detail
{
struct Private
{
    std::string root;                   // real path of the private folder; empty before it is made
    std::string memory;                 // and of its part in memory (/dev/shm), if the machine has one
    std::vector<std::string> kept;      // its HOME, XDG and TMPDIR folders: never removed or changed
    std::function<void (const std::string&)> refuse = [] (const std::string& why)
    {
        std::fprintf (stderr, "refused: %s\n", why.c_str());
        std::abort();
    };
};

inline Private& state()
{
    static Private p;
    return p;
}

inline bool isLink (const std::string& path)
{
    struct stat info {};
    return ::lstat (path.c_str(), &info) == 0 && S_ISLNK (info.st_mode);
}

inline std::string realPathOf (const std::string& path)
{
    char* real = ::realpath (path.c_str(), nullptr);
    const std::string result = real != nullptr ? real : "";
    std::free (real);
    return result;
}

// Where path leads, without reading it as JUCE would: the parent's real path, then the last name
// (followed when it is a link and followLast). Empty when it cannot be told, or the last name is
// "." or "..": such a path is never taken as inside.
inline std::string resolve (std::string path, bool followLast, int depth = 0)
{
    if (depth > 40 || path.empty() || path[0] != '/')
        return {};
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path == "/")
        return path;

    const auto slash = path.rfind ('/');
    const auto parent = slash == 0 ? std::string ("/") : path.substr (0, slash);
    const auto last = path.substr (slash + 1);
    if (last.empty() || last == "." || last == "..")
        return {};

    auto realParent = realPathOf (parent);
    if (realParent.empty())
        realParent = resolve (parent, true, depth + 1);
    if (realParent.empty())
        return {};

    const auto joined = (realParent == "/" ? std::string() : realParent) + "/" + last;
    if (! followLast || ! isLink (joined))
        return joined;

    char target[PATH_MAX];
    const auto length = ::readlink (joined.c_str(), target, sizeof (target) - 1);
    if (length <= 0)
        return {};
    const std::string to (target, (size_t) length);
    return resolve (to[0] == '/' ? to : realParent + "/" + to, true, depth + 1);
}

inline bool strictlyInside (const std::string& resolved)
{
    const auto& p = state();
    const auto under = [&resolved] (const std::string& folder)
    {
        return ! folder.empty() && resolved.size() > folder.size() + 1 && resolved.compare (0, folder.size() + 1, folder + "/") == 0;
    };
    return (under (p.root) || under (p.memory)) && std::find (p.kept.begin(), p.kept.end(), resolved) == p.kept.end();
}

// Removes everything at path, a link itself and not what it leads to, staying on the file
// system it starts on. unlock: first make folders writable and files mutable (the cleanup at
// the end; a test's own removal leaves that to the test, so a file still locked shows).
inline bool removeTree (const std::string& path, bool unlock, dev_t device = 0, bool top = true)
{
    struct stat info {};
    if (::lstat (path.c_str(), &info) != 0)
        return errno == ENOENT;

    if (top)
        device = info.st_dev;
    else if (info.st_dev != device)
        return false;

    if (unlock && ! S_ISLNK (info.st_mode))
    {
        const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        int flags = 0;
        if (fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0)
        {
            flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
            ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close (fd);
        if (S_ISDIR (info.st_mode))
            ::chmod (path.c_str(), 0700);
    }

    if (! S_ISDIR (info.st_mode))
        return ::unlink (path.c_str()) == 0 || errno == ENOENT;

    std::vector<std::string> names;
    if (DIR* folder = ::opendir (path.c_str()))
    {
        while (const dirent* entry = ::readdir (folder))
            if (std::string name (entry->d_name); name != "." && name != "..")
                names.push_back (name);
        ::closedir (folder);
    }

    bool all = true;
    for (const auto& name : names)
        all = removeTree (path + "/" + name, unlock, device, false) && all;
    return ::rmdir (path.c_str()) == 0 && all;
}

// Mount points at or below folder (from this process's mount table), deepest first.
inline std::vector<std::string> mountsUnder (const std::string& folder)
{
    std::vector<std::string> found;
    std::ifstream table ("/proc/self/mountinfo");
    std::string line;
    while (std::getline (table, line))
    {
        std::istringstream fields (line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;

        // The table writes blanks and backslashes as octal escapes.
        std::string decoded;
        for (size_t i = 0; i < point.size(); ++i)
        {
            if (point[i] == '\\' && i + 3 < point.size() && std::isdigit ((unsigned char) point[i + 1]))
            {
                decoded += (char) std::stoi (point.substr (i + 1, 3), nullptr, 8);
                i += 3;
            }
            else
            {
                decoded += point[i];
            }
        }
        if (decoded == folder || decoded.rfind (folder + "/", 0) == 0)
            found.push_back (decoded);
    }
    std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.size() > b.size(); });
    return found;
}

inline bool makeFolder (const std::string& path)
{
    return ::mkdir (path.c_str(), 0700) == 0;
}

// Ends every process the tests left: this process adopts them (it is their subreaper), so each
// is a child of it once its parent is gone. Each has 3 s to end when asked, then is killed.
inline void endDescendants()
{
    for (int round = 0; round < 1000; ++round)
    {
        std::vector<pid_t> children;
        if (DIR* proc = ::opendir ("/proc"))
        {
            while (const dirent* entry = ::readdir (proc))
            {
                const pid_t pid = (pid_t) std::atoi (entry->d_name);
                if (pid <= 0)
                    continue;
                std::ifstream statFile ("/proc/" + std::string (entry->d_name) + "/stat");
                std::string text;
                std::getline (statFile, text);
                const auto nameEnd = text.rfind (')');
                if (nameEnd == std::string::npos)
                    continue;
                std::istringstream rest (text.substr (nameEnd + 1));
                std::string runState;
                pid_t parent = 0;
                rest >> runState >> parent;
                if (parent == ::getpid())
                    children.push_back (pid);
            }
            ::closedir (proc);
        }

        if (children.empty())
        {
            while (::waitpid (-1, nullptr, WNOHANG) > 0) {}
            return;
        }
        // Asked first, so that an X server removes its lock and socket; then made to.
        for (const auto child : children)
            ::kill (child, SIGTERM);
        for (int waited = 0; waited < 300 && ! children.empty(); ++waited)
        {
            children.erase (std::remove_if (children.begin(), children.end(),
                                            [] (pid_t child) { return ::waitpid (child, nullptr, WNOHANG) == child; }),
                            children.end());
            if (! children.empty())
                ::usleep (10000);
        }
        for (const auto child : children)
            ::kill (child, SIGKILL);
        for (const auto child : children)
            ::waitpid (child, nullptr, 0);
    }
}

inline volatile pid_t testProcess = 0;

inline void forward (int signal)
{
    if (testProcess > 0)
        ::kill (testProcess, signal);
}
} // namespace detail

// The private folder: empty before enterPrivateFolder.
inline const std::string& privateFolder() { return detail::state().root; }

// A folder of the private folder's in memory, for tests that write many small files; the
// private temporary folder where the machine has no /dev/shm.
inline std::string memoryFolder()
{
    const auto& p = detail::state();
    return ! p.memory.empty() ? p.memory + "/tmp" : p.root + "/tmp";
}

// Whether an operation that removes or changes the path may go ahead; when not, the test fails
// with the reason (what names the operation). followsLinks: the operation acts on what a link
// leads to (a mode, a flag, a mount), and then both the link and its end must be inside.
inline bool mayChange (const juce::File& file, const char* what = "change", bool followsLinks = true)
{
    const auto path = file.getFullPathName().toStdString();
    const auto itself = detail::resolve (path, false);
    const auto target = followsLinks ? detail::resolve (path, true) : itself;

    if (detail::strictlyInside (itself) && detail::strictlyInside (target))
        return true;

    detail::state().refuse (std::string ("a test may not ") + what + " \"" + path + "\": it is not inside the test program's "
                            "private folder \"" + privateFolder() + "\"" + (itself != target ? " (it leads to \"" + target + "\")" : "")
                            + ", or it is one of its home folders");
    return false;
}

// Removes what is at the path (a folder with everything in it, a link itself); true when
// nothing is left there.
inline bool remove (const juce::File& file)
{
    return mayChange (file, "remove", false) && detail::removeTree (file.getFullPathName().toStdString(), false);
}

// JUCE's replacing and copying put a new file in place of a link, never write through it.
inline bool replaceWithData (const juce::File& file, const void* data, size_t size)
{
    return mayChange (file, "replace", false) && file.replaceWithData (data, size);
}

// As JUCE's: line breaks written as "\r\n" unless told otherwise.
inline bool replaceWithText (const juce::File& file, const juce::String& text, bool asUnicode = false,
                             bool writeUnicodeHeaderBytes = false, const char* lineEndings = "\r\n")
{
    return mayChange (file, "replace", false) && file.replaceWithText (text, asUnicode, writeUnicodeHeaderBytes, lineEndings);
}

inline bool copyFile (const juce::File& from, const juce::File& to)
{
    return mayChange (to, "replace", false) && from.copyFileTo (to);
}

// A link at the path to target, in place of whatever was there.
inline bool replaceWithLink (const juce::File& link, const juce::File& target)
{
    return remove (link) && target.createSymbolicLink (link, false);
}

inline bool setMode (const juce::File& file, mode_t mode)
{
    return mayChange (file, "change the mode of") && ::chmod (file.getFullPathName().toRawUTF8(), mode) == 0;
}

// Gives this test program a private folder, and runs the tests in a child process whose end the
// caller's process waits for, cleans up after and exits with. Returns in the child. Call it
// first in main, before anything starts a thread.
inline void enterPrivateFolder (const char* program)
{
    const char* given = std::getenv ("TMPDIR");
    struct stat info {};
    const std::string base = given != nullptr && given[0] == '/' && ::stat (given, &info) == 0 && S_ISDIR (info.st_mode) ? given : "/tmp";

    std::string pattern = base + "/" + program + "-XXXXXX";
    if (::mkdtemp (pattern.data()) == nullptr)
    {
        std::fprintf (stderr, "%s: cannot make a private folder in %s\n", program, base.c_str());
        std::_Exit (2);
    }

    auto& p = detail::state();
    p.root = detail::realPathOf (pattern);

    std::string inMemory = std::string ("/dev/shm/") + program + "-XXXXXX";
    if (::stat ("/dev/shm", &info) == 0 && S_ISDIR (info.st_mode) && ::access ("/dev/shm", W_OK) == 0
        && ::mkdtemp (inMemory.data()) != nullptr)
    {
        p.memory = detail::realPathOf (inMemory);
        if (detail::makeFolder (p.memory + "/tmp"))
            p.kept.push_back (p.memory + "/tmp");
        else
            p.memory.clear();
    }

    const std::pair<const char*, const char*> folders[] = {
        { "HOME", "home" },           { "XDG_DATA_HOME", "data" },      { "XDG_CONFIG_HOME", "config" },
        { "XDG_CACHE_HOME", "cache" }, { "XDG_STATE_HOME", "state" },   { "XDG_RUNTIME_DIR", "runtime" },
        { "TMPDIR", "tmp" },
    };
    for (const auto& [variable, name] : folders)
    {
        const auto folder = p.root + "/" + name;
        if (! detail::makeFolder (folder))
        {
            std::fprintf (stderr, "%s: cannot make %s\n", program, folder.c_str());
            detail::removeTree (p.root, true);
            if (! p.memory.empty())
                detail::removeTree (p.memory, true);
            std::_Exit (2);
        }
        ::setenv (variable, folder.c_str(), 1);
        p.kept.push_back (folder);
    }
    // Not the desktop's session bus (its settings service writes into the real home), and none
    // started on demand.
    ::setenv ("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + p.root + "/runtime/no-bus").c_str(), 1);

    ::prctl (PR_SET_CHILD_SUBREAPER, 1);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();

    if (child == 0)
    {
        // The tests end with this process, even when it is killed.
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        ::prctl (PR_SET_CHILD_SUBREAPER, 0);
        if (::getppid() != parent)
            std::_Exit (2);
        return;
    }

    int status = 0;
    if (child > 0)
    {
        detail::testProcess = child;
        for (const int s : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
            ::signal (s, detail::forward);
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
    }
    else
    {
        std::fprintf (stderr, "%s: cannot start the tests\n", program);
        status = 2 << 8;
    }

    detail::endDescendants();
    for (const auto& folder : { p.root, inMemory })
    {
        if (folder.find ("XXXXXX") != std::string::npos)
            continue;
        for (const auto& point : detail::mountsUnder (folder))
            ::umount2 (point.c_str(), MNT_DETACH);
        if (! detail::removeTree (folder, true))
            std::fprintf (stderr, "%s: could not remove all of %s\n", program, folder.c_str());
    }

    if (WIFSIGNALED (status))
    {
        ::signal (WTERMSIG (status), SIG_DFL);
        ::raise (WTERMSIG (status));
    }
    std::_Exit (WIFEXITED (status) ? WEXITSTATUS (status) : 1);
}
} // namespace vtest
