#include "FileWriter.h"

#include "Utf8Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace morvane::platform
{
static WriteFailure failureFor (int error) noexcept
{
    switch (error)
    {
        case ENOSPC: case EDQUOT: case EFBIG:   return WriteFailure::diskFull;
        case EACCES: case EPERM: case EROFS:    return WriteFailure::notWritable;
        case ENAMETOOLONG:                      return WriteFailure::nameTooLong;
        case EISDIR: case ENOTEMPTY:            return WriteFailure::folderInTheWay;
        case ENOENT: case ENOTDIR:              return WriteFailure::noFolder;
        default:                                return WriteFailure::failed;
    }
}

// Why a file that is there was not replaced, once a new file has been written beside it: the
// folder takes new files, so a refusal is the old file's own (immutable, append-only, a mount
// point, a sticky folder's file of another user).
static WriteFailure replaceFailureFor (int error) noexcept
{
    switch (error)
    {
        case EPERM: case EACCES: case EBUSY: case EROFS: case ETXTBSY:  return WriteFailure::notReplaceable;
        default:                                                        return failureFor (error);
    }
}

// Every byte of data to the descriptor, then to the disk.
static int writeAll (int fd, const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);

        if (written < 0 && errno == EINTR)
            continue;

        // A write that takes nothing would go round for ever: a full disk says so on the next.
        if (written <= 0)
            return written < 0 ? errno : ENOSPC;

        bytes += written;
        size -= (size_t) written;
    }

    return ::fsync (fd) == 0 ? 0 : errno;
}

WriteResult replaceFileSafely (const juce::File& target, const void* data, size_t size)
{
    const auto path = target.getFullPathName();

    if (! path.startsWithChar ('/'))
        return { WriteFailure::noFolder };

    // Checked before anything is written: rename would refuse it only after the whole write.
    struct stat existing;
    const bool replaces = ::lstat (path.toRawUTF8(), &existing) == 0;

    // The permission bits the new file takes over from the file it replaces (through a link, whose
    // own bits say nothing): saving over a private preset keeps it private.
    bool keepsMode = false;
    mode_t keptMode = 0;

    if (replaces)
    {
        if (S_ISDIR (existing.st_mode))
            return { WriteFailure::folderInTheWay, target };

        // The file itself, or the one a link leads to.
        struct stat followed;

        if (::stat (path.toRawUTF8(), &followed) == 0 && S_ISREG (followed.st_mode))
        {
            keepsMode = true;
            keptMode = followed.st_mode & 0777;
        }
    }
    else if (errno != ENOENT)
    {
        return { failureFor (errno) };
    }

    // A short hidden name beside the target: it fits wherever the target's name fits (the
    // target's own name with a suffix might not), is never listed as a preset, and is built
    // from the full path, as JUCE's naming would take a name starting with "~" for a home folder.
    const auto folder = target.getParentDirectory().getFullPathName();
    juce::Random random;
    juce::String temporary;
    int fd = -1;

    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt)
    {
        temporary = folder + "/.save-" + juce::String::toHexString (random.nextInt()) + ".tmp";
        // Private until it has the bits it keeps, so the new text is never readable by more.
        fd = ::open (temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keepsMode ? 0600 : 0644);

        if (fd < 0 && errno != EEXIST)
        {
            // A folder that is there but takes no new file (/proc) says it has no such file.
            const auto error = errno;
            struct stat parent;
            const bool there = ::stat (folder.toRawUTF8(), &parent) == 0 && S_ISDIR (parent.st_mode);
            return { error == ENOENT && there ? WriteFailure::notWritable : failureFor (error) };
        }
    }

    if (fd < 0)
        return { WriteFailure::failed };

    // A file system without permission bits (FAT) refuses this; the file is written all the same.
    if (keepsMode)
        (void) ::fchmod (fd, keptMode);

    auto error = writeAll (fd, data, size);

    if (::close (fd) != 0 && error == 0)
        error = errno;

    if (error != 0)
    {
        ::unlink (temporary.toRawUTF8());
        return { failureFor (error) };
    }

    if (::rename (temporary.toRawUTF8(), path.toRawUTF8()) != 0)
    {
        error = errno;
        ::unlink (temporary.toRawUTF8());
        const auto failure = replaces ? replaceFailureFor (error) : failureFor (error);
        return { failure, failure == WriteFailure::notReplaceable ? target : juce::File() };
    }

    return {};
}

WriteResult writeXmlFile (const juce::XmlElement& element, const juce::File& target)
{
    juce::MemoryOutputStream text;
    element.writeTo (text, {});
    return replaceFileSafely (target, text.getData(), text.getDataSize());
}

WriteResult writeTextFile (const juce::File& target, const juce::String& text, const char* newLine)
{
    juce::MemoryOutputStream out;
    out.setNewLineString (newLine);
    out.writeText (text, false, false, newLine);
    return replaceFileSafely (target, out.getData(), out.getDataSize());
}

WriteResult makePrivateFolder (const juce::File& folder)
{
    if (! folder.getFullPathName().startsWithChar ('/'))
        return { WriteFailure::noFolder };

    // From the folder up to the first one that is there (links to folders count as folders).
    std::vector<juce::File> missing;

    for (auto f = folder;; f = f.getParentDirectory())
    {
        struct stat info;

        if (::stat (f.getFullPathName().toRawUTF8(), &info) == 0)
        {
            if (! S_ISDIR (info.st_mode))
                return { WriteFailure::fileInTheWay, f };
            break;
        }

        // ENOTDIR: a file further up, found on the way there.
        if (errno != ENOENT && errno != ENOTDIR)
            return { failureFor (errno), f, errno };

        missing.push_back (f);

        if (f.getParentDirectory() == f)
            break;
    }

    for (auto m = missing.rbegin(); m != missing.rend(); ++m)
    {
        const auto path = m->getFullPathName();

        if (::mkdir (path.toRawUTF8(), 0700) == 0)
        {
            // The umask takes bits off the mode mkdir is given: with 0277 the folder would be
            // 0500, and nothing could be made inside it.
            if (::chmod (path.toRawUTF8(), 0700) != 0)
                return { failureFor (errno), *m, errno };
            continue;
        }

        if (errno != EEXIST)
            return { failureFor (errno), *m, errno };

        // Made meanwhile by another instance, or something that is no folder (a dangling link).
        struct stat info;

        if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
            return { WriteFailure::fileInTheWay, *m };
    }

    return {};
}

juce::String systemErrorText (int error)
{
    char buffer[256] = {};
    // GNU's strerror_r gives its text, which may not be the buffer; the XSI form fills the buffer.
   #if defined(__GLIBC__) && defined(_GNU_SOURCE)
    const char* text = ::strerror_r (error, buffer, sizeof (buffer));
   #else
    const char* text = ::strerror_r (error, buffer, sizeof (buffer)) == 0 ? buffer : nullptr;
   #endif
    // In the locale's own encoding, which may not be UTF-8.
    const auto words = text != nullptr ? textFromUTF8Bytes (text, std::strlen (text)) : std::nullopt;
    return words && words->isNotEmpty() ? *words : "error " + juce::String (error);
}

size_t longestFileName (const juce::File& folder)
{
    const auto limit = ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    return limit > 0 ? (size_t) limit : (size_t) NAME_MAX;
}
} // namespace morvane::platform
