// The one writer of every file: a write that cannot be done says why, and leaves the folder and
// any old file as they were, with no temporary file behind.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "XmlText.h"

#include <functional>

namespace
{
using morvane::WriteFailure;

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
    ASSERT_TRUE (kept.replaceWithText ("old"));
    ASSERT_TRUE (folder.getChildFile ("Empty.txt").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Full.txt").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Full.txt/inside").replaceWithText ("x"));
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

        EXPECT_EQ (morvane::writeTextFile (c.target, "new").failure, c.failure);
        EXPECT_FALSE (c.target.existsAsFile());
    }

    {
        SCOPED_TRACE ("a full disk");
        const vtest::FileSizeLimit full;
        ASSERT_TRUE (full.limited);
        EXPECT_EQ (morvane::writeTextFile (kept, "a text longer than the limit").failure, WriteFailure::diskFull);
    }

    EXPECT_EQ (contentsOf (folder), before);

    // And a write that can be done replaces the old file, with nothing beside it.
    EXPECT_TRUE (morvane::writeTextFile (kept, "new"));
    EXPECT_EQ (kept.loadFileAsString(), "new");
    EXPECT_EQ (contentsOf (folder).size(), before.size());
}
