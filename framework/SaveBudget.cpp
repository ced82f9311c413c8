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

    size_t digits = 1;

    for (auto v = (juce::uint32) c; v >= 10; v /= 10)
        ++digits;

    return 3 + digits;
}
} // namespace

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
} // namespace morvane
