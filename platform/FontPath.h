// JUCE's list of fonts scans the folders that the fontconfig file names, "~/.fonts" among them,
// through JUCE's own home lookup, and so never ends where that lookup does not (HOME="~", see
// juceFindsHomeFolder in DataFolder.h): the first text drawn would overflow the stack. JUCE takes
// the folders from JUCE_FONT_PATH in place of the fontconfig file's when it is set.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace morvane::platform
{
// The folders JUCE is to scan in place of the fontconfig file's, joined as JUCE_FONT_PATH takes
// them: the system's font folders and the user's own (found as for the data home). None wherever
// JUCE's home lookup ends.
std::optional<juce::String> fontFoldersInPlaceOfFontconfigs();

// Sets JUCE_FONT_PATH to those folders when there are any and it is not set already. Called on
// the message thread before anything draws text; changes nothing in any other environment.
void keepJuceFontsFromHomeLookup();
} // namespace morvane::platform
