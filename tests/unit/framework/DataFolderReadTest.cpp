// Files from outside are read only when they are regular files (after following links), without
// blocking, and up to a limit: a FIFO, a device, a socket or a file beyond the limit is refused
// at once with its reason, and never read whole.

#include <gtest/gtest.h>

#include "SpecialFiles.h"
#include "TestSupport.h"
#include "XmlText.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>

namespace
{
struct Read
{
    std::optional<juce::String> text;
    juce::String error;
};

// The read on a thread of its own, so that a read that blocks fails the test instead of hanging
// it: after the deadline a FIFO is given a writer that goes at once, which ends the read.
Read readWithin (const juce::File& file, size_t limit)
{
    auto reading = std::async (std::launch::async, [file, limit]
    {
        Read r;
        r.text = morvane::readTextFile (file, r.error, limit);
        return r;
    });

    if (reading.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the read of " << file.getFullPathName() << " is still waiting";
        const int writer = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close (writer);
    }

    return reading.get();
}
} // namespace

TEST (DataFolderRead, OnlyRegularFilesUpToTheLimitAreRead)
{
    vtest::ScopedDataHome home;
    const auto file = home.folder.getChildFile ("Settings.txt");
    const auto regular = home.folder.getChildFile ("regular.txt");
    constexpr size_t limit = 4096;
    const std::string document = "<Settings SkinName=\"Nacht\"/>";

    struct Case
    {
        const char* what;
        std::function<bool()> make;
        const char* error;          // nothing when the file is read
        size_t size = 0;            // the text's length when it is read
    };

    using vtest::FileKind;
    const auto kind = [&file] (FileKind k) { return [&file, k] { return vtest::makeFile (file, k); }; };
    const auto linkTo = [&file] (const juce::File& target)
    {
        return [&file, target] { return vtest::replaceWithLink (file, target); };
    };
    const auto sized = [&] (const juce::File& at, size_t size) { return [&, at, size] { return vtest::makeFileOfSize (at, document, size); }; };

    const Case cases[] = {
        { "FIFO", kind (FileKind::fifo), "file is not a regular file" },
        { "link to /dev/zero", kind (FileKind::zeroDevice), "file is not a regular file" },
        { "link to /dev/urandom", kind (FileKind::randomDevice), "file is not a regular file" },
        { "link to /dev/null", linkTo (juce::File ("/dev/null")), "file is not a regular file" },
        { "folder", kind (FileKind::folder), "file is not a regular file" },
        { "link to a folder", linkTo (home.folder), "file is not a regular file" },
        { "unix socket", kind (FileKind::socket), "file is not a regular file" },
        { "link to nothing", kind (FileKind::danglingLink), "file not found" },
        { "link to itself", linkTo (file), "file cannot be read" },
        { "exactly the limit", sized (file, limit), nullptr, limit },
        { "one byte over the limit", sized (file, limit + 1), "file too large" },
        { "link to a file at the limit", [&] { return sized (regular, limit)() && linkTo (regular)(); }, nullptr, limit },
        { "link to a file over the limit", [&] { return sized (regular, limit + 1)() && linkTo (regular)(); }, "file too large" },
        // Reported as empty, yet it holds more than the limit: refused once the limit is passed.
        { "link to a file longer than its reported size", linkTo (juce::File ("/proc/self/maps")), "file too large" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.make());

        const auto read = readWithin (file, limit);

        if (c.error == nullptr)
        {
            ASSERT_TRUE (read.text.has_value()) << read.error;
            EXPECT_EQ ((size_t) read.text->getNumBytesAsUTF8(), c.size);
            EXPECT_TRUE (read.text->startsWith (document));
        }
        else
        {
            EXPECT_FALSE (read.text.has_value());
            EXPECT_EQ (read.error, c.error);
        }
    }
}

TEST (DataFolderRead, TheDefaultLimitIsOneMebibyte)
{
    vtest::ScopedDataHome home;
    const auto file = home.folder.getChildFile ("Preset.vtrl");
    const std::string document = "<PluginState preset=\"Big\"/>";
    juce::String error;

    ASSERT_TRUE (vtest::makeFileOfSize (file, document, 1 << 20));
    EXPECT_TRUE (morvane::readTextFile (file, error).has_value()) << error;
    EXPECT_NE (morvane::parseXmlFile (file).element, nullptr);

    ASSERT_TRUE (vtest::makeFileOfSize (file, document, (1 << 20) + 1));
    EXPECT_FALSE (morvane::readTextFile (file, error).has_value());
    EXPECT_EQ (error, "file too large");
    EXPECT_EQ (morvane::parseXmlFile (file).error, "file too large");
}

TEST (DataFolderRead, AFileWithoutTheRightToReadItIsUnreadable)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";

    vtest::ScopedDataHome home;
    const auto file = home.folder.getChildFile ("Settings.txt");
    ASSERT_TRUE (vtest::replaceWithText (file, "<Settings/>"));
    ASSERT_TRUE (vtest::setMode (file, 0));

    const auto read = readWithin (file, 4096);
    EXPECT_FALSE (read.text.has_value());
    EXPECT_EQ (read.error, "file cannot be read");
}

TEST (DataFolderRead, WhatTheNameShowsIsNotARegularFileIsNeverOpened)
{
    vtest::ScopedDataHome home;

    for (const auto kind : { vtest::FileKind::fifo, vtest::FileKind::folder })
    {
        SCOPED_TRACE (vtest::nameOf (kind));
        const auto file = home.folder.getChildFile ("Init.vtrl");
        ASSERT_TRUE (vtest::makeFile (file, kind));

        // The system notes every opening of the watched file as it happens.
        const int watch = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE (watch, 0);
        ASSERT_GE (::inotify_add_watch (watch, file.getFullPathName().toRawUTF8(), IN_OPEN), 0);

        const auto read = readWithin (file, 4096);
        EXPECT_EQ (read.error, "file is not a regular file");

        char events[4096];
        EXPECT_EQ (::read (watch, events, sizeof (events)), -1) << "the file was opened";
        ::close (watch);
        vtest::remove (file);
    }
}
