#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Draws every picture of the panel from shapes and text: the background, the knob and fader film
// strips and the button pictures. The PNGs under resources/images are this code's output; a unit
// test proves they still match it, and `vantrel-artwork` writes them again.
namespace artwork
{
constexpr int panelWidth = 1600;
constexpr int panelHeight = 665;
constexpr int stripFrames = 128;
constexpr int largeKnobSize = 109;
constexpr int smallKnobSize = 44;
constexpr int faderWidth = 20;
constexpr int faderHeight = 321;

// The knobs' rotary range, the slider's default, in radians clockwise from twelve o'clock.
constexpr float rotaryStart = 1.2f * juce::MathConstants<float>::pi;
constexpr float rotaryEnd = 2.8f * juce::MathConstants<float>::pi;

// Where each control sits on the panel, in design pixels, with the caption the panel prints for it:
// the panel places its controls here, and the background is drawn around them.
struct Place
{
    const char* caption;
    juce::Rectangle<int> bounds;
};

namespace layout
{
    extern const std::vector<Place> largeKnobs;
    extern const std::vector<Place> smallKnobs;   // left and right feedback
    extern const std::vector<Place> faders;       // threshold, release
    extern const std::vector<Place> meters;       // input, output
    extern const std::vector<Place> timeBoxes;    // left and right rate
    extern const Place presetName;
    extern const Place logoLink;
}

enum class ButtonState { on, off, over };

// An image button: its picture names ("Wet", "Save"...) and bounds.
struct ButtonArt
{
    const char* name;
    juce::Rectangle<int> bounds;
};

const std::vector<ButtonArt>& buttons();

juce::Image drawBackground();                  // 1600 x 665, RGB
juce::Image drawKnobStrip (int frameSize);     // 128 frames stacked top to bottom, ARGB
juce::Image drawFaderStrip();                  // 128 frames side by side, ARGB
juce::Image drawButton (const ButtonArt&, ButtonState);   // cut from the panel, RGB

// Pixel for pixel, size and format included; an invalid image matches nothing.
bool samePixels (const juce::Image& a, const juce::Image& b);

// One frame of a strip, as the film-strip knob picks it.
juce::Image frameOf (const juce::Image& strip, int frame, bool vertical);

struct Picture
{
    juce::String fileName;   // as under resources/images
    juce::Image image;
};

juce::String fileNameOf (const ButtonArt&, ButtonState);
std::vector<Picture> drawAllPictures();

// Every picture on one sheet: the strips laid out as grids of frames, the buttons in their
// three states, each under its file name.
juce::Image drawContactSheet (const std::vector<Picture>&);
} // namespace artwork
