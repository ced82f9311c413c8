#include "RegularFile.h"

#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::platform
{
namespace
{
struct Descriptor
{
    explicit Descriptor (int f) : fd (f) {}
    ~Descriptor() { if (fd >= 0) ::close (fd); }
    const int fd;

    JUCE_DECLARE_NON_COPYABLE (Descriptor)
};

// A terminal named like one of our files must not become the host's controlling terminal.
int openWithoutBlocking (const char* path)
{
    for (;;)
    {
        const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}
} // namespace

FileRead readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& data)
{
    data.reset();

    if (file == juce::File())
        return FileRead::missing;

    const auto* path = file.getFullPathName().toRawUTF8();
    struct stat info;

    // Opening some devices does something of its own (a tape rewinds, a modem hangs up): what
    // the name already shows is not a regular file is not opened at all.
    if (::stat (path, &info) == 0 && ! S_ISREG (info.st_mode))
        return FileRead::notRegular;

    const Descriptor opened (openWithoutBlocking (path));

    if (opened.fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileRead::missing : FileRead::unreadable;

    // What was opened decides: the name may have been given to something else since.
    if (::fstat (opened.fd, &info) != 0)
        return FileRead::unreadable;

    if (! S_ISREG (info.st_mode))
        return FileRead::notRegular;

    // Opened without blocking only so that a FIFO could not hold the open; some file systems
    // answer a non-blocking read of a regular file with EAGAIN, so reads block as usual.
    if (const auto flags = ::fcntl (opened.fd, F_GETFL); flags < 0 || ::fcntl (opened.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return FileRead::unreadable;

    if (info.st_size < 0 || (juce::uint64) info.st_size > (juce::uint64) maxBytes)
        return FileRead::tooLarge;

    // One byte beyond the limit tells a file that grew past it since the size was taken.
    const auto most = maxBytes < std::numeric_limits<size_t>::max() ? maxBytes + 1 : maxBytes;
    auto capacity = juce::jmin ((size_t) info.st_size + 1, most);
    juce::MemoryBlock buffer (capacity);
    size_t filled = 0;

    for (;;)
    {
        if (filled == capacity)
        {
            if (capacity == most)
                return FileRead::tooLarge;

            capacity = juce::jmin (capacity * 2, most);
            buffer.setSize (capacity);
        }

        const auto got = ::read (opened.fd, static_cast<char*> (buffer.getData()) + filled, capacity - filled);

        if (got < 0)
        {
            if (errno == EINTR)
                continue;

            return FileRead::unreadable;
        }

        if (got == 0)
            break;

        filled += (size_t) got;
    }

    buffer.setSize (filled);
    data.swapWith (buffer);
    return FileRead::read;
}
} // namespace morvane::platform
