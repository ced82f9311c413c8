/*
 * Turns a slider into a rotary knob, drawn either by the look-and-feel or from a film strip whose
 * frame is picked from the current value. A 33 ms timer watches a modulation amount owned
 * elsewhere. While that amount is not zero, a ring from the value towards value plus amount is
 * drawn into an offscreen image made in resized, and paint lays the image back with a glow. When
 * the amount returns to zero, the image is cleared once. Pop-up presses bypass the slider, and a
 * drag end can snap the value to the middle of the range.
 */
#include "Knob.h"
#include "ColourIds.h"

namespace morvane
{
Knob::Knob()
    : DragComponent (this, false, true)
{
    modulationGlow.setGlowProperties (2.0f, juce::Colours::white);

    // Going from no size to 60 by 60 calls resized, which creates the ring image.
    setBounds (getX(), getY(), 60, 60);
    setRange (0.0, 1.0, 0.01);
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRepaintsOnMouseActivity (true);

    startTimer (33);
}

Knob::~Knob()
{
    stopTimer();
}

void Knob::setFilmStrip (juce::Image strip, int frameCount, bool framesStackedVertically)
{
    filmStrip = std::move (strip);
    numFrames = frameCount;
    verticalStrip = framesStackedVertically;
    useLookAndFeel = false;
    repaint();
}

//==============================================================================
void Knob::mouseDown (const juce::MouseEvent& e)
{
    popupPressInProgress = e.mods.isPopupMenu();

    // The bound parameter still hears this press (it listens to the knob) and opens its menu.
    if (! popupPressInProgress)
        juce::Slider::mouseDown (e);
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    // Without this the slider would drag from where the last left press left it.
    if (! popupPressInProgress)
        juce::Slider::mouseDrag (e);
}

void Knob::mouseUp (const juce::MouseEvent& e)
{
    if (std::exchange (popupPressInProgress, false))
        return;

    juce::Slider::mouseUp (e);
}

//==============================================================================
int Knob::getCurrentFrame()
{
    if (! filmStrip.isValid() || numFrames <= 0)
        return -1;

    // Frames split the strip along one axis: a 64 by 640 vertical strip of 10 frames gives frames
    // of 64 by 64.
    const auto frameWidth = verticalStrip ? filmStrip.getWidth() : filmStrip.getWidth() / numFrames;
    const auto frameHeight = verticalStrip ? filmStrip.getHeight() / numFrames : filmStrip.getHeight();

    // A strip shorter than its frame count along that axis gives a zero frame size and no frame.
    if (frameWidth <= 0 || frameHeight <= 0)
        return -1;

    const auto proportion = juce::jlimit (0.0, 1.0, valueToProportionOfLength (getValue()));
    // Truncates rather than rounds: with 10 frames, proportion 0.5 gives frame 4 (9 × 0.5 = 4.5),
    // and only exactly 1 reaches frame 9.
    return (int) ((numFrames - 1) * proportion);
}

void Knob::drawFrame (juce::Graphics& g)
{
    const auto frame = getCurrentFrame();

    if (frame < 0 || getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto w = filmStrip.getWidth();
    const auto h = filmStrip.getHeight();

    if (verticalStrip)
        g.drawImage (filmStrip, 0, 0, getWidth(), getHeight(), 0, frame * h / numFrames, w, h / numFrames);
    else
        g.drawImage (filmStrip, 0, 0, getWidth(), getHeight(), frame * w / numFrames, 0, w / numFrames, h);
}

void Knob::paint (juce::Graphics& g)
{
    if (useLookAndFeel)
    {
        juce::Slider::paint (g);
    }
    else
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        drawFrame (g);
    }

    if (modulationAmount != nullptr && modulationImage.isValid())
    {
        const auto c = findColour (morvane::ColourIds::modulationColourId);
        // Read on each paint, so a change of the modulation colour shows on the next repaint.
        modulationGlow.setGlowProperties ((float) glowRadius, c.withRotatedHue (0.05f).brighter (0.1f));
        modulationGlow.applyEffect (modulationImage, g, 1.0f, 0.8f);
    }

    if (! isEnabled())
    {
        g.setColour (juce::Colour (0x80000000));
        g.fillEllipse (getLocalBounds().toFloat());
    }
}

void Knob::resized()
{
    juce::Slider::resized();

    // A control of no size gets no ring image at all.
    if (getWidth() > 0 && getHeight() > 0)
        modulationImage = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);
    else
        modulationImage = {};
}

//==============================================================================
void Knob::timerCallback()
{
    if (modulationAmount == nullptr)
        return;

    // Any non-zero amount, negative ones included, redraws the ring and repaints on every tick.
    if (*modulationAmount != 0.0f)
    {
        modulationVisible = true;
        drawModulationToImage();
        repaint();
    }
    else if (modulationVisible)
    {
        // Cleared and repainted once when the amount returns to zero; later zero ticks do nothing.
        if (modulationImage.isValid())
            modulationImage.clear (modulationImage.getBounds(), juce::Colours::transparentWhite);

        repaint();
        modulationVisible = false;
    }
}

void Knob::drawModulationToImage()
{
    if (modulationAmount == nullptr || ! modulationImage.isValid())
        return;

    const auto w = getWidth();
    const auto h = getHeight();
    modulationImage.clear ({ 0, 0, w, h }, juce::Colours::transparentWhite);

    // Leaves ringInset pixels of margin inside the smaller half-side; a knob too small for it gets
    // a cleared image and no ring.
    const auto radius = (float) juce::jmin (w / 2, h / 2) - ringInset;

    if (radius <= 0.0f)
        return;

    const auto rotary = getRotaryParameters();
    const auto a0 = rotary.startAngleRadians + ringEndMargin;
    const auto a1 = rotary.endAngleRadians - ringEndMargin;
    const auto span = a1 - a0;
    const auto valueAngle = a0 + (float) valueToProportionOfLength (getValue()) * span;
    // The end is clamped into the narrowed range, so a value at proportion 0.8 with an amount of
    // 0.5 stops at a1. jmin and jmax keep the clamp valid when the rotary range runs backwards.
    const auto endAngle = juce::jlimit (juce::jmin (a0, a1), juce::jmax (a0, a1), valueAngle + *modulationAmount * span);

    juce::Path ring;
    ring.addPieSegment ((float) w * 0.5f - radius, (float) h * 0.5f - radius, 2.0f * radius, 2.0f * radius,
                        valueAngle, endAngle, ringInnerProportion);

    juce::Graphics g (modulationImage);
    // A disabled knob draws its ring in a fixed translucent grey.
    g.setColour (isEnabled() ? findColour (morvane::ColourIds::modulationColourId) : juce::Colour (0x80808080));
    g.fillPath (ring);
}

void Knob::sliderValueChanged (juce::Slider*) {}

void Knob::sliderDragEnded (juce::Slider*)
{
    // Proportion 0.5 goes through the slider's own mapping, so this is the middle of the travel,
    // not of the values, once a skew is set.
    if (returnToCentre)
        setValue (proportionOfLengthToValue (0.5), juce::sendNotificationAsync);
}
} // namespace morvane
