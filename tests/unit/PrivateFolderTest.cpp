// The test program's private folder, and the one way tests remove or change paths.
#include "PresetBrowsing.h"
#include "SpecialFiles.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace
{
std::string variable (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? value : "";
}

TEST (PrivateFolder, TheHomeDataConfigCacheRuntimeAndTemporaryFoldersAreFreshPrivateFoldersOfTheProgram)
{
    const auto root = vtest::privateFolder();
    ASSERT_FALSE (root.empty());

    juce::StringArray seen;
    for (const auto* name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR" })
    {
        SCOPED_TRACE (name);
        const auto folder = variable (name);
        EXPECT_EQ (folder.rfind (root + "/", 0), 0u) << folder;
        EXPECT_TRUE (juce::File (folder).isDirectory());
        EXPECT_EQ (vtest::modeOf (juce::File (folder)), 0700);
        EXPECT_FALSE (seen.contains (folder));
        seen.add (folder);
    }

    // As JUCE and the product find them.
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName().toStdString(), variable ("HOME"));
    EXPECT_TRUE (juce::File::getSpecialLocation (juce::File::tempDirectory).isAChildOf (juce::File (root)));
    const vtest::ScopedDataHome home;
    EXPECT_TRUE (home.folder.isAChildOf (juce::File (root)));
}

TEST (PrivateFolder, PathsInsideTheFolderAreRemovedAndChanged)
{
    const vtest::ScopedDataHome home;
    const auto folder = home.folder.getChildFile ("a");
    const auto file = folder.getChildFile ("b/c.txt");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    EXPECT_TRUE (vtest::replaceWithText (file, "x"));
    EXPECT_TRUE (vtest::setMode (file, 0600));
    EXPECT_EQ (vtest::modeOf (file), 0600);
    EXPECT_TRUE (vtest::copyFile (file, folder.getChildFile ("d.txt")));
    EXPECT_TRUE (vtest::replaceWithLink (folder.getChildFile ("e"), file));

    // A mode goes to a link's end: links that lead inside, a relative one read from its own folder.
    struct Link
    {
        const char* what;
        const char* in;
        std::string to;
    };
    const Link links[] = {
        { "a full path", "f", file.getFullPathName().toStdString() },
        { "a name beside it", "b", "c.txt" },
        { "up and down from its folder", "f", "../b/c.txt" },
    };
    for (const auto& l : links)
    {
        SCOPED_TRACE (l.what);
        ASSERT_TRUE (vtest::setMode (file, 0600));
        const auto link = folder.getChildFile (l.in).getChildFile ("link");
        ASSERT_TRUE (link.getParentDirectory().createDirectory());
        ASSERT_TRUE (vtest::remove (link));
        ASSERT_EQ (::symlink (l.to.c_str(), link.getFullPathName().toRawUTF8()), 0);
        EXPECT_TRUE (vtest::setMode (link, 0640));
        EXPECT_EQ (vtest::modeOf (file), 0640);
    }

    // A folder that cannot be read is still removed whole, and so is a link without its end.
    ASSERT_TRUE (vtest::setMode (file.getParentDirectory(), 0));
    EXPECT_TRUE (vtest::remove (folder.getChildFile ("e")));
    EXPECT_TRUE (file.existsAsFile() || ::geteuid() != 0);
    ASSERT_TRUE (vtest::setMode (file.getParentDirectory(), 0700));
    EXPECT_TRUE (vtest::remove (folder));
    EXPECT_FALSE (folder.exists());
}

TEST (PrivateFolder, APathOutsideTheFolderOrOneOfItsHomeFoldersIsRefusedAndFailsTheTest)
{
    const juce::File dataHome (variable ("XDG_DATA_HOME"));
    const vtest::ScopedDataHome home;
    const auto root = juce::File (vtest::privateFolder());
    const auto inside = home.folder.getChildFile ("inside");
    ASSERT_TRUE (vtest::replaceWithText (inside, "kept"));

    // Links leading out; the ends are never touched (a folder that is not there, and /).
    const auto outward = home.folder.getChildFile ("out");
    ASSERT_TRUE (juce::File ("/").createSymbolicLink (outward, false));
    const auto nowhere = home.folder.getChildFile ("nowhere");
    ASSERT_TRUE (juce::File ("/vantrel-no-such-folder/x").createSymbolicLink (nowhere, false));

    struct Case
    {
        const char* what;
        juce::File file;
    };
    const Case cases[] = {
        { "the private folder", root },
        { "its parent", root.getParentDirectory() },
        { "the root folder", juce::File ("/") },
        { "\"~\" as JUCE reads it: HOME", home.folder.getChildFile ("~") },
        { "the home folder", juce::File (variable ("HOME")) },
        { "the data home", dataHome },
        { "the temporary folder", juce::File (variable ("TMPDIR")) },
        { "up and out", juce::File (home.folder.getFullPathName() + "/../../../x") },
        { "through a link to /", juce::File (outward.getFullPathName() + "/vantrel-no-such-folder") },
        { "a sibling whose name starts with the folder's", juce::File (root.getFullPathName() + "X/y") },
    };

    // Asked only: were the check wrong, nothing would happen to these.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_NONFATAL_FAILURE (EXPECT_FALSE (vtest::mayChange (c.file, "remove", false)), "is not inside the test program's private folder");
        EXPECT_NONFATAL_FAILURE (EXPECT_FALSE (vtest::mayChange (c.file, "change the mode of", true)), "a test may not change the mode of");
    }

    // Each operation asks, and does nothing when refused (these would change nothing anyway).
    const juce::File nowhereOutside ("/vantrel-no-such-folder/x");
    struct Operation
    {
        const char* what;
        std::function<bool()> run;
    };
    const Operation operations[] = {
        { "a test may not change the mode of", [] { return vtest::setMode (juce::File (variable ("HOME")), 0700); } },
        { "a test may not remove", [&] { return vtest::remove (juce::File (outward.getFullPathName() + "/vantrel-no-such-folder")); } },
        { "a test may not replace", [&] { return vtest::replaceWithText (nowhereOutside, "x"); } },
        { "a test may not replace", [&] { return vtest::replaceWithData (nowhereOutside, "x", 1); } },
        { "a test may not replace", [&] { return vtest::copyFile (inside, nowhereOutside); } },
        { "a test may not remove", [&] { return vtest::replaceWithLink (nowhereOutside, inside); } },
        { "a test may not mount \"/vantrel-no-such-folder", [&] { return vtest::bindMount (nowhereOutside, home.folder, true); } },
        { "a test may not mount over", [&] { return vtest::bindMount (home.folder, nowhereOutside, true); } },
    };
    for (const auto& o : operations)
    {
        SCOPED_TRACE (o.what);
        EXPECT_NONFATAL_FAILURE (EXPECT_FALSE (o.run()), o.what);
    }

    // A mode or flag goes to a link's end: refused for one that leads out.
    EXPECT_NONFATAL_FAILURE (EXPECT_FALSE (vtest::setMode (nowhere, 0700)), "leads to \"/vantrel-no-such-folder/x\"");
    EXPECT_NONFATAL_FAILURE (EXPECT_FALSE (vtest::ImmutableFile (outward).locked), "a test may not lock");
    // The link itself may go.
    EXPECT_TRUE (vtest::remove (outward));
    EXPECT_TRUE (vtest::remove (nowhere));
    EXPECT_EQ (inside.loadFileAsString(), "kept");
}

TEST (PrivateFolder, ARemovalNeverGoesIntoWhatIsMounted)
{
    const vtest::ScopedDataHome home;
    const auto elsewhere = home.folder.getChildFile ("elsewhere");
    const auto tree = home.folder.getChildFile ("tree");
    ASSERT_TRUE (tree.getChildFile ("mounted").createDirectory());
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (vtest::replaceWithText (elsewhere.getChildFile ("kept.txt"), "kept"));

    // A folder of the same file system mounted inside, as a bind mount of one from outside would be.
    vtest::ScopedMount mount (elsewhere, tree.getChildFile ("mounted"), false);
    if (! mount.mounted)
        GTEST_SKIP() << "no mount can be made here (it takes the superuser, with a mount namespace of the run's own)";

    EXPECT_NONFATAL_FAILURE (EXPECT_FALSE (vtest::remove (tree)), "is mounted, and stays as it is");
    EXPECT_EQ (elsewhere.getChildFile ("kept.txt").loadFileAsString(), "kept");
    EXPECT_EQ (tree.getChildFile ("mounted/kept.txt").loadFileAsString(), "kept");
}

TEST (PrivateFolder, ARunClearsOnlyTheMarkedFoldersOfRunsThatAreGone)
{
    const vtest::ScopedDataHome home;
    const auto base = home.folder.getFullPathName().toStdString();

    // A run's folder, marked or not, with a folder inside that nobody may write.
    const auto runFolder = [&base] (const std::string& name, bool marked)
    {
        const juce::File folder (base + "/" + name);
        EXPECT_TRUE (folder.getChildFile ("home/locked").createDirectory());
        if (marked)
        {
            EXPECT_TRUE (vtest::replaceWithText (folder.getChildFile (vtest::detail::runMark), ""));
        }
        EXPECT_TRUE (vtest::setMode (folder.getChildFile ("home/locked"), 0));
        return folder;
    };
    const auto gone = runFolder ("vtests-gone00", true);
    const auto going = runFolder ("vtests-going0", true);
    const auto unmarked = runFolder ("vtests-plain0", false);
    ASSERT_TRUE (vtest::replaceWithLink (juce::File (base + "/vtests-link00"), gone));

    const int lock = ::open (going.getChildFile (vtest::detail::runMark).getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (lock, 0);
    ASSERT_EQ (::flock (lock, LOCK_EX), 0);
    vtest::detail::clearLeftovers (base, "test");
    ::close (lock);

    EXPECT_FALSE (gone.exists());
    EXPECT_TRUE (going.getChildFile ("home/locked").isDirectory());
    EXPECT_TRUE (unmarked.getChildFile ("home/locked").isDirectory());
    EXPECT_TRUE (juce::File (base + "/vtests-link00").isSymbolicLink());
    for (const auto& folder : { going, unmarked })
        EXPECT_TRUE (vtest::setMode (folder.getChildFile ("home/locked"), 0700));
}

// Another run of this program, started in the same TMPDIR while this one lives, clears what runs
// that are gone left there as it starts: this run's folders are not among them.
TEST (PrivateFolder, ARunStartedWhileThisOneLivesLeavesItsFoldersAlone)
{
    const auto& p = vtest::detail::state();
    const auto base = p.root.substr (0, p.root.rfind ('/'));
    const auto marks = p.memory.empty() ? std::vector<std::string> { p.root } : std::vector<std::string> { p.root, p.memory };

    // Everything the other run needs is made before it is started: this process has threads.
    std::vector<std::string> environment { "TMPDIR=" + base };
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp (*variable, "TMPDIR=", 7) != 0)
            environment.emplace_back (*variable);
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back (variable.data());
    envp.push_back (nullptr);
    char program[] = "vtests", list[] = "--gtest_list_tests";
    char* const argv[] = { program, list, nullptr };
    const int quiet = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE (quiet, 0);

    const pid_t other = ::fork();
    if (other == 0)
    {
        // Where this run's folder is a tmpfs of its own mount namespace, the other run sees what
        // lies beneath, the mark among it, as a run started from outside would.
        if (vtest::hasOwnMounts() && (::unshare (CLONE_NEWNS) != 0 || ::umount2 (p.root.c_str(), MNT_DETACH) != 0))
            ::_exit (126);
        ::dup2 (quiet, 1);
        ::dup2 (quiet, 2);
        ::execve ("/proc/self/exe", argv, envp.data());
        ::_exit (127);
    }
    ::close (quiet);
    ASSERT_GT (other, 0);

    int status = -1;
    EXPECT_TRUE (vtest::waitFor ("the other run to end", [&] { return ::waitpid (other, &status, WNOHANG) == other; }, 60.0));
    if (status == -1)
    {
        ::kill (other, SIGKILL);
        ::waitpid (other, &status, 0);
    }
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status;

    for (const auto* name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR" })
        EXPECT_TRUE (juce::File (variable (name)).isDirectory()) << name;
    // Beneath a tmpfs, the mark is seen by the other run alone.
    for (const auto& folder : marks)
    {
        EXPECT_TRUE (vtest::hasOwnMounts() || juce::File (folder + "/" + vtest::detail::runMark).existsAsFile()) << folder;
    }
}

// A run clearing a killed run's folder removes the socket and lock its X server left in /tmp
// (here a folder in its place) once that server is gone, and nothing of another server's.
TEST (PrivateFolder, AKilledRunsXServerLeavesNoSocketOrLockAndNoOtherServersAreTouched)
{
    const vtest::ScopedDataHome home;
    const auto tmp = home.folder.getChildFile ("tmp");
    ASSERT_TRUE (tmp.getChildFile (".X11-unix").createDirectory());
    ASSERT_TRUE (home.folder.getChildFile ("records").createDirectory());

    // A process that is gone, and when it started.
    int gate[2];
    ASSERT_EQ (::pipe2 (gate, O_CLOEXEC), 0);
    const pid_t gone = ::fork();
    if (gone == 0)
    {
        // Until the test closes its end.
        char c = 0;
        ::close (gate[1]);
        ::_exit ((int) ::read (gate[0], &c, 1));
    }
    ::close (gate[0]);
    const auto goneStart = vtest::detail::startTimeOf (gone);
    ::close (gate[1]);
    ::waitpid (gone, nullptr, 0);
    ASSERT_NE (goneStart, 0u);
    const auto self = ::getpid();
    const auto selfStart = vtest::detail::startTimeOf (self);

    struct Case
    {
        const char* what;
        pid_t pid;                     // the server recorded,
        unsigned long long start;      // its start
        pid_t lockNames;               // the process the lock names
        bool onlyTheSuperuser = false; // the case takes the superuser
        std::function<void (const juce::File& socket, const juce::File& lock, const juce::File& record)> change = {};
        bool cleared = true;           // the socket and lock are removed
        bool socketKept = false;       // the socket stays all the same
        bool runs = false;             // the server is taken as running
    };
    const auto othersSocket = [] (const juce::File& socket, const juce::File&, const juce::File&)
    {
        ASSERT_EQ (::lchown (socket.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    };
    const auto othersLock = [] (const juce::File&, const juce::File& lock, const juce::File&)
    {
        ASSERT_EQ (::lchown (lock.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    };
    const Case cases[] = {
        { "the server recorded, gone", gone, goneStart, gone },
        { "the server recorded, still running", self, selfStart, self, false, {}, false, false, true },
        { "a process given the recorded server's id since", self, selfStart + 1, self, false, {}, false },
        { "a server that took the display over", gone, goneStart, 1, false, {}, false },
        { "a socket made before the record", gone, goneStart, gone, false,
          [] (const juce::File&, const juce::File&, const juce::File& record)
          {
              const timespec later[2] = { { std::time (nullptr) + 60, 0 }, { std::time (nullptr) + 60, 0 } };
              ASSERT_EQ (::utimensat (AT_FDCWD, record.getFullPathName().toRawUTF8(), later, 0), 0);
          },
          true, true },
        { "a file that is no socket", gone, goneStart, gone, false,
          [] (const juce::File& socket, const juce::File&, const juce::File&) { ASSERT_TRUE (vtest::makeFile (socket, vtest::FileKind::fifo)); },
          true, true },
        { "a lock that is a link", gone, goneStart, gone, false,
          [] (const juce::File&, const juce::File& lock, const juce::File&)
          {
              const auto elsewhere = lock.getSiblingFile ("elsewhere-" + lock.getFileName());
              ASSERT_TRUE (vtest::copyFile (lock, elsewhere));
              ASSERT_TRUE (vtest::replaceWithLink (lock, elsewhere));
          },
          false },
        { "another user's socket", gone, goneStart, gone, true, othersSocket, true, true },
        { "another user's lock", gone, goneStart, gone, true, othersLock, false },
    };

    int display = 10;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.onlyTheSuperuser && ::geteuid() != 0)
            continue;
        ++display;
        const auto record = home.folder.getChildFile ("records/" + juce::String (display));
        const auto socket = tmp.getChildFile (".X11-unix/X" + juce::String (display));
        const auto lock = tmp.getChildFile (".X" + juce::String (display) + "-lock");
        ASSERT_TRUE (vtest::detail::writeXServerRecord (record.getFullPathName().toStdString(), display, c.pid, c.start));
        ASSERT_TRUE (vtest::makeFile (socket, vtest::FileKind::socket));
        // As an X server writes it.
        ASSERT_TRUE (vtest::replaceWithText (lock, juce::String::formatted ("%10d\n", (int) c.lockNames)));
        if (c.change)
            c.change (socket, lock, record);

        EXPECT_EQ (vtest::detail::clearXServer (record.getFullPathName().toStdString(), tmp.getFullPathName().toStdString()), ! c.runs);
        EXPECT_EQ (socket.exists() || socket.isSymbolicLink(), ! c.cleared || c.socketKept);
        EXPECT_EQ (lock.exists() || lock.isSymbolicLink(), ! c.cleared);
    }
}

TEST (PrivateFolder, NamesJoinedWithChildNamedStayInTheFolderWhereGetChildFileLeavesIt)
{
    const vtest::ScopedDataHome home;
    for (const auto* name : { "~", "~x", "~root", "/etc" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (home.folder.getChildFile (name).isAChildOf (home.folder));
        const auto joined = presets::childNamed (home.folder, name);
        if (joined != juce::File())
        {
            EXPECT_EQ (joined.getParentDirectory(), home.folder);
        }
    }
}
} // namespace
