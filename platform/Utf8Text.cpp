/*
 * Decodes each multi-byte sequence to its code point to check strict UTF-8, then builds a JUCE
 * string only from bytes that pass, cut at the first zero byte.
 */
#include "Utf8Text.h"

#include <cstring>

namespace morvane::platform
{
bool isValidUTF8 (const void* data, size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    size_t i = 0;

    while (i < numBytes)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        juce::uint32 value = 0, smallest = 0;

        // The lead byte's high bits give the count of continuation bytes and its payload bits;
        // 0xc3 gives one extra and starts value at 3.
        if ((lead & 0xe0) == 0xc0)       { extra = 1; value = lead & 0x1fu; smallest = 0x80; }
        else if ((lead & 0xf0) == 0xe0)  { extra = 2; value = lead & 0x0fu; smallest = 0x800; }
        else if ((lead & 0xf8) == 0xf0)  { extra = 3; value = lead & 0x07u; smallest = 0x10000; }
        else                             return false;   // a continuation byte, or 0xf8..0xff

        // The bytes left count the lead itself, so a two-byte lead as the last byte (one left, one
        // extra) fails.
        if (numBytes - i <= extra)
            return false;   // cut by the end

        for (size_t k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + k];

            if ((next & 0xc0) != 0x80)
                return false;

            value = (value << 6) | (next & 0x3fu);
        }

        // Overlong forms decode below their smallest: 0xc0 0x80 decodes to 0, under 0x80.
        if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}

std::optional<juce::String> textFromUTF8Bytes (const void* data, size_t len)
{
    // No bytes give an empty string, not nothing.
    if (data == nullptr || len == 0)
        return juce::String();

    const auto* start = static_cast<const char*> (data);
    const auto* zero = static_cast<const char*> (std::memchr (start, 0, len));
    // Bytes after the first zero are neither checked nor copied.
    const auto* end = zero != nullptr ? zero : start + len;

    if (! isValidUTF8 (start, (size_t) (end - start)))
        return std::nullopt;

    // Copied byte for byte: JUCE only re-encodes when the two ends are given.
    return juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (end));
}
} // namespace morvane::platform
