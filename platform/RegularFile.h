#pragma once

#include <juce_core/juce_core.h>

namespace morvane::platform
{
enum class FileRead
{
    read,        // data holds the whole file
    missing,     // no such file (a link that leads nowhere included)
    notRegular,  // a folder, a FIFO, a device, a socket...
    tooLarge,    // more than the limit, now or while it was read
    unreadable   // no right to read it, or the system failed to
};

// Reads the whole of a file whose bytes come from outside: only a regular file (after following
// links), and at most maxBytes of it. A name that shows something else is not opened; the file
// is opened without blocking, so a FIFO swapped in cannot hold the caller, and the kind and size
// are taken from what was opened, not from the name, so a file swapped in between counts as
// itself. A larger file is refused without being read whole. data is left empty unless the
// outcome is read.
FileRead readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& data);
} // namespace morvane::platform
