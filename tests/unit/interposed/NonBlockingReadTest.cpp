// A regular file is read where the file system answers non-blocking reads with EAGAIN: the reader
// clears O_NONBLOCK once it knows the file is regular. The stand-in for such a file system replaces
// the C library's read() for the whole program, so this test is a program of its own.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "XmlText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace
{
std::atomic<bool> nonBlockingReadsOfRegularFilesFail { false };
} // namespace

// Every read of this program comes here first; all but the reads the flag above turns away go on
// to the system as they are.
extern "C" ssize_t read (int fd, void* buffer, size_t count)
{
    if (nonBlockingReadsOfRegularFilesFail.load())
    {
        struct stat info;
        const int flags = ::fcntl (fd, F_GETFL);

        if (flags >= 0 && (flags & O_NONBLOCK) != 0 && ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
        {
            errno = EAGAIN;
            return -1;
        }
    }

    return (ssize_t) ::syscall (SYS_read, fd, buffer, count);
}

TEST (DataFolderRead, ARegularFileIsReadWhereNonBlockingReadsWouldFail)
{
    vtest::ScopedDataHome home;
    const auto file = home.folder.getChildFile ("Settings.txt");
    ASSERT_TRUE (vtest::replaceWithText (file, "<Settings SkinName=\"Nacht\"/>"));

    nonBlockingReadsOfRegularFilesFail = true;
    juce::String error;
    const auto text = morvane::readTextFile (file, error);
    nonBlockingReadsOfRegularFilesFail = false;

    ASSERT_TRUE (text.has_value()) << error;
    EXPECT_EQ (*text, "<Settings SkinName=\"Nacht\"/>");
}
