#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace morvane
{
// The framework's palette identifiers, for juce::LookAndFeel::setColour and
// juce::Component::findColour. The framework look-and-feel sets all three; a product's
// look-and-feel changes the two palette colours.
namespace ColourIds
{
    enum
    {
        paletteColour1Id = 0xD56D,   // outlines, texts, hover glows and highlights
        paletteColour2Id = 0xD56E,   // used instead of the first by a control with "Colour2"
        modulationColourId = 0x22    // the knob's modulation ring
    };
}

// Per-control switches, kept in the component's property set (missing reads as false).
inline const juce::Identifier colour2Property { "Colour2" };
inline const juce::Identifier hideOutlineProperty { "HideOutline" };

// The control's palette colour id: the second one when its "Colour2" property is set.
inline int paletteColourIdOf (const juce::Component& component)
{
    const bool second = component.getProperties().getWithDefault (colour2Property, false);
    return second ? ColourIds::paletteColour2Id : ColourIds::paletteColour1Id;
}

// The control's palette colour, as the control finds it.
inline juce::Colour paletteColourOf (const juce::Component& component)
{
    return component.findColour (paletteColourIdOf (component));
}
} // namespace morvane
