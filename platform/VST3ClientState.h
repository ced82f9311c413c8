// What JUCE's VST 3 client, as this product patches it (juce-patches/), asks of the plug-in: a way
// to refuse a state, and the sizes of the framing it reads around the plug-in's own part. The
// client and the processor both include this; it depends on nothing.
#pragma once

#include <cstddef>

namespace morvane::platform
{
// A processor whose restores are all or nothing. The client hands it its part of a host state
// before anything else changes, and applies the host's bypass (kept in the client's own tail)
// only once the part is taken; a part refused makes the host's setState fail.
class CheckedStateRestore
{
public:
    virtual ~CheckedStateRestore() = default;

    // Takes the state the bytes hold and returns true, or returns false having changed nothing.
    virtual bool restoreState (const void* data, int sizeInBytes) = 0;
};

// The bytes the client may find around the plug-in's part, at their largest.
namespace clientframing
{
// In front: the "VstW" header and the VST 2 bank record.
constexpr size_t vst2Framing = 16 + 160;
// The client's private data, where it keeps the host's bypass (29 bytes as it writes them), is
// read up to this size.
constexpr size_t maximumPrivateData = 64;
// Behind: the tail's opening zero, the private data, its size and the magic "JUCEPrivateData".
constexpr size_t maximumTail = 8 + maximumPrivateData + 8 + 15;
// The largest chunk the client reads for a plug-in part of at most pluginPart bytes: the part in
// the VST 2 framing, with the tail. A stream holding a chunk is refused past this before it is
// read whole.
constexpr size_t maximumChunkSize (size_t pluginPart)
{
    return pluginPart + vst2Framing + maximumTail;
}

// A host may hand over a whole .vstpreset file: its header, the component's chunk, the
// controller's state and the host's information (MetaInfo XML), and a list of their entries. The
// client reads only the header, the list and the component's chunk when the stream can tell its
// size and seek; when it cannot, the file is read whole. Either way a file is refused past the
// largest chunk with the header, a list of three entries and this allowance for the other chunks.
constexpr size_t presetFileEntries = 3;
constexpr size_t presetFileFraming = 48 + 8 + 20 * presetFileEntries;
constexpr size_t presetFileAllowance = 256 * 1024;

constexpr size_t maximumPresetFileSize (size_t pluginPart)
{
    return maximumChunkSize (pluginPart) + presetFileFraming + presetFileAllowance;
}
} // namespace clientframing
} // namespace morvane::platform
