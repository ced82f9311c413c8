// Files of the kinds that no reader of outside files may read as text: FIFOs, links to devices
// that never end, folders, sockets, links that lead nowhere, and regular files beyond a limit.
//
//   vtest::makeFile (folder.getChildFile ("Init.vtrl"), vtest::FileKind::fifo);
#pragma once

#include "PrivateFolder.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vtest
{
enum class FileKind
{
    fifo,           // a FIFO nobody writes to: opening it to read waits for a writer
    zeroDevice,     // a link to /dev/zero: zero bytes without end
    randomDevice,   // a link to /dev/urandom: random bytes without end
    folder,
    socket,         // a unix socket: it cannot be opened as a file
    danglingLink    // a link to a file that does not exist
};

inline const char* nameOf (FileKind kind)
{
    switch (kind)
    {
        case FileKind::fifo:          return "FIFO";
        case FileKind::zeroDevice:    return "link to /dev/zero";
        case FileKind::randomDevice:  return "link to /dev/urandom";
        case FileKind::folder:        return "folder";
        case FileKind::socket:        return "unix socket";
        case FileKind::danglingLink:  return "link to nothing";
    }
    return "?";
}

// Puts a file of this kind at the path, in place of whatever was there. False when the system
// would not make it (a socket whose name alone is longer than the system allows, for instance).
inline bool makeFile (const juce::File& at, FileKind kind)
{
    at.getParentDirectory().createDirectory();
    if (! remove (at))
        return false;
    const auto path = at.getFullPathName().toStdString();

    switch (kind)
    {
        case FileKind::fifo:          return ::mkfifo (path.c_str(), 0644) == 0;
        case FileKind::zeroDevice:    return ::symlink ("/dev/zero", path.c_str()) == 0;
        case FileKind::randomDevice:  return ::symlink ("/dev/urandom", path.c_str()) == 0;
        case FileKind::folder:        return ::mkdir (path.c_str(), 0755) == 0;
        case FileKind::danglingLink:  return ::symlink ((path + ".missing").c_str(), path.c_str()) == 0;
        case FileKind::socket:
        {
            // A socket's path is limited to about a hundred bytes, which a private folder a few
            // folders deep already passes: it is bound through the folder's descriptor instead.
            const int folder = ::open (at.getParentDirectory().getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder < 0)
                return false;
            const auto shortPath = "/proc/self/fd/" + std::to_string (folder) + "/" + at.getFileName().toStdString();

            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const int fd = shortPath.size() < sizeof (address.sun_path) ? ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
            shortPath.copy (address.sun_path, sizeof (address.sun_path) - 1);
            // The socket's file stays once the socket itself is closed.
            const bool bound = fd >= 0 && ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;

            if (fd >= 0)
                ::close (fd);
            ::close (folder);
            return bound;
        }
    }

    return false;
}

// A regular file of exactly size bytes: the text given, then spaces (outside XML markup,
// blanks after the root element change nothing of a document).
inline bool makeFileOfSize (const juce::File& at, const std::string& text, size_t size)
{
    auto bytes = text.substr (0, size);
    bytes.resize (size, ' ');
    at.getParentDirectory().createDirectory();
    return remove (at) && replaceWithData (at, bytes.data(), bytes.size());
}

// What may lie in the data folder in place of a document that the plug-in reads: endless or
// blocking files, and the readable document padded one byte past the reader's limit. Each with
// the reason the reader gives for refusing it.
struct UnreadableFile
{
    const char* what;
    const char* reason;
    std::function<bool (const juce::File&)> make;
};

inline std::vector<UnreadableFile> unreadableFiles (const std::string& readable, size_t limit)
{
    const auto kind = [] (FileKind k) { return [k] (const juce::File& f) { return makeFile (f, k); }; };
    return {
        { nameOf (FileKind::fifo), "file is not a regular file", kind (FileKind::fifo) },
        { nameOf (FileKind::zeroDevice), "file is not a regular file", kind (FileKind::zeroDevice) },
        { nameOf (FileKind::randomDevice), "file is not a regular file", kind (FileKind::randomDevice) },
        { "one byte over the limit", "file too large",
          [readable, limit] (const juce::File& f) { return makeFileOfSize (f, readable, limit + 1); } },
    };
}
} // namespace vtest
