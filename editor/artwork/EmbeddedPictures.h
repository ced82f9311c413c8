#pragma once

#include <juce_graphics/juce_graphics.h>

// The panel's pictures as compiled into the program, decoded through the image cache so that
// every control showing the same picture shares one decoded image.
namespace pictures
{
// A picture by its file name under resources/images ("resource_Knob_large.png"); an invalid
// image when there is no such picture.
juce::Image named (const juce::String& fileName);

juce::Image background();
juce::Image largeKnobStrip();   // 128 frames of 109 x 109, top to bottom
juce::Image smallKnobStrip();   // 128 frames of 44 x 44, top to bottom
juce::Image faderStrip();       // 128 frames of 20 x 321, left to right

struct ButtonImages
{
    juce::Image on, off, over;
};

// "Wet", "Previous", "Next", "Save", "Init" or "Bypass".
ButtonImages button (const juce::String& name);
} // namespace pictures
