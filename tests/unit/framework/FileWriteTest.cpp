// The one writer of every file: a write that cannot be done says why, and leaves the folder and
// any old file as they were, with no temporary file behind.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "FileWriter.h"

#include <sys/mount.h>

#include <functional>

namespace
{
using morvane::platform::WriteFailure;

// Every name in and under the folder, hidden ones included, with each file's text.
juce::StringArray contentsOf (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        names.add (f.getRelativePathFrom (folder) + (f.existsAsFile() ? "=" + f.loadFileAsString() : juce::String()));
    names.sort (false);
    return names;
}

} // namespace

TEST (FileWrite, AWriteThatCannotBeDoneSaysWhyAndLeavesEverythingAsItWas)
{
    vtest::ScopedDataHome home;
    const auto folder = home.folder;
    const auto kept = folder.getChildFile ("Kept.txt");
    ASSERT_TRUE (vtest::replaceWithText (kept, "old"));
    ASSERT_TRUE (folder.getChildFile ("Empty.txt").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Full.txt").createDirectory());
    ASSERT_TRUE (vtest::replaceWithText (folder.getChildFile ("Full.txt/inside"), "x"));
    const auto before = contentsOf (folder);

    struct Case
    {
        const char* what;
        juce::File target;
        WriteFailure failure;
        std::function<bool()> applies = [] { return true; };
    };

    const Case cases[] = {
        { "no folder at all", juce::File(), WriteFailure::noFolder },
        { "a folder that is not there", folder.getChildFile ("Gone/New.txt"), WriteFailure::noFolder },
        { "an empty folder in the way", folder.getChildFile ("Empty.txt"), WriteFailure::folderInTheWay },
        { "a folder in the way", folder.getChildFile ("Full.txt"), WriteFailure::folderInTheWay },
        { "a name one byte too long", folder.getChildFile (juce::String::repeatedString ("n", 256)), WriteFailure::nameTooLong },
        // Folders that take no new file, whoever asks.
        { "a folder of the kernel's", juce::File ("/proc/vantrel-write-test.txt"), WriteFailure::notWritable },
        { "a folder of the system's", juce::File ("/sys/vantrel-write-test.txt"), WriteFailure::notWritable,
          [] { return juce::File ("/sys/kernel").isDirectory(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (! c.applies())
            continue;

        EXPECT_EQ (morvane::platform::writeTextFile (c.target, "new").failure, c.failure);
        EXPECT_FALSE (c.target.existsAsFile());
    }

    {
        SCOPED_TRACE ("a full disk");
        const vtest::FileSizeLimit full;
        ASSERT_TRUE (full.limited);
        EXPECT_EQ (morvane::platform::writeTextFile (kept, "a text longer than the limit").failure, WriteFailure::diskFull);
    }

    EXPECT_EQ (contentsOf (folder), before);

    // And a write that can be done replaces the old file, with nothing beside it.
    EXPECT_TRUE (morvane::platform::writeTextFile (kept, "new"));
    EXPECT_EQ (kept.loadFileAsString(), "new");
    EXPECT_EQ (contentsOf (folder).size(), before.size());
}

TEST (FileWrite, AFileThatIsThereButCannotBeReplacedIsNamedAndKeptWhileTheFolderTakesNewFiles)
{
    vtest::ScopedDataHome home;
    const auto file = home.folder.getChildFile ("Mine.vtrl");

    // Two ways a file refuses to be replaced, each undone at the end of its scope.
    struct ReadOnlyMount
    {
        explicit ReadOnlyMount (const juce::File& f) : path (f.getFullPathName().toStdString())
        {
            mounted = vtest::mayChange (f, "mount over") && ::mount (path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
            locked = mounted && ::mount (nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        }
        ~ReadOnlyMount() { if (mounted) ::umount2 (path.c_str(), MNT_DETACH); }
        std::string path;
        bool mounted = false, locked = false;
    };

    int tried = 0;

    for (const auto* what : { "immutable", "mounted read-only" })
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE (vtest::replaceWithText (file, "old"));
        const auto before = contentsOf (home.folder);
        morvane::platform::WriteResult written;

        if (std::string (what) == "immutable")
        {
            const vtest::ImmutableFile lock (file);
            if (! lock.locked)
                continue;
            written = morvane::platform::writeTextFile (file, "new");
        }
        else
        {
            const ReadOnlyMount lock (file);
            if (! lock.locked)
                continue;
            written = morvane::platform::writeTextFile (file, "new");
        }

        ++tried;
        EXPECT_EQ (written.failure, WriteFailure::notReplaceable);
        EXPECT_EQ (written.inTheWay, file);
        EXPECT_EQ (contentsOf (home.folder), before);
    }

    if (tried == 0)
        GTEST_SKIP() << "neither an immutable file nor a mount can be made here (it takes the superuser and a file system "
                        "that keeps the flag)";
}

TEST (FileWrite, FoldersAreMadePrivateAndAFileInTheirWayIsNamed)
{
    vtest::ScopedDataHome home;
    // Every missing folder is made private; the ones already there stay as they are.
    const auto top = vtest::modeOf (home.folder);
    const auto deep = home.folder.getChildFile ("a/b/c");
    EXPECT_TRUE (morvane::platform::makePrivateFolder (deep));
    for (const auto* made : { "a", "a/b", "a/b/c" })
        EXPECT_EQ (vtest::modeOf (home.folder.getChildFile (made)), 0700) << made;
    EXPECT_EQ (vtest::modeOf (home.folder), top);

    ASSERT_TRUE (vtest::setMode (home.folder.getChildFile ("a"), 0755));
    EXPECT_TRUE (morvane::platform::makePrivateFolder (home.folder.getChildFile ("a/d")));
    EXPECT_EQ (vtest::modeOf (home.folder.getChildFile ("a")), 0755);
    EXPECT_EQ (vtest::modeOf (home.folder.getChildFile ("a/d")), 0700);
    EXPECT_TRUE (morvane::platform::makePrivateFolder (deep));

    // A file where the folder, or a folder above it, should be.
    const auto file = home.folder.getChildFile ("Presets");
    ASSERT_TRUE (vtest::replaceWithText (file, "x"));
    for (const auto& wanted : { file, file.getChildFile ("Bank/Inner") })
    {
        const auto made = morvane::platform::makePrivateFolder (wanted);
        EXPECT_EQ (made.failure, WriteFailure::fileInTheWay) << wanted.getFullPathName();
        EXPECT_EQ (made.inTheWay, file);
    }
    EXPECT_EQ (file.loadFileAsString(), "x");

    EXPECT_EQ (morvane::platform::makePrivateFolder (juce::File()).failure, WriteFailure::noFolder);
}
