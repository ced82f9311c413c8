#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace morvane
{
// The hover glow of the framework controls: a radial gradient from the colour at alpha 0x66 in
// the centre to transparent white at (0.9 w, 0.8 h), over the whole control.
inline void fillHoverGlow (juce::Graphics& g, const juce::Component& control, juce::Colour colour)
{
    const auto w = control.getWidth();
    const auto h = control.getHeight();
    g.setGradientFill (juce::ColourGradient (colour.withAlpha ((juce::uint8) 0x66), (float) (w / 2), (float) (h / 2),
                                             juce::Colours::transparentWhite, 0.9f * (float) w, 0.8f * (float) h,
                                             true));
    g.fillRect (0, 0, w, h);
}
} // namespace morvane
