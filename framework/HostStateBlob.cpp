#include "HostStateBlob.h"

// The patched VST 3 client refuses a stream larger than the product can write; the build gives it
// the figure for the plug-in's own part, which must be this blob's cap.
static_assert (VANTREL_MAXIMUM_HOST_STATE_SIZE == morvane::HostStateBlob::maximumSize,
               "the build's VANTREL_MAXIMUM_HOST_STATE_SIZE must be HostStateBlob::maximumSize");

namespace morvane::HostStateBlob
{
void write (const juce::XmlElement& element, juce::MemoryBlock& dest)
{
    {
        juce::MemoryOutputStream out (dest, false);
        out.writeInt ((int) magic);
        out.writeInt (0);
        element.writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }

    const auto textLength = (juce::uint32) (dest.getSize() - headerSize - 1);
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (textLength);
    dest.copyFrom (&littleEndian, 4, 4);
}

std::optional<juce::String> readText (const void* data, int size, juce::String& reason)
{
    if (size > 0 && (size_t) size > maximumSize)
    {
        reason = "host state larger than " + juce::String ((juce::int64) maximumSize) + " bytes";
        return std::nullopt;
    }

    const auto* bytes = static_cast<const juce::uint8*> (data);

    // A length with its top bit set is none the product writes. A length of zero is refused with
    // every other state that holds no text, below.
    if (data == nullptr || size < (int) headerSize + 1 || juce::ByteOrder::littleEndianInt (bytes) != magic
         || (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4) < 0)
    {
        reason = "host state not framed as the product writes it";
        return std::nullopt;
    }

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    auto text = textFromUTF8Bytes (bytes + headerSize, juce::jmin (length, (size_t) size - headerSize));

    if (! text)
        reason = "text is not valid UTF-8";
    else if (text->isEmpty())
        reason = "host state holds no text";
    else
        return text;

    return std::nullopt;
}

ParsedXml read (const void* data, int size)
{
    juce::String reason;

    if (const auto text = readText (data, size, reason))
        return parseXmlText (*text);

    return { nullptr, reason };
}
} // namespace morvane::HostStateBlob
