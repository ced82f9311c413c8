/*
 * Tests the film-strip Knob. It checks which frame is chosen from the skewed value, that the frame
 * is stretched over the bounds, the disabled cover, the fallbacks when the strip is unusable, that
 * right-button gestures never reach the host, and the modulation ring drawn by timerCallback. The
 * strips are synthetic: 128 frames of 8×8 pixels, each a solid colour of its own, so one pixel
 * identifies the frame. RecordingLookAndFeel counts calls to the look-and-feel's rotary drawing
 * instead of drawing.
 */
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "Knob.h"

using namespace morvane;

namespace
{
constexpr int frames = 128;
constexpr int frameSize = 8;

// Every frame a solid colour of its own.
juce::Colour frameColour (int frame)
{
    // Red is 2·frame, green is 255 − 2·frame, and blue is 37·frame mod 256. Red alone differs for
    // every frame from 0 to 127.
    return juce::Colour::fromRGB ((juce::uint8) (frame * 2), (juce::uint8) (255 - frame * 2), (juce::uint8) ((frame * 37) % 256));
}

juce::Image makeStrip (bool vertical, int count = frames)
{
    // A vertical strip is 8×1024 pixels; a horizontal strip is 1024×8.
    juce::Image strip (juce::Image::ARGB, vertical ? frameSize : frameSize * count, vertical ? frameSize * count : frameSize, true);
    juce::Graphics g (strip);

    for (int i = 0; i < count; ++i)
    {
        g.setColour (frameColour (i));
        g.fillRect (vertical ? 0 : i * frameSize, vertical ? i * frameSize : 0, frameSize, frameSize);
    }

    return strip;
}

// Records whether the look-and-feel was asked to draw the knob.
struct RecordingLookAndFeel : vtest::PaletteLookAndFeel
{
    void drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override { ++rotaryDrawings; }
    int rotaryDrawings = 0;
};
} // namespace

TEST (ControlsKnob, ShowsTheFrameOfItsSkewedProportionStretchedOverItsBounds)
{
    struct Case
    {
        const char* what;
        double skew;
        bool vertical;
        double value;
        int expectedFrame;
    };

    // The expected frames match the skewed proportion × 127, rounded down. At 0.5, 63.5 becomes
    // 63. With skew 3, 0.5 maps to 0.125, so 15.875 becomes 15. With skew 0.5, 0.25 maps to 0.5,
    // giving 63.
    const Case cases[] = {
        { "minimum", 1.0, true, 0.0, 0 },
        { "maximum", 1.0, true, 1.0, 127 },
        { "middle", 1.0, true, 0.5, 63 },
        { "skew 0.5: a quarter of the range is half the travel", 0.5, true, 0.25, 63 },
        { "skew 3: half the range is an eighth of the travel", 3.0, true, 0.5, 15 },
        { "horizontal strip", 1.0, false, 0.5, 63 },
        { "horizontal strip at the maximum", 1.0, false, 1.0, 127 },
    };

    vtest::PaletteLookAndFeel lookAndFeel;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Knob knob;
        knob.setLookAndFeel (&lookAndFeel);
        // 24×24 stretches each 8×8 frame three times.
        knob.setSize (24, 24);
        // An interval of 0 makes the range continuous, so values are not snapped.
        knob.setRange (0.0, 1.0, 0.0);
        knob.setSkewFactor (c.skew);
        knob.setFilmStrip (makeStrip (c.vertical), frames, c.vertical);
        knob.setValue (c.value, juce::dontSendNotification);

        EXPECT_EQ (knob.getCurrentFrame(), c.expectedFrame);

        const auto image = vtest::snapshot (knob);
        // The centre and both near-corners show the frame colour, which proves the frame covers
        // the whole bounds.
        for (const auto point : { juce::Point<int> (12, 12), juce::Point<int> (1, 1), juce::Point<int> (22, 22) })
            EXPECT_TRUE (vtest::near (image.getPixelAt (point.x, point.y), frameColour (c.expectedFrame)))
                << point.toString() << " " << image.getPixelAt (point.x, point.y).toDisplayString (true);

        knob.setLookAndFeel (nullptr);
    }
}

TEST (ControlsKnob, DisabledShowsItsFrameUnderAHalfBlackEllipse)
{
    vtest::PaletteLookAndFeel lookAndFeel;
    juce::Component parent;
    parent.setLookAndFeel (&lookAndFeel);
    Knob knob;
    parent.addAndMakeVisible (knob);
    knob.setSize (24, 24);
    knob.setFilmStrip (makeStrip (true), frames, true);
    knob.setValue (1.0, juce::dontSendNotification);

    for (const bool disableParent : { true, false })
    {
        SCOPED_TRACE (disableParent ? "parent disabled" : "knob disabled");
        // The first pass disables only the parent; the second disables only the knob.
        parent.setEnabled (! disableParent);
        knob.setEnabled (disableParent);

        const auto image = vtest::snapshot (knob);
        const auto frame = frameColour (127);
        // The centre is the frame colour blended with black by 0x80/255, about half. The tolerance
        // of 3 allows for rounding.
        EXPECT_TRUE (vtest::near (image.getPixelAt (12, 12), frame.interpolatedWith (juce::Colours::black, 0x80 / 255.0f), 3))
            << image.getPixelAt (12, 12).toDisplayString (true);
        // The corner lies outside the ellipse.
        EXPECT_TRUE (vtest::near (image.getPixelAt (0, 0), frame));
    }

    parent.setLookAndFeel (nullptr);
}

TEST (ControlsKnob, WithoutAUsableStripDrawsThroughTheLookAndFeelOrNothing)
{
    RecordingLookAndFeel lookAndFeel;

    {
        // With no strip at all, the knob draws through the look-and-feel once.
        Knob knob;
        knob.setLookAndFeel (&lookAndFeel);
        vtest::snapshot (knob);
        EXPECT_EQ (lookAndFeel.rotaryDrawings, 1);
        knob.setLookAndFeel (nullptr);
    }

    struct Case
    {
        const char* what;
        juce::Image strip;
        int frameCount;
        int width, height;
    };

    // "Fewer pixels than frames" rescales the strip to 8×4 pixels for 128 frames.
    const Case cases[] = {
        { "empty image", juce::Image(), frames, 24, 24 },
        { "no frames", makeStrip (true), 0, 24, 24 },
        { "fewer pixels than frames", makeStrip (true, 1).rescaled (frameSize, 4), frames, 24, 24 },
        { "no size", makeStrip (true), frames, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Knob knob;
        knob.setLookAndFeel (&lookAndFeel);
        knob.setFilmStrip (c.strip, c.frameCount, true);
        knob.setSize (c.width, c.height);
        knob.setValue (0.5, juce::dontSendNotification);

        // A zero-size knob cannot be snapshotted, so it is painted straight onto a 4×4 canvas
        // instead.
        if (c.width > 0)
        {
            EXPECT_EQ (knob.getCurrentFrame(), -1);
            EXPECT_TRUE (vtest::isTransparent (vtest::snapshot (knob)));
        }
        else
        {
            EXPECT_FALSE (knob.modulationImage.isValid());
            juce::Image canvas (juce::Image::ARGB, 4, 4, true);
            juce::Graphics g (canvas);
            knob.paint (g);
            EXPECT_TRUE (vtest::isTransparent (canvas));
        }

        knob.setLookAndFeel (nullptr);
    }

    // Still 1 after all cases: setting an unusable strip gives no frame and no look-and-feel
    // drawing.
    EXPECT_EQ (lookAndFeel.rotaryDrawings, 1);
}

TEST (ControlsKnob, PopupPressDragAndReleaseNeverMoveItNorTouchTheHost)
{
    vtest::ControlsState s;
    auto& level = s.parameter ("dmix");
    level.setValue (0.5f);
    Knob knob;
    knob.setSize (60, 60);
    s.state().bind ("dmix", &knob, true);
    vtest::HostRecorder host (level);

    // A left drag first, so the slider holds a drag start of its own: one gesture around it.
    knob.mouseDown (vtest::mouseEvent (knob, { 30, 30 }, juce::ModifierKeys::leftButtonModifier, 1, { 30, 30 }));
    knob.mouseDrag (vtest::mouseEvent (knob, { 30, 20 }, juce::ModifierKeys::leftButtonModifier, 1, { 30, 30 }));
    knob.mouseUp (vtest::mouseEvent (knob, { 30, 20 }, {}, 1, { 30, 30 }));
    const auto afterLeftDrag = knob.getValue();
    ASSERT_GT (afterLeftDrag, level.range.convertFrom0to1 (0.5f));
    // take() empties the recorder, so the right-button checks start from nothing.
    const auto leftDrag = host.take();
    ASSERT_FALSE (leftDrag.empty());
    EXPECT_EQ (leftDrag.front(), "begin");
    EXPECT_EQ (leftDrag.back(), "end");

    // The pop-up press (the parameter opens its menu from it) sends the host nothing, not even
    // a gesture begin that no release would end.
    knob.mouseDown (vtest::mouseEvent (knob, { 30, 30 }, vtest::rightButton, 1, { 30, 30 }));
    // Drags both up and down, out to y=0 and y=60 at the knob's edges.
    for (const float y : { 10.0f, 0.0f, 50.0f, 60.0f })
        knob.mouseDrag (vtest::mouseEvent (knob, { 30, y }, vtest::rightButton, 1, { 30, 30 }));
    knob.mouseUp (vtest::mouseEvent (knob, { 30, 60 }, {}, 1, { 30, 30 }));
    EXPECT_EQ (knob.getValue(), afterLeftDrag);
    // Settles before the emptiness check, so events still pending cannot be missed.
    ASSERT_TRUE (s.settle());
    EXPECT_TRUE (host.take().empty());
}

TEST (ControlsKnob, ModulationRingRunsFromTheValueAndStopsAtTheNarrowedEnd)
{
    vtest::PaletteLookAndFeel lookAndFeel;
    Knob knob;
    knob.setLookAndFeel (&lookAndFeel);
    // 109×109 puts the centre at 54.5, which ringPixel uses.
    knob.setSize (109, 109);
    knob.setValue (0.5, juce::dontSendNotification);

    float amount = 0.0f;
    knob.modulationAmount = &amount;
    // The timer callback is called directly to redraw modulationImage.
    knob.timerCallback();
    EXPECT_TRUE (vtest::isTransparent (knob.modulationImage));

    // The ring's middle circle: radius 51 - 1.5 around the centre.
    auto ringPixel = [&knob] (float angle)
    {
        // 51 × (1 + 0.94) / 2 ≈ 49.47, midway between radius 51 and 51 × 0.94 ≈ 47.94.
        const auto r = 51.0f * (1.0f + 0.94f) / 2.0f;
        return knob.modulationImage.getPixelAt (juce::roundToInt (54.5f + r * std::sin (angle)),
                                                juce::roundToInt (54.5f - r * std::cos (angle)));
    };

    const auto pi = juce::MathConstants<float>::pi;
    // Angles are measured clockwise from the top (sin for x, −cos for y). a0 = 1.2π + 0.2 and a1 =
    // 2.8π − 0.2.
    const auto a0 = 1.2f * pi + 0.2f;
    const auto a1 = 2.8f * pi - 0.2f;
    // The value 0.5 lies midway, at 2π, which is the top of the knob.
    const auto valueAngle = (a0 + a1) / 2.0f;

    // The ring is clamped at a1 instead of wrapping.
    amount = 2.0f; // far past the end
    knob.timerCallback();
    EXPECT_TRUE (knob.modulationVisible);
    EXPECT_TRUE (vtest::near (ringPixel (valueAngle + 0.3f), vtest::ringBlue, 8));
    EXPECT_TRUE (vtest::near (ringPixel (a1 - 0.05f), vtest::ringBlue, 8));
    // Just past a1, nothing is painted.
    EXPECT_EQ (ringPixel (a1 + 0.12f).getAlpha(), 0);         // inside the cut end margin
    EXPECT_EQ (ringPixel (valueAngle - 0.3f).getAlpha(), 0);  // behind the value

    // A negative amount paints from the value back toward a0.
    amount = -0.25f; // a quarter of the span back from the value
    knob.timerCallback();
    EXPECT_TRUE (vtest::near (ringPixel (valueAngle - 0.3f), vtest::ringBlue, 8));
    EXPECT_EQ (ringPixel (valueAngle + 0.3f).getAlpha(), 0);

    amount = 0.0f;
    knob.timerCallback();
    // An amount of zero hides the ring and clears its image.
    EXPECT_FALSE (knob.modulationVisible);
    EXPECT_TRUE (vtest::isTransparent (knob.modulationImage));

    knob.setLookAndFeel (nullptr);
}
