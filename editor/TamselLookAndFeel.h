#pragma once

#include "SarrowDefaultLookAndFeel.h"

// The delay product's look-and-feel: the framework's drawing with a light grey palette, a dark
// pop-up menu, thicker text-button frames, filled text-mode toggles and larger type.
class TamselLookAndFeel : public morvane::SarrowDefaultLookAndFeel
{
public:
    TamselLookAndFeel();
    ~TamselLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOver, bool isButtonDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isButtonDown) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

private:
    // This look-and-feel's own palette colour for the component: the second one when the
    // component's "Colour2" property is set.
    juce::Colour paletteColourFor (const juce::Component&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamselLookAndFeel)
};
