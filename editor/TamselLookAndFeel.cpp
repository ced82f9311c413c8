/*
 * Restyles the framework look-and-feel for one product. The constructor sets a light grey first
 * palette, a transparent second palette and a darker menu background. The button, text-button font
 * and toggle overrides choose each component's palette colour through paletteColourFor, while the
 * menu and combo fonts get larger sizes and the resizer gets fixed colours. Everything else is
 * drawn by the base class with these colours.
 */
#include "TamselLookAndFeel.h"

#include "ColourIds.h"
#include "HoverGlow.h"

TamselLookAndFeel::TamselLookAndFeel()
{
    setColour (morvane::ColourIds::paletteColour1Id, juce::Colours::lightgrey);
    // Controls drawn with the second palette get a transparent frame and text here.
    setColour (morvane::ColourIds::paletteColour2Id, juce::Colours::transparentBlack);
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::black.brighter (0.2f));
}

TamselLookAndFeel::~TamselLookAndFeel() = default;

juce::Colour TamselLookAndFeel::paletteColourFor (const juce::Component& component) const
{
    return findColour (morvane::paletteColourIdOf (component));
}

void TamselLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool isMouseOver, bool isButtonDown)
{
    const auto palette = paletteColourFor (button);
    const auto colour = isButtonDown ? palette.darker (0.4f) : isMouseOver ? palette.brighter (0.4f) : palette;

    g.setColour (colour);
    // The same frame as the base class's, but drawn 4 pixels thick instead of 2, in the
    // component's own palette colour.
    g.drawRoundedRectangle (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight(), 8.0f, 4.0f);
}

juce::Font TamselLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The font is 0.7 of the button height, capped at 30: a 30-pixel button gets 21.
    return plainFont (juce::jmin ((float) buttonHeight * 0.7f, 30.0f));
}

void TamselLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool)
{
    const auto onColour = button.findColour (juce::TextButton::buttonOnColourId);
    const bool hideOutline = button.getProperties().getWithDefault (morvane::hideOutlineProperty, false);
    const auto palette = paletteColourFor (button);
    const int w = button.getWidth();
    const int h = button.getHeight();

    // The font is 0.8 of the height, capped at 32: a 30-pixel toggle gets 24.
    g.setFont (plainFont (juce::jmin ((float) h * 0.8f, 32.0f)));

    if (! button.isEnabled())
        g.setOpacity (0.5f);

    juce::Colour textColour;

    // An on toggle is a rounded fill in the button-on colour, inset 2 pixels, with the toggle's
    // text colour. An off toggle shows only an optional outline, and its text is in the palette
    // colour.
    if (button.getToggleState())
    {
        g.setColour (onColour);
        g.fillRoundedRectangle (2.0f, 2.0f, (float) w - 4.0f, (float) h - 4.0f, 4.0f);
        textColour = button.findColour (juce::ToggleButton::textColourId);
    }
    else
    {
        // The glow is painted before the outline so the outline stays on top of it.
        if (isHighlighted)
            morvane::fillHoverGlow (g, button, palette);

        if (! hideOutline)
        {
            g.setColour (onColour);
            g.drawRect (juce::Rectangle<float> (2.0f, 2.0f, (float) w - 4.0f, (float) h - 4.0f), 1.0f);
        }

        textColour = palette;
    }

    g.setColour (textColour);
    g.drawFittedText (button.getButtonText(), 0, 0, w, h, juce::Justification::centred, 2);
}

juce::Font TamselLookAndFeel::getPopupMenuFont()
{
    return plainFont (34.0f);
}

juce::Font TamselLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return plainFont (20.0f);
}

void TamselLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    // The corner turns orange-red under the mouse or while dragged and is light grey otherwise;
    // this does not depend on the palette.
    drawResizerDiagonals (g, w, h, isMouseOver || isMouseDragging ? juce::Colours::orangered : juce::Colours::lightgrey);
}
