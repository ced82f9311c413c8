// Writing files and making folders, each saying why when it cannot. The reading twin is
// RegularFile.h.
#pragma once

#include <juce_core/juce_core.h>

namespace morvane::platform
{
// Why a file was not written, or a folder not made.
enum class WriteFailure
{
    none,
    noFolder,        // no folder given, or the folder does not exist
    notWritable,     // no right to write into the folder, or a read-only file system
    diskFull,        // no space left, a quota or a file-size limit reached
    nameTooLong,     // the name is longer than the file system takes
    folderInTheWay,  // a folder has the file's name
    fileInTheWay,    // a file has the name of a folder to be made (inTheWay says which)
    notReplaceable,  // the file is there and cannot be replaced (locked, or mounted read-only)
    failed           // any other failure of the system
};

struct WriteResult
{
    WriteResult() = default;
    WriteResult (WriteFailure f, const juce::File& where = {}, int error = 0) : failure (f), inTheWay (where), systemError (error) {}

    WriteFailure failure = WriteFailure::none;
    juce::File inTheWay;
    int systemError = 0;  // the system's error number, when it gave one

    explicit operator bool() const noexcept { return failure == WriteFailure::none; }
};

// Writes data to a temporary file beside the target and renames it over the target only when
// every byte reached the disk; a failed or short write leaves the old file as it was and the
// temporary file gone. A file replaced keeps its permission bits (a private preset stays
// private); a new file is 0644 less the umask. No file (the path of no folder) is never written:
// JUCE would place it at the root of the file system. A folder in the target's place is never
// replaced, empty or not.
WriteResult replaceFileSafely (const juce::File& target, const void* data, size_t size);

// The element in JUCE's standard document form (declaration, blank line, 60-column wrapping,
// two-space indents, CR LF line ends), written as above.
WriteResult writeXmlFile (const juce::XmlElement& element, const juce::File& target);

// Plain UTF-8 text with the given line ends, written as above.
WriteResult writeTextFile (const juce::File& target, const juce::String& text, const char* newLine = "\r\n");

// Makes the folder and every missing folder above it, each private to the user (exactly 0700,
// whatever the umask: a folder the umask left without its owner's write or search bit could hold
// nothing), as the XDG rules ask of folders made in the data home: presets and settings are the
// user's own. Folders already there stay as they are. A file where one of them should be is named
// in inTheWay; a folder that cannot be made is named there too, with the system's error.
WriteResult makePrivateFolder (const juce::File& folder);

// The system's words for an error number ("Permission denied").
juce::String systemErrorText (int error);

// The longest file name, in bytes, that the folder's file system takes.
size_t longestFileName (const juce::File& folder);
} // namespace morvane::platform
