// The one writer of every file: a write that cannot be done says why, and leaves the folder and
// any old file as they were, with no temporary file behind.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "FileWriter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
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

// The permission bits of the entry itself (a link is not followed).
int ownModeOf (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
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
            const vtest::ScopedMount lock (file, file, true);
            if (! lock.mounted)
                continue;
            written = morvane::platform::writeTextFile (file, "new");
        }

        ++tried;
        EXPECT_EQ (written.failure, WriteFailure::notReplaceable);
        EXPECT_EQ (written.inTheWay, file);
        EXPECT_EQ (contentsOf (home.folder), before);
    }

    if (tried == 0)
        GTEST_SKIP() << "neither an immutable file nor a mount can be made here (it takes the superuser, with a mount "
                        "namespace of the run's own)";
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

TEST (FileWrite, FoldersAreMadeExactlyPrivateWhateverTheUmask)
{
    vtest::ScopedDataHome home;

    // 0277 would leave the owner without the right to write, 0777 without any right at all.
    for (const mode_t mask : { 0022, 0077, 0277, 0777 })
    {
        SCOPED_TRACE (mask);
        const auto top = home.folder.getChildFile ("umask-" + juce::String (mask));
        {
            const vtest::ScopedUmask umask (mask);
            EXPECT_TRUE (morvane::platform::makePrivateFolder (top.getChildFile ("Vantrel/Presets")));
        }
        for (const auto& made : { top, top.getChildFile ("Vantrel"), top.getChildFile ("Vantrel/Presets") })
            EXPECT_EQ (vtest::modeOf (made), 0700) << made.getFullPathName();
    }
}

TEST (FileWrite, AFolderThatCannotBeMadeIsNamedWithTheSystemsReason)
{
    // The kernel's folder takes no new folder, whoever asks: the first folder that cannot be made
    // is named, with the error the system gave.
    const auto made = morvane::platform::makePrivateFolder (juce::File ("/proc/vantrel-write-test/Presets"));
    EXPECT_FALSE (made);
    EXPECT_EQ (made.inTheWay, juce::File ("/proc/vantrel-write-test"));
    ASSERT_NE (made.systemError, 0);
    EXPECT_EQ (morvane::platform::systemErrorText (made.systemError), juce::String (std::strerror (made.systemError)));
    EXPECT_FALSE (juce::File ("/proc/vantrel-write-test").exists());

    EXPECT_EQ (morvane::platform::systemErrorText (EACCES), "Permission denied");
}

TEST (FileWrite, AFileReplacedKeepsItsPermissionsAndANewFileHasTheUsualOnes)
{
    vtest::ScopedDataHome home;
    using Writer = std::function<morvane::platform::WriteResult (const juce::File&)>;
    const std::pair<const char*, Writer> writers[] = {
        { "text", [] (const juce::File& f) { return morvane::platform::writeTextFile (f, "new"); } },
        { "document", [] (const juce::File& f) { return morvane::platform::writeXmlFile (juce::XmlElement ("Settings"), f); } },
    };

    for (const auto& [what, write] : writers)
    {
        for (const mode_t mask : { 0022, 0277 })
        {
            SCOPED_TRACE (juce::String (what) + ", umask " + juce::String::formatted ("%o", (int) mask));
            // Made before the umask is: under 0277 it would take no file of an ordinary user's.
            const auto folder = home.folder.getChildFile (juce::String (what) + "-" + juce::String (mask));
            ASSERT_TRUE (folder.createDirectory());
            const vtest::ScopedUmask umask (mask);

            for (const int mode : { 0600, 0640, 0644, 0400, 0755, 0 })
            {
                SCOPED_TRACE (juce::String::formatted ("%o", mode));
                const auto file = folder.getChildFile ("Mine-" + juce::String::formatted ("%o", mode) + ".vtrl");
                ASSERT_TRUE (vtest::replaceWithText (file, "old"));
                ASSERT_TRUE (vtest::setMode (file, (mode_t) mode));

                EXPECT_TRUE (write (file));
                EXPECT_EQ (ownModeOf (file), mode);
                EXPECT_NE (file.loadFileAsString(), "old");
            }

            // Through a link: the link gives way to the file, which takes its target's bits.
            const auto target = folder.getChildFile ("Target.vtrl");
            const auto link = folder.getChildFile ("Link.vtrl");
            ASSERT_TRUE (vtest::replaceWithText (target, "old"));
            ASSERT_TRUE (vtest::setMode (target, 0600));
            ASSERT_TRUE (vtest::replaceWithLink (link, target));
            EXPECT_TRUE (write (link));
            EXPECT_FALSE (link.isSymbolicLink());
            EXPECT_EQ (ownModeOf (link), 0600);

            // A new file: 0644 less the umask, as before.
            const auto fresh = folder.getChildFile ("Fresh.vtrl");
            EXPECT_TRUE (write (fresh));
            EXPECT_EQ (ownModeOf (fresh), 0644 & ~(int) mask);
            EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".save-*").size(), 0);
        }
    }
}
