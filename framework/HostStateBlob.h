#pragma once

#include "XmlText.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace morvane::HostStateBlob
{
// The host state chunk: "VC2!", the text length L (32-bit little-endian), L bytes of one-line
// UTF-8 XML, a zero byte.
constexpr juce::uint32 magic = 0x21324356;
constexpr size_t headerSize = 8;

// The largest chunk the product writes: its text is the state on one line, never longer than
// the same state written as a preset file, which a restore keeps within the file limit.
constexpr size_t maximumSize = headerSize + maximumTextFileBytes + 1;

// Replaces dest with the blob of the element.
void write (const juce::XmlElement& element, juce::MemoryBlock& dest);

// The XML text of a blob of at most maximumSize bytes that passes the framing checks (at least
// header and terminator, the magic, a length below 2^31), cut to the bytes present and to the
// first zero byte. Nothing, and the reason, for anything else, for text that is not valid UTF-8
// and for no text at all (a length of 0 among them); a larger blob is refused before any of its
// bytes is looked at.
std::optional<juce::String> readText (const void* data, int size, juce::String& reason);

// The state a blob holds: its text as above, parsed as parseXmlText does. No element, and the
// reason, when either refuses it.
ParsedXml read (const void* data, int size);
} // namespace morvane::HostStateBlob
