#include "SaveBudget.h"

#include <cstring>

namespace morvane
{
namespace
{
// What JUCE's writer puts out for one character of an attribute value: the character itself when
// it is one of its plain ASCII characters, a named escape for the four markup characters, and a
// numeric reference ("&#10;", "&#26085;") for everything else.
size_t writtenLength (juce::juce_wchar c) noexcept
{
    const auto plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                    || (c < 128 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) != nullptr && c != 0);

    if (plain)   return 1;
    if (c == '&') return 5;
    if (c == '"') return 6;
    if (c == '<' || c == '>') return 4;

    return 3 + SaveBudget::decimalLength ((juce::int64) c);
}
} // namespace

size_t SaveBudget::decimalLength (juce::int64 value) noexcept
{
    // Counted on the magnitude as unsigned, which the lowest value still has.
    auto magnitude = value < 0 ? 0 - (juce::uint64) value : (juce::uint64) value;
    size_t length = value < 0 ? 2 : 1;

    for (; magnitude >= 10; magnitude /= 10)
        ++length;

    return length;
}

size_t SaveBudget::base64Length (size_t bytes) noexcept
{
    // The byte count, a '.', and one character for every six bits.
    return decimalLength ((juce::int64) bytes) + 1 + (bytes * 8 + 5) / 6;
}

size_t SaveBudget::writtenLength (const juce::String& text) noexcept
{
    size_t length = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        length += morvane::writtenLength (p.getAndAdvance());

    return length;
}

juce::String SaveBudget::keep (const juce::String& text)
{
    const auto start = text.getCharPointer();
    auto end = start;
    size_t used = 0;
    juce::int64 references = 0;

    while (! end.isEmpty())
    {
        const auto next = morvane::writtenLength (*end);
        const auto moreReferences = references + (next > 1 ? 1 : 0);

        if (used + next > left || moreReferences * (juce::int64) (used + next) > costLeft)
            break;

        used += next;
        references = moreReferences;
        ++end;
    }

    left -= used;
    costLeft -= references * (juce::int64) used;
    return end.isEmpty() ? text : juce::String (start, end);
}

bool SaveBudget::spend (size_t bytes) noexcept
{
    if (bytes > left)
        return false;

    left -= bytes;
    return true;
}

//==============================================================================
size_t SaveBudget::attributeRoom (const juce::String& tag, bool inRoot, const juce::String& name) noexcept
{
    // A line end and the indent under the first attribute (the element's own indent, its tag and
    // "<"), then ' ', the name, '=', and the two quotes.
    const auto indent = (inRoot ? 0 : 2) + tag.getNumBytesAsUTF8() + 1;
    return 2 + indent + 1 + name.getNumBytesAsUTF8() + 3;
}

size_t SaveBudget::childRoom (const juce::String& tag) noexcept
{
    // A line end, two spaces, then "<tag" and "/>".
    return 2 + 2 + 1 + tag.getNumBytesAsUTF8() + 2;
}

size_t SaveBudget::documentRoom (const juce::String& rootTag) noexcept
{
    // The root as JUCE writes it with no attributes and no children (declaration, empty line,
    // "<tag/>", line end); with children, "/>" becomes ">", a line end and "</tag>".
    juce::MemoryOutputStream empty;
    juce::XmlElement (rootTag).writeTo (empty, {});
    return empty.getDataSize() - 2 + 1 + 2 + 2 + rootTag.getNumBytesAsUTF8() + 1;
}
} // namespace morvane
