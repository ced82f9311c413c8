#include "HostStateBlob.h"
#include "XmlText.h"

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

juce::String readText (const void* data, int size)
{
    if (data == nullptr || size < (int) headerSize + 1)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return {};

    const auto present = (size_t) size - headerSize;
    return textFromUTF8Bytes (bytes + headerSize, juce::jmin ((size_t) length, present)).value_or (juce::String());
}
} // namespace morvane::HostStateBlob
