/*
 * Draws the bubble's text in the slider's popup font, taking placement and look-and-feel from the
 * slider when built and detaching that look-and-feel when destroyed.
 */
#include "PopupDisplayComponent.h"

#include <cmath>

namespace morvane
{
PopupDisplayComponent::PopupDisplayComponent (juce::Slider& slider)
    : targetSlider (&slider),
      font (slider.getLookAndFeel().getSliderPopupFont (slider))
{
    auto& sliderLookAndFeel = slider.getLookAndFeel();
    setAlwaysOnTop (true);
    setAllowedPlacement (sliderLookAndFeel.getSliderPopupPlacement (slider));
    setLookAndFeel (&sliderLookAndFeel);
}

PopupDisplayComponent::~PopupDisplayComponent()
{
    // Detached here so this component no longer refers to the look-and-feel it shares with the
    // slider.
    setLookAndFeel (nullptr);
}

void PopupDisplayComponent::getContentSize (int& width, int& height)
{
    // The text's width is rounded up, plus 12 pixels of margin: a 40.3-pixel string gives 53.
    width = (int) std::ceil (font.getStringWidthFloat (text)) + 12;
    // The height is 1.5 font heights, truncated: a 14-pixel font gives 21.
    height = (int) (font.getHeight() * 1.5f);
}

void PopupDisplayComponent::paintContent (juce::Graphics& g, int width, int height)
{
    // Once the slider is deleted, the SafePointer reads null and the colour comes from this
    // component instead.
    const juce::Component& colourSource = targetSlider != nullptr ? static_cast<const juce::Component&> (*targetSlider)
                                                                  : *this;
    g.setFont (font);
    g.setColour (colourSource.findColour (juce::TooltipWindow::textColourId, true));
    g.drawFittedText (text, 0, 0, width, height, juce::Justification::centred, 1);
}
} // namespace morvane
