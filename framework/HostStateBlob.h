#pragma once

#include <juce_core/juce_core.h>

namespace morvane::HostStateBlob
{
// The host state chunk: "VC2!", the text length L (32-bit little-endian), L bytes of one-line
// UTF-8 XML, a zero byte.
constexpr juce::uint32 magic = 0x21324356;
constexpr size_t headerSize = 8;

// Replaces dest with the blob of the element.
void write (const juce::XmlElement& element, juce::MemoryBlock& dest);

// The XML text of a blob that passes the framing checks (at least header and terminator, the
// magic, a length above 0), cut to the bytes present and to the first zero byte; empty for
// anything else, and for text that is not valid UTF-8.
juce::String readText (const void* data, int size);
} // namespace morvane::HostStateBlob
