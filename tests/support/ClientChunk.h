// The bytes JUCE's VST 3 client puts around the plug-in's own state, made by hand: the VST 2 bank
// framing in front (176 bytes, its sizes big-endian at 20 and 172) and the client's private tail
// behind (a zero, the private data, its size, the magic), where it keeps the host's bypass.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vtest::client
{
constexpr size_t framingSize = 176;

inline std::string littleEndian (juce::uint64 value, int bytes)
{
    std::string out;

    for (int i = 0; i < bytes; ++i)
        out += (char) (value >> (8 * i));

    return out;
}

inline void putBigEndian (std::string& bytes, size_t offset, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + (size_t) i] = (char) (value >> (24 - 8 * i));
}

// Brings the bank record's sizes in line with the dataSize bytes that follow the framing.
inline void setBankSizes (std::string& framing, juce::uint32 dataSize)
{
    putBigEndian (framing, 20, 152 + dataSize);   // the bank record's byte size
    putBigEndian (framing, 172, dataSize);        // its chunk size
}

// The name of the client's private tree, with its terminating zero.
inline const std::string treeName ("JUCEPrivateData\0", 16);

// The tail around the private data; sizeField stands in for the size the tail claims.
inline std::string tailAround (const std::string& privateData, std::optional<juce::uint64> sizeField = {})
{
    return std::string (8, '\0') + privateData + littleEndian (sizeField.value_or (privateData.size()), 8) + "JUCEPrivateData";
}

// A tree claiming 2^31-1 properties and holding none.
inline std::string treeClaimingProperties()
{
    return treeName + "\x04" + littleEndian (0x7fffffff, 4);
}

// A tree of children with names of their own, each with no properties and no children.
inline std::string treeOfNames (size_t count)
{
    std::string out = treeName + std::string (1, '\0') + "\x04" + littleEndian (count, 4);

    for (size_t i = 0; i < count; ++i)
        out += "n" + std::to_string (i) + std::string (3, '\0');

    return out;
}

// A whole .vstpreset file laid out as the VST 3 SDK's PresetFile writes one: the header ("VST3",
// version 1, the class id as 32 ASCII characters, the list's offset), the chunks one after another,
// then the list: "List", the count, and for each chunk its id, offset and size.
inline std::string wholePresetFile (const std::vector<std::pair<std::string, std::string>>& chunks)
{
    std::string body, list;
    size_t offset = 48;

    for (const auto& [id, bytes] : chunks)
    {
        list += id + littleEndian (offset, 8) + littleEndian (bytes.size(), 8);
        body += bytes;
        offset += bytes.size();
    }

    return "VST3" + littleEndian (1, 4) + "6D766164766E7472000000000000A0B1" + littleEndian (offset, 8) + body
           + "List" + littleEndian (chunks.size(), 4) + list;
}

// A host's MetaInfo XML of exactly size bytes (at least 200), a comment making up its length.
inline std::string metaInfo (size_t size)
{
    const std::string front = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n"
                              "\t<Attr id=\"MediaType\" value=\"VstPreset\" type=\"string\" flags=\"writeProtected\"/>\n"
                              "\t<Attr id=\"Comment\" value=\"";
    const std::string back = "\" type=\"string\"/>\n</MetaInfo>\n";
    return front + std::string (size - front.size() - back.size(), 'c') + back;
}
} // namespace vtest::client
