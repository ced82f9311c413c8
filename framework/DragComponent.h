#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace morvane
{
// A plain holder that ties a control to itself and two flags, for products that let the user drag
// controls around. Nothing in this framework reads the fields.
struct DragComponent
{
    DragComponent (juce::Component* ownerComponent, bool first, bool second) noexcept
        : dragOwner (ownerComponent), firstFlag (first), secondFlag (second) {}

    juce::Component* dragOwner = nullptr;
    bool firstFlag = false;
    bool secondFlag = false;
};
} // namespace morvane
