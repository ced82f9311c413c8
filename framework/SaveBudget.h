#pragma once

#include <juce_core/juce_core.h>

namespace morvane
{
// The bytes that what a restore takes from outside may fill once the state is written as a
// preset file, so that every state that loads also saves to a file the reader accepts again.
// Written text can grow ("&" is written "&amp;", "é" as "&#233;"), so a text is measured as it
// will be written, not as it was read. A restore spends from one budget in its own order: the
// texts keep what fits, and lists and sections the product only carries keep the entries that fit.
// The texts also share what their references may cost the reader when the file is read again
// (references times written length, see maximumReferenceCost).
class SaveBudget
{
public:
    SaveBudget (size_t bytes, juce::int64 referenceCost) noexcept : left (bytes), costLeft (referenceCost) {}

    // The bytes JUCE writes for this text as an attribute value, escapes included.
    static size_t writtenLength (const juce::String& text) noexcept;

    // The whole text when its written form fits, and its references cost no more than is
    // left, else its longest start (cut between characters) that does; spends what it keeps.
    juce::String keep (const juce::String& text);

    // Spends bytes when they fit; false, spending nothing, when they do not.
    bool spend (size_t bytes) noexcept;

    size_t remaining() const noexcept { return left; }

private:
    size_t left;
    juce::int64 costLeft;
};
} // namespace morvane
