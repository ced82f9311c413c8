// The one folder a test program may change, and the only way its tests remove or change paths.
//
// First thing in main, vtest::enterPrivateFolder makes a fresh folder (under the TMPDIR given,
// else /tmp), exactly 0700 whatever the umask, and points HOME, the XDG folders and TMPDIR into
// it; tests then run in a child process, and when that ends, however it ends, the parent ends
// what the tests started, takes back their mounts and removes the folder.
//
// A killed run cannot clean up, so:
// - where it can (as root), the run has a mount namespace of its own and its folder is a tmpfs
//   mounted there: mounts and immutable files (which only the superuser could remove) go with the
//   run's last process. Without one, tests can neither mount nor lock a file.
// - each run holds a lock on a mark in its folders for as long as it lives, and a run removes
//   the marked folders in the same TMPDIR and /dev/shm whose lock nobody holds.
// - an X server a test starts where the run has no mount namespace of its own leaves its socket
//   and lock in the machine's /tmp when killed: it is recorded in the run's folder first, and
//   what it left is removed with the folder once its process is gone.
//
// Removing, replacing, copying over, changing the mode or flags of, or mounting over a path goes
// through vtest::remove, replaceWithText/Data/Link, copyFile, setMode, bindMount, mayChange: each
// refuses (and fails the test) unless the path, after links, "~", ".." and all, lies inside the
// private folder and is none of its home or XDG folders themselves. Nothing is removed across a
// mount.
//
//   vtest::remove (presets::childNamed (work, name));
#pragma once

#include <juce_core/juce_core.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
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
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vtest
{
// What DISPLAY holds for a run that was given none: without a colon Xlib cannot read it as a
// display, so a connection fails at once instead of going to ":0.0", JUCE's fallback.
inline constexpr const char* noDisplay = "none";

// Whether this run was given an X display: DISPLAY set, and not to noDisplay.
inline bool displayGiven()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && display[0] != 0 && std::strcmp (display, noDisplay) != 0;
}

namespace detail
{
// The name of the mark, locked while its run lives, in each folder a run makes.
inline constexpr const char* runMark = ".vtest-run";

struct Private
{
    std::string root;                   // real path of the private folder; empty before it is made
    std::string memory;                 // and of its part in memory (/dev/shm), if it needs one
    std::vector<std::string> kept;      // its HOME, XDG and TMPDIR folders: never removed or changed
    bool ownMounts = false;             // the run's mounts are seen by it alone and end with it
    dev_t ownMemory = 0;                // the tmpfs over root in that namespace, if mounted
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

// Every mount point in this process's mount table.
inline std::vector<std::string> mountPoints()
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
        found.push_back (decoded);
    }
    return found;
}

// Mount points at or below folder, deepest first.
inline std::vector<std::string> mountsUnder (const std::string& folder)
{
    auto found = mountPoints();
    found.erase (std::remove_if (found.begin(), found.end(),
                                 [&folder] (const std::string& point) { return point != folder && point.rfind (folder + "/", 0) != 0; }),
                 found.end());
    std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.size() > b.size(); });
    return found;
}

// Whether something is mounted at path. A bind mount of a folder of the same file system keeps
// the device number, so only the kernel's mark (or, before Linux 5.8, the mount table) tells.
inline bool isMountRoot (const std::string& path)
{
    struct statx info {};
    if (::statx (AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &info) == 0
        && (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    const auto points = mountPoints();
    return std::find (points.begin(), points.end(), realPathOf (path)) != points.end();
}

// The names in a folder, "." and ".." left out; none when it cannot be read.
inline std::vector<std::string> namesIn (const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* folder = ::opendir (path.c_str()))
    {
        while (const dirent* entry = ::readdir (folder))
            if (std::string name (entry->d_name); name != "." && name != "..")
                names.push_back (name);
        ::closedir (folder);
    }
    return names;
}

// Removes everything at path, a link itself and not what it leads to, never going into or
// removing what is mounted (the mount points found go to mounts). unlock: first make folders
// writable and files mutable (the cleanup at the end; a test's own removal leaves that to the
// test, so a file still locked shows).
inline bool removeTree (const std::string& path, bool unlock, std::vector<std::string>* mounts = nullptr)
{
    struct stat info {};
    if (::lstat (path.c_str(), &info) != 0)
        return errno == ENOENT;

    if (! S_ISLNK (info.st_mode) && isMountRoot (path))
    {
        if (mounts != nullptr)
            mounts->push_back (path);
        return false;
    }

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

    bool all = true;
    for (const auto& name : namesIn (path))
        all = removeTree (path + "/" + name, unlock, mounts) && all;
    return ::rmdir (path.c_str()) == 0 && all;
}

// Takes back every mount at or below folder; true when none is left.
inline bool takeBackMounts (const std::string& folder)
{
    // Mounts stacked on one point go one at a time.
    for (int round = 0; round < 16; ++round)
    {
        const auto points = mountsUnder (folder);
        if (points.empty())
            return true;
        for (const auto& point : points)
            ::umount2 (point.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
    }
    return mountsUnder (folder).empty();
}

// Exactly 0700: mkdir takes the umask's bits off, and 0277 would leave 0500, where nothing can
// be made.
inline bool makeFolder (const std::string& path)
{
    return ::mkdir (path.c_str(), 0700) == 0 && ::chmod (path.c_str(), 0700) == 0;
}

// Marks folder as this run's, with a lock held as long as any process of the run has it open
// (the descriptor is not passed on to programs the tests start). Locked under another name
// first, so that no run clearing leftovers finds the mark unlocked.
inline bool markAsThisRuns (const std::string& folder)
{
    const auto making = folder + "/" + runMark + "-new";
    const int fd = ::open (making.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock (fd, LOCK_EX | LOCK_NB) == 0 && ::rename (making.c_str(), (folder + "/" + runMark).c_str()) == 0)
        return true;
    ::close (fd);
    ::unlink (making.c_str());
    return false;
}

// The folder in a run's folder where it records the X servers it starts with their socket in
// the machine's /tmp/.X11-unix (see recordXServer).
inline constexpr const char* xServerRecords = "x-servers";

// When the process started (clock ticks after boot, as /proc gives it), telling it from a later
// process given the same id; 0 when there is none, or only its exit status is left.
inline unsigned long long startTimeOf (pid_t pid)
{
    std::ifstream statFile ("/proc/" + std::to_string (pid) + "/stat");
    std::string text;
    std::getline (statFile, text);
    const auto nameEnd = text.rfind (')');
    if (nameEnd == std::string::npos)
        return 0;
    std::istringstream fields (text.substr (nameEnd + 1));
    std::string field;
    fields >> field;
    if (field == "Z" || field == "X")
        return 0;
    // The start time is the 22nd field of the line, the 19th after the state.
    for (int i = 0; i < 18 && fields >> field; ++i) {}
    unsigned long long start = 0;
    fields >> start;
    return fields ? start : 0;
}

// Writes the record of an X server at display, run by process pid started at start.
inline bool writeXServerRecord (const std::string& record, int display, pid_t pid, unsigned long long start)
{
    const auto text = std::to_string (display) + " " + std::to_string (pid) + " " + std::to_string (start) + "\n";
    const int fd = ::open (record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
    if (fd >= 0)
        ::close (fd);
    if (! written && fd >= 0)
        ::unlink (record.c_str());
    return written;
}

// Removes what a recorded X server left in the machine's /tmp (tmp) once its process is gone:
// its lock, as long as it still names the server (a server taking the display over replaces
// it) and no process has its id, and its socket, if it was made after the record; both only if
// they are this user's. False while the server still runs.
inline bool clearXServer (const std::string& record, const std::string& tmp = "/tmp")
{
    std::ifstream in (record);
    long display = -1;
    long long pid = 0;
    unsigned long long start = 0;
    struct stat recorded {};
    if (! (in >> display >> pid >> start) || display < 0 || pid <= 0 || ::stat (record.c_str(), &recorded) != 0)
        return true;
    const auto now = startTimeOf ((pid_t) pid);
    if (now == start)
        return false;
    // A process given the server's id since could be a server that took the display over.
    if (now != 0)
        return true;

    const auto lock = tmp + "/.X" + std::to_string (display) + "-lock";
    const int fd = ::open (lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    struct stat held {}, named {}, socket {};
    char text[32] = {};
    const bool ours = ::fstat (fd, &held) == 0 && S_ISREG (held.st_mode) && held.st_uid == ::geteuid()
                   && ::read (fd, text, sizeof (text) - 1) > 0 && std::strtoll (text, nullptr, 10) == pid;
    ::close (fd);
    if (! ours)
        return true;

    const auto made = [] (const struct stat& a, const struct stat& b)
    {
        return a.st_ctim.tv_sec > b.st_mtim.tv_sec || (a.st_ctim.tv_sec == b.st_mtim.tv_sec && a.st_ctim.tv_nsec >= b.st_mtim.tv_nsec);
    };
    const auto path = tmp + "/.X11-unix/X" + std::to_string (display);
    if (::lstat (path.c_str(), &socket) == 0 && S_ISSOCK (socket.st_mode) && socket.st_uid == ::geteuid() && made (socket, recorded))
        ::unlink (path.c_str());
    if (::lstat (lock.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        ::unlink (lock.c_str());
    return true;
}

// Clears what the X servers recorded in a run's folder left; false while one of them runs.
inline bool clearXServers (const std::string& folder)
{
    bool all = true;
    const auto records = folder + "/" + xServerRecords;
    for (const auto& name : namesIn (records))
        all = clearXServer (records + "/" + name) && all;
    return all;
}

// Removes what killed runs of the test programs left in base: folders of this user's there
// holding a run's mark that no process locks any more, with the socket and lock of each X
// server they recorded. A run still going holds its lock, so its folders are never touched; two
// runs clearing at once take turns on each lock.
inline void clearLeftovers (const std::string& base, const char* program)
{
    for (const auto& name : namesIn (base))
    {
        const auto path = (base == "/" ? std::string() : base) + "/" + name;
        struct stat info {};
        if (::lstat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
            continue;

        const int fd = ::open ((path + "/" + runMark).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat mark {};
        if (::fstat (fd, &mark) == 0 && S_ISREG (mark.st_mode) && mark.st_uid == ::geteuid() && ::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            std::vector<std::string> mounts;
            // The record of an X server that still runs is kept for a later run.
            if (! clearXServers (path))
                std::fprintf (stderr, "%s: left %s, of a run that was stopped, while an X server it started runs\n", program, path.c_str());
            else if (! removeTree (path, true, &mounts))
                std::fprintf (stderr, "%s: could not remove all of %s, left by a run that was stopped%s%s\n", program, path.c_str(),
                              mounts.empty() ? "" : ": something is mounted at ", mounts.empty() ? "" : mounts.front().c_str());
        }
        ::close (fd);
    }
}

// Takes back the run's mounts and removes its folders; a folder whose mounts could not be taken
// back is left whole (what is mounted there may belong elsewhere), and said so.
inline void removeRunFolders (const char* program)
{
    const auto& p = state();
    if (! p.root.empty())
        clearXServers (p.root);
    for (const auto& folder : { p.root, p.memory })
    {
        if (folder.empty())
            continue;
        if (! takeBackMounts (folder))
        {
            std::fprintf (stderr, "%s: left %s as it is: a mount below it could not be taken back\n", program, folder.c_str());
            continue;
        }
        if (! removeTree (folder, true))
            std::fprintf (stderr, "%s: could not remove all of %s\n", program, folder.c_str());
    }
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

// The process running the tests, while it is there to be signalled: cleared before it is
// reaped, since its id may then be given to another process.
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
// private temporary folder where the machine has no /dev/shm, or the private folder is in
// memory already.
inline std::string memoryFolder()
{
    const auto& p = detail::state();
    return ! p.memory.empty() ? p.memory + "/tmp" : p.root + "/tmp";
}

// Whether the run's mounts are its own (a mount namespace of its own, where it runs as root):
// they end with it however it ends, so tests may mount there.
inline bool hasOwnMounts() { return detail::state().ownMounts; }

// Records an X server that has its socket and lock in the machine's /tmp (display number, and
// the process, started but not yet running the server), before it makes them: when the server
// ends without removing them, they are removed with the run's folder, by the run itself or by
// the next run after it was killed. Returns the record, empty when it could not be made.
inline std::string recordXServer (int display, pid_t pid)
{
    const auto folder = detail::state().root + "/" + detail::xServerRecords;
    const auto start = detail::startTimeOf (pid);
    if (start == 0 || (! detail::makeFolder (folder) && errno != EEXIST))
        return {};
    const auto record = folder + "/" + std::to_string (pid);
    return detail::writeXServerRecord (record, display, pid, start) ? record : std::string();
}

// Once the recorded server has ended: removes what it left, and the record.
inline void forgetXServer (const std::string& record)
{
    if (! record.empty() && detail::clearXServer (record))
        ::unlink (record.c_str());
}

// Whether the file lies in memory that goes with the run's last process (the tmpfs of its own
// mount namespace), so that even a flag only the superuser can clear cannot outlast the run.
inline bool goesWithTheRun (const juce::File& file)
{
    struct stat info {};
    return detail::state().ownMemory != 0 && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
        && info.st_dev == detail::state().ownMemory;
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
// nothing is left there. What is mounted below it stays, and fails the test.
inline bool remove (const juce::File& file)
{
    if (! mayChange (file, "remove", false))
        return false;
    std::vector<std::string> mounts;
    const bool removed = detail::removeTree (file.getFullPathName().toStdString(), false, &mounts);
    for (const auto& point : mounts)
        detail::state().refuse ("a test may not remove across a mount: \"" + point + "\" is mounted, and stays as it is");
    return removed;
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

// Mounts what is at source over target (both inside the private folder), read-only when asked.
// Only where the run's mounts are its own; false when it was not done.
inline bool bindMount (const juce::File& source, const juce::File& target, bool readOnly)
{
    if (! mayChange (source, "mount") || ! mayChange (target, "mount over") || ! hasOwnMounts())
        return false;
    const auto from = source.getFullPathName().toStdString(), to = target.getFullPathName().toStdString();
    if (::mount (from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    if (! readOnly || ::mount (nullptr, to.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0)
        return true;
    ::umount2 (to.c_str(), MNT_DETACH);
    return false;
}

inline bool unmount (const juce::File& target)
{
    return mayChange (target, "unmount") && ::umount2 (target.getFullPathName().toRawUTF8(), MNT_DETACH | UMOUNT_NOFOLLOW) == 0;
}

// Gives this test program a private folder, and runs the tests in a child process whose end the
// caller's process waits for, cleans up after and exits with. Returns in the child. Call it
// first in main, before anything starts a thread.
inline void enterPrivateFolder (const char* program)
{
    // Files and folders the tests make get the same bits whatever umask the run is given.
    ::umask (022);

    auto& p = detail::state();
    // Mounts made from here on are seen by this run alone, and end with its last process.
    p.ownMounts = ::unshare (CLONE_NEWNS) == 0 && ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;

    const char* given = std::getenv ("TMPDIR");
    struct stat info {};
    const std::string base = given != nullptr && given[0] == '/' && ::stat (given, &info) == 0 && S_ISDIR (info.st_mode) ? given : "/tmp";

    const auto giveUp = [program] (const std::string& why)
    {
        std::fprintf (stderr, "%s: %s\n", program, why.c_str());
        detail::removeRunFolders (program);
        std::_Exit (2);
    };

    std::string pattern = base + "/" + program + "-XXXXXX";
    if (::mkdtemp (pattern.data()) == nullptr)
        giveUp ("cannot make a private folder in " + base);
    p.root = detail::realPathOf (pattern);
    if (p.root.empty())
        ::rmdir (pattern.c_str());
    if (p.root.empty() || ::chmod (p.root.c_str(), 0700) != 0 || ! detail::markAsThisRuns (p.root))
        giveUp ("cannot make a private folder in " + base);

    // Everything the tests make, mounts and immutable files included, goes with the namespace.
    if (p.ownMounts && ::mount (program, p.root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") == 0
        && ::stat (p.root.c_str(), &info) == 0)
        p.ownMemory = info.st_dev;

    std::string inMemory = std::string ("/dev/shm/") + program + "-XXXXXX";
    if (p.ownMemory == 0 && ::stat ("/dev/shm", &info) == 0 && S_ISDIR (info.st_mode) && ::access ("/dev/shm", W_OK) == 0
        && ::mkdtemp (inMemory.data()) != nullptr)
    {
        p.memory = detail::realPathOf (inMemory);
        if (! p.memory.empty() && ::chmod (p.memory.c_str(), 0700) == 0 && detail::markAsThisRuns (p.memory)
            && detail::makeFolder (p.memory + "/tmp"))
        {
            p.kept.push_back (p.memory + "/tmp");
        }
        else
        {
            detail::removeTree (p.memory.empty() ? inMemory : p.memory, true);
            p.memory.clear();
        }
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
            giveUp ("cannot make " + folder + ": " + std::strerror (errno));
        ::setenv (variable, folder.c_str(), 1);
        p.kept.push_back (folder);
    }
    // Not the desktop's session bus (its settings service writes into the real home), and none
    // started on demand.
    ::setenv ("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + p.root + "/runtime/no-bus").c_str(), 1);
    // Without a display given, JUCE would connect to ":0.0": whatever server is there.
    if (! displayGiven())
        ::setenv ("DISPLAY", noDisplay, 1);

    detail::clearLeftovers (base, program);
    detail::clearLeftovers ("/dev/shm", program);

    // Signals that arrive before the forwarder knows the child wait for it.
    sigset_t forwarded, previous;
    sigemptyset (&forwarded);
    for (const int s : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
        sigaddset (&forwarded, s);
    ::sigprocmask (SIG_BLOCK, &forwarded, &previous);

    ::prctl (PR_SET_CHILD_SUBREAPER, 1);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();

    if (child == 0)
    {
        ::sigprocmask (SIG_SETMASK, &previous, nullptr);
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
        struct sigaction handler {};
        handler.sa_handler = detail::forward;
        sigemptyset (&handler.sa_mask);
        for (const int s : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
            ::sigaction (s, &handler, nullptr);
        ::sigprocmask (SIG_SETMASK, &previous, nullptr);

        // Waited for without reaping it, so that its id stays its own until the forwarder
        // has let go of it.
        siginfo_t ended {};
        while (::waitid (P_PID, (id_t) child, &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
        ::sigprocmask (SIG_BLOCK, &forwarded, nullptr);
        detail::testProcess = 0;
        ::sigprocmask (SIG_SETMASK, &previous, nullptr);
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
    }
    else
    {
        ::sigprocmask (SIG_SETMASK, &previous, nullptr);
        std::fprintf (stderr, "%s: cannot start the tests\n", program);
        status = 2 << 8;
    }

    detail::endDescendants();
    detail::removeRunFolders (program);

    if (WIFSIGNALED (status))
    {
        ::signal (WTERMSIG (status), SIG_DFL);
        ::raise (WTERMSIG (status));
    }
    std::_Exit (WIFEXITED (status) ? WEXITSTATUS (status) : 1);
}
} // namespace vtest
