// An alert's text on its window, for the desktop's tools to read as they read its title. JUCE
// gives an alert's text to accessibility on other systems and to nothing on Linux, where the
// window would carry the title alone.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace morvane::platform
{
// The X11 property that holds the text, as UTF-8 (type UTF8_STRING).
constexpr const char* windowMessageProperty = "_MORVANE_MESSAGE";

// Puts text on the window of a component that is on the desktop, replacing what was there.
// Nothing happens without such a window or a display to reach it through.
void setWindowMessage (juce::Component& window, const juce::String& text);
} // namespace morvane::platform
