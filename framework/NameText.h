// What a name shows: the checks that keep a preset from being saved under a name no one can see
// or one that breaks the lines of a list.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace morvane
{
// Whether the text shows nothing: it is empty, or every character is white space, a
// default-ignorable code point (zero-width characters, joiners, direction marks, the byte-order
// mark, variation selectors, tags, Hangul fillers...), a blank filler (U+2800 braille blank,
// U+3164 and U+FFA0 Hangul fillers) or a combining mark, which has no base of its own to show on.
bool showsNothing (const juce::String& text);

// The first C0 or C1 control character in the text (tab and line feed included), or a line or
// paragraph separator: characters that break a line or show as nothing, never part of a name.
bool isControlCharacter (juce::juce_wchar c) noexcept;
std::optional<juce::juce_wchar> firstControlCharacter (const juce::String& text);
} // namespace morvane
