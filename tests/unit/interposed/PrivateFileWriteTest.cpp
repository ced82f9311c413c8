// A private file that is replaced is never readable by others, not even while its new contents are
// being written: the temporary file that becomes it is watched from the moment it is made. The
// watch replaces the C library's open() and write() for the whole program, so this test is a
// program of its own.

#include <gtest/gtest.h>

#include "FileWriter.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// The permission bits of every file made in the watched folder, each time it was made or
// written to.
struct Watch
{
    std::atomic<bool> on { false };
    std::string folder;
    std::mutex lock;
    std::map<int, std::string> files;  // open descriptors of files made there
    std::vector<std::pair<std::string, mode_t>> seen;

    void note (int fd, const std::string& path)
    {
        struct stat info;
        if (::fstat (fd, &info) == 0)
            seen.emplace_back (path, info.st_mode & 07777);
    }
};

Watch& watch()
{
    static Watch w;
    return w;
}
} // namespace

extern "C" int open (const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
    {
        va_list arguments;
        va_start (arguments, flags);
        mode = (mode_t) va_arg (arguments, unsigned int);
        va_end (arguments);
    }

    const int fd = (int) ::syscall (SYS_openat, AT_FDCWD, path, flags, mode);
    auto& w = watch();
    if (fd >= 0 && (flags & O_CREAT) != 0 && w.on.load() && std::string (path).rfind (w.folder + "/", 0) == 0)
    {
        const std::lock_guard<std::mutex> held (w.lock);
        w.files[fd] = path;
        w.note (fd, path);
    }
    return fd;
}

extern "C" ssize_t write (int fd, const void* data, size_t size)
{
    auto& w = watch();
    if (w.on.load())
    {
        const std::lock_guard<std::mutex> held (w.lock);
        if (const auto file = w.files.find (fd); file != w.files.end())
            w.note (fd, file->second);
    }
    return (ssize_t) ::syscall (SYS_write, fd, data, size);
}

TEST (FileWrite, AReplacedPrivateFileIsNeverReadableByOthersWhileItIsWritten)
{
    vtest::ScopedDataHome home;
    const auto preset = home.folder.getChildFile ("Mine.vtrl");
    // Nothing taken off by the umask: the writer's own bits show.
    const vtest::ScopedUmask umask (0);

    for (const mode_t kept : { 0600, 0640, 0400 })
    {
        SCOPED_TRACE (juce::String::formatted ("%o", (int) kept));
        ASSERT_TRUE (vtest::replaceWithText (preset, "<PluginState preset=\"Mine\"/>"));
        ASSERT_TRUE (vtest::setMode (preset, kept));

        auto& w = watch();
        w.folder = home.folder.getFullPathName().toStdString();
        w.files.clear();
        w.seen.clear();
        w.on = true;
        const auto written = morvane::platform::writeXmlFile (juce::XmlElement ("PluginState"), preset);
        w.on = false;

        EXPECT_TRUE (written);
        ASSERT_FALSE (w.seen.empty()) << "the writer made no file in the folder that could be watched";
        for (const auto& [path, mode] : w.seen)
            EXPECT_EQ (mode & 077 & ~kept, 0u) << path << " was " << juce::String::formatted ("%o", (int) mode);
        EXPECT_EQ (vtest::modeOf (preset), (int) kept);
    }
}
