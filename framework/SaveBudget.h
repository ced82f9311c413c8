#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace morvane
{
// The bytes that what a restore takes from outside may fill once the state is written as a
// preset file, so that every state that loads also saves to a file the reader accepts again.
// Written text can grow ("&" is written "&amp;", "é" as "&#233;"), so a text is measured as it
// will be written, not as it was read. A restore spends from one budget in its own order: the
// texts keep what fits, and lists and sections the product only carries keep the entries that fit.
// The texts also share what their references may cost the reader when the file is read again
// (references times written length, see maximumReferenceCost).
//
// What a restore does not take from outside (names, tags, numbers, the file's layout) has its room
// set aside before the budget starts: the room* functions give the most each part can take.
class SaveBudget
{
public:
    SaveBudget (size_t bytes, juce::int64 referenceCost) noexcept : left (bytes), costLeft (referenceCost) {}

    // The bytes JUCE writes for this text as an attribute value, escapes included.
    static size_t writtenLength (const juce::String& text) noexcept;

    // The bytes of a whole number's decimal text, its '-' included.
    static size_t decimalLength (juce::int64 value) noexcept;

    // The bytes of JUCE's base-64 text ("<bytes>.<characters>") of so many bytes.
    static size_t base64Length (size_t bytes) noexcept;

    // The whole text when its written form fits, and its references cost no more than is
    // left, else its longest start (cut between characters) that does; spends what it keeps.
    juce::String keep (const juce::String& text);

    // Spends bytes when they fit; false, spending nothing, when they do not. Whatever the caller
    // keeps must have been spent for: otherwise what follows gets room that is not there.
    [[nodiscard]] bool spend (size_t bytes) noexcept;

    // How many leading entries, up to count, fit one after another when entry i is written in
    // cost (i) bytes: spends theirs and gives their number. For entries a restore leaves as they
    // were, which are saved with what it keeps.
    template <typename Cost>
    size_t spendLeading (size_t count, Cost&& cost)
    {
        size_t kept = 0;

        while (kept < count && spend (cost (kept)))
            ++kept;

        return kept;
    }

    // The most entries, up to count, that fit when n of them are written in cost (n) bytes (never
    // fewer for more entries): spends cost (n) and gives n. Nothing, spending nothing, when not
    // even cost (0) fits.
    template <typename Cost>
    [[nodiscard]] std::optional<size_t> spendLargest (size_t count, Cost&& cost)
    {
        if (cost ((size_t) 0) > left)
            return std::nullopt;

        // cost (low) fits; the largest n that fits lies in low..high.
        size_t low = 0, high = count;

        while (low < high)
        {
            const auto middle = low + (high - low + 1) / 2;

            if (cost (middle) <= left)
                low = middle;
            else
                high = middle - 1;
        }

        left -= cost (low);
        return low;
    }

    size_t remaining() const noexcept { return left; }

    //==============================================================================
    // The longest texts of numbers that the state writes: an int ("-2147483648"); a double by
    // JUCE's serialiseDouble, 15 decimals in scientific form or at most 20 in fixed form
    // ("-4.940656458412465e-324", "-0.00001234567890123457"); a float by JUCE's default
    // six significant digits ("-1.17549e-38").
    static constexpr size_t longestIntText = 11;
    static constexpr size_t longestDoubleText = 23;
    static constexpr size_t longestFloatText = 12;

    // The most the file's layout and names take for one attribute of an element (of this tag, as
    // deep as the root or one level in) besides its value: JUCE starts an attribute on a new line,
    // indented under the first, once the line has passed 60 columns.
    static size_t attributeRoom (const juce::String& tag, bool inRoot, const juce::String& name) noexcept;
    // The most a child of the root with no children of its own takes besides its attributes.
    static size_t childRoom (const juce::String& tag) noexcept;
    // The declaration, the root's start and end tags and the line ends around them.
    static size_t documentRoom (const juce::String& rootTag) noexcept;

private:
    size_t left;
    juce::int64 costLeft;
};
} // namespace morvane
