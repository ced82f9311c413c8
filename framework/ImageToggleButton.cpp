/*
 * Shows a toggle either as one of three images, chosen from the toggle, hover and press state, or
 * in text mode through the base button's own painting beneath a hover glow. It listens to its own
 * clicks to switch the text between On and Off when showStateText is set. It tracks presses itself
 * so the hover image gives way while the button is held.
 */
#include "ImageToggleButton.h"
#include "ColourIds.h"
#include "HoverGlow.h"

namespace morvane
{
ImageToggleButton::ImageToggleButton()
    : DragComponent (this, true, false)
{
    setRepaintsOnMouseActivity (true);
    addListener (this);
    setButtonText ("Off");
}

ImageToggleButton::~ImageToggleButton()
{
    removeListener (this);
}

void ImageToggleButton::setImages (juce::Image on, juce::Image off, juce::Image over)
{
    onImage = std::move (on);
    offImage = std::move (off);
    overImage = std::move (over);
    textMode = false;
    repaint();
}

//==============================================================================
// In place of the base button's own hover handling: only a repaint.
void ImageToggleButton::mouseEnter (const juce::MouseEvent&)
{
    pointerOver = true;
    repaint();
}

void ImageToggleButton::mouseExit (const juce::MouseEvent&)
{
    pointerOver = false;
    repaint();
}

void ImageToggleButton::mouseDown (const juce::MouseEvent& e)
{
    popupPressInProgress = e.mods.isPopupMenu();

    if (popupPressInProgress)
        return;

    juce::Button::mouseDown (e);
    isPressed = true;
    repaint();
}

void ImageToggleButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! popupPressInProgress)
        juce::Button::mouseDrag (e);
}

void ImageToggleButton::mouseUp (const juce::MouseEvent& e)
{
    // Clears the flag while testing it, so a swallowed pop-up press ends here and the next press
    // starts fresh.
    if (std::exchange (popupPressInProgress, false))
        return;

    juce::Button::mouseUp (e);
    isPressed = false;
    repaint();
}

void ImageToggleButton::buttonClicked (juce::Button*)
{
    if (showStateText)
        setButtonText (getToggleState() ? "On" : "Off");
}

//==============================================================================
const juce::Image& ImageToggleButton::getImageToShow() const
{
    static const juce::Image none;

    if (textMode)
        return none;

    if (getToggleState())
        return onImage;

    // While pressed, or when no hover image was set, this falls back to offImage.
    if (pointerOver && ! isPressed && overImage.isValid())
        return overImage;

    return offImage;
}

void ImageToggleButton::paint (juce::Graphics& g)
{
    if (textMode)
    {
        if (pointerOver)
            fillHoverGlow (g, *this, paletteColourOf (*this));

        juce::Button::paint (g);
        return;
    }

    const auto& image = getImageToShow();

    // Invalid images and zero sizes draw nothing; otherwise the whole image is stretched over the
    // button.
    if (image.isValid() && getWidth() > 0 && getHeight() > 0)
        g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, 0, image.getWidth(), image.getHeight());
}
} // namespace morvane
