#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "DragComponent.h"

namespace morvane
{
// A rotary slider drawn from a film strip: one image holding equally sized frames, stacked
// vertically or side by side, of which the frame matching the value is shown. Until a strip is
// set it draws through the look-and-feel. A linked modulation amount is shown as a thin glowing
// ring running from the value by that share of the rotary range.
class Knob : public juce::Slider,
             public juce::Timer,
             public DragComponent,
             public juce::Slider::Listener
{
public:
    Knob();
    ~Knob() override;

    // The frames (a shared image), how many there are and how they are laid out.
    void setFilmStrip (juce::Image strip, int frameCount, bool framesStackedVertically);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void timerCallback() override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    // Draws the ring for the current value and amount into modulationImage.
    void drawModulationToImage();

    // The frame shown for the current value (skew honoured); -1 without a usable strip.
    int getCurrentFrame();

    float ringInnerProportion = 0.94f;
    float ringInset = 3.0f;
    float ringEndMargin = 0.2f;
    juce::int32 glowRadius = 2;
    bool returnToCentre = false;
    juce::GlowEffect modulationGlow;
    juce::Image modulationImage;
    bool modulationVisible = false;
    const float* modulationAmount = nullptr;
    juce::Image filmStrip;
    bool verticalStrip = true;
    juce::int32 numFrames = 0;
    bool useLookAndFeel = true;

private:
    void drawFrame (juce::Graphics&);

    // A pop-up press belongs to the parameter's menu: neither it nor its drag or release may
    // move the slider.
    bool popupPressInProgress = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace morvane
