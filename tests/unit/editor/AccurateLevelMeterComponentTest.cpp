#include <gtest/gtest.h>

#include "AccurateLevelMeterComponent.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// The panel's two meters: 88 x 314, skew 3, from -96 dB to 0 dB (input) or +3 dB (output),
// labels from the top of the range down to -96.
void configureLikePanel (AccurateLevelMeterComponent& meter, float topDecibels)
{
    meter.setBounds (0, 0, 88, 314);
    meter.rangeLeft = meter.rangeRight = juce::NormalisableRange<float> (-96.0f, topDecibels, 0.0f, 3.0f);
    meter.topMarkIndex = meter.scaleMarks.indexOf (topDecibels);
    meter.bottomMarkIndex = meter.scaleMarks.indexOf (-96.0f);
}

constexpr float inputTop = 0.0f;
constexpr float outputTop = 3.0f;
constexpr double holdRelease = 0.811991772709659; // per update, 0.2 s at 24 updates a second

const juce::Colour lightgrey (juce::Colours::lightgrey);

void pushBlock (morvane::LevelMeter& source, float level)
{
    // 257 samples: the 257th hands the full block of 256 over.
    std::vector<float> samples (257, level);
    source.pushSamples (samples.data(), samples.data(), (int) samples.size());
}

juce::Image render (AccurateLevelMeterComponent& meter)
{
    return meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
}

bool isColour (const juce::Image& image, int x, int y, juce::Colour expected)
{
    const auto pixel = image.getPixelAt (x, y);
    return std::abs (pixel.getRed() - expected.getRed()) <= 2 && std::abs (pixel.getGreen() - expected.getGreen()) <= 2
        && std::abs (pixel.getBlue() - expected.getBlue()) <= 2 && pixel.getAlpha() == expected.getAlpha();
}

bool isClear (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha() == 0; }

// Takes the place of a component's cached image to note every area the component asks to have
// repainted (the whole component as its bounds).
struct RepaintRecorder : juce::CachedComponentImage
{
    explicit RepaintRecorder (juce::Component& c) : component (c) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return invalidate (component.getLocalBounds()); }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

    juce::Component& component;
    std::vector<juce::Rectangle<int>> areas;
};
} // namespace

TEST (AccurateLevelMeter, MapsLevelsThroughTheSkewedDecibelRange)
{
    struct Case
    {
        float top, level, proportion;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { inputTop, 0.5f, 0.8234f },         // -6.02 dB: a bar 238.8 pixels high
        { inputTop, 0.015848932f, 0.2441f }, // -36 dB: (60 / 96) cubed
        { inputTop, 1.0f, 1.0f },
        { inputTop, 4.0f, 1.0f },            // above the range: full scale
        { inputTop, 0.0f, 0.0f },            // silence, and what is not a level, show empty bars
        { inputTop, -0.5f, 0.0f },
        { inputTop, nan, 0.0f },
        { outputTop, 1.0f, 0.9118f },        // 0 dB is not a full bar on the output meter
        { outputTop, 1.4125376f, 1.0f },     // +3 dB
        { outputTop, 10.0f, 1.0f },
        { outputTop, 1.0e-6f, 0.0f },        // -120 dB
    };

    for (const auto& c : cases)
    {
        for (const bool rms : { false, true })
        {
            AccurateLevelMeterComponent meter;
            configureLikePanel (meter, c.top);

            if (rms)
                meter.updateLevelMetersUIRMS (c.level, 0.25f * c.level);
            else
                meter.updateLevelMetersUI (c.level, 0.25f * c.level);

            SCOPED_TRACE (juce::String ("top ") + juce::String (c.top) + " level " + juce::String (c.level)
                          + (rms ? " rms" : " peak"));
            EXPECT_NEAR (meter.levelLeft, c.proportion, 5.0e-5f);
            EXPECT_NEAR (meter.levelRight,
                         AccurateLevelMeterComponent::proportionOf (meter.rangeRight,
                                                                    AccurateLevelMeterComponent::decibelsOf (0.25f * c.level)),
                         1.0e-6f);
            // Only the peak callback holds peaks.
            EXPECT_EQ (meter.holdLineLeft, rms ? 0.0f : meter.levelLeft);
        }
    }

    AccurateLevelMeterComponent meter;
    configureLikePanel (meter, inputTop);
    meter.updateLevelMetersUI (0.5f, 0.5f);
    EXPECT_NEAR (meter.levelLeft * (meter.baseY - meter.margin), 238.8f, 0.05f);
}

TEST (AccurateLevelMeter, LaysOutScaleBarsAndDefaultGradientFromItsSize)
{
    AccurateLevelMeterComponent meter;
    configureLikePanel (meter, inputTop);

    EXPECT_EQ (meter.baseY, 298.0f);
    EXPECT_EQ (meter.barAreaWidth, 34.0f);
    EXPECT_FLOAT_EQ (meter.yOf (AccurateLevelMeterComponent::proportionOf (meter.rangeLeft, -48.0f)), 261.75f);
    EXPECT_FLOAT_EQ (meter.yOf (AccurateLevelMeterComponent::proportionOf (meter.rangeLeft, 0.0f)), 8.0f);
    EXPECT_FLOAT_EQ (meter.yOf (AccurateLevelMeterComponent::proportionOf (meter.rangeLeft, -96.0f)), 298.0f);

    // Red at the top, yellow-green at a quarter and half way, green toward the bottom.
    const auto& g = meter.gradient;
    EXPECT_FALSE (g.isRadial);
    EXPECT_FLOAT_EQ (g.point1.y, 23.84f);
    EXPECT_FLOAT_EQ (g.point2.y, 238.4f);
    ASSERT_EQ (g.getNumColours(), 4);
    EXPECT_EQ (g.getColourAtPosition (0.0), juce::Colours::red);
    EXPECT_EQ (g.getColourAtPosition (0.25), juce::Colours::yellowgreen);
    EXPECT_EQ (g.getColourAtPosition (0.5), juce::Colours::yellowgreen);
    EXPECT_EQ (g.getColourAtPosition (1.0), juce::Colours::green);

    // An owner's gradient survives later layouts.
    meter.gradient = juce::ColourGradient (juce::Colours::blue, 0.0f, 0.0f, juce::Colours::white, 0.0f, 10.0f, false);
    meter.customGradient = true;
    meter.setBounds (0, 0, 100, 400);
    EXPECT_EQ (meter.baseY, 384.0f);
    EXPECT_EQ (meter.gradient.getColourAtPosition (0.0), juce::Colours::blue);
}

TEST (AccurateLevelMeter, HoldsANewPeakFor39UpdatesThenReleasesTheLine)
{
    // A peak, then a second value, then silence: the update at which the line starts to fall.
    struct Case
    {
        const char* what;
        float second;
        int firstFallingUpdate; // counting the first peak as update 1
    };
    const Case cases[] = {
        { "single peak", 0.0f, 40 },
        { "equal peak does not restart the hold", 0.5f, 40 },
        { "higher peak restarts it", 0.6f, 41 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        morvane::LevelMeter source ("Input");
        source.stopTimer();
        AccurateLevelMeterComponent meter;
        configureLikePanel (meter, inputTop);
        meter.setLevelMeter (&source);

        meter.updateLevelMetersUI (0.5f, 0.0f);
        const auto firstLine = meter.holdLineLeft;
        EXPECT_NEAR (firstLine, 0.8234f, 5.0e-5f); // the line jumps to a new peak at once
        meter.updateLevelMetersUI (c.second, 0.0f);
        const auto heldLine = meter.holdLineLeft;

        int update = 2;
        while (update < c.firstFallingUpdate - 1)
        {
            meter.updateLevelMetersUI (0.0f, 0.0f);
            ++update;
            ASSERT_EQ (meter.holdLineLeft, heldLine) << "update " << update;
        }

        // From here on the held value is the level (silence), and the line falls by the
        // release factor at every update.
        auto expected = (double) heldLine;
        for (int falling = 0; falling < 3; ++falling)
        {
            meter.updateLevelMetersUI (0.0f, 0.0f);
            expected *= holdRelease;
            EXPECT_EQ (meter.heldLeft, 0.0f);
            EXPECT_NEAR (meter.holdLineLeft, expected, 1.0e-6) << "update " << update + 1 + falling;
        }

        // The right channel holds on its own: it never saw a level.
        EXPECT_EQ (meter.holdLineRight, 0.0f);
    }
}

TEST (AccurateLevelMeter, ThresholdMarkerStandsWhereTheRangePutsIt)
{
    struct Case
    {
        float decibels, y;
    };
    const Case cases[] = { { -24.0f, 175.65625f }, { -96.0f, 298.0f }, { 0.0f, 8.0f }, { 6.0f, 8.0f }, { -200.0f, 298.0f } };

    for (const auto& c : cases)
    {
        AccurateLevelMeterComponent meter;
        configureLikePanel (meter, inputTop);
        EXPECT_FALSE (meter.markerVisible);

        meter.setThresholdMarker (c.decibels);
        EXPECT_TRUE (meter.markerVisible);
        EXPECT_FLOAT_EQ (meter.markerY, c.y) << c.decibels << " dB";
    }
}

TEST (AccurateLevelMeter, DrawsBarsHoldLinesTicksAndMarker)
{
    AccurateLevelMeterComponent meter;
    configureLikePanel (meter, inputTop);

    // Before any level: empty bars, both hold lines at the zero level (y 298..301), no marker.
    {
        const auto image = render (meter);
        ASSERT_EQ (image.getWidth(), 88);
        ASSERT_EQ (image.getHeight(), 314);
        EXPECT_TRUE (isColour (image, 58, 299, lightgrey));
        EXPECT_TRUE (isColour (image, 77, 299, lightgrey));
        EXPECT_TRUE (isClear (image, 58, 297));
        EXPECT_TRUE (isClear (image, 68, 176)); // where the marker will stand
    }

    meter.updateLevelMetersUI (0.5f, 1.0f); // left bar top at y 59.2, right bar full
    meter.setThresholdMarker (-24.0f);      // y 175.66 .. 177.66
    const auto image = render (meter);

    // Left bar 17 pixels wide from x 50, its hold line over its top, nothing above.
    EXPECT_TRUE (isClear (image, 58, 57));
    EXPECT_TRUE (isColour (image, 58, 60, lightgrey));
    EXPECT_FALSE (isClear (image, 58, 100));
    EXPECT_TRUE (isClear (image, 49, 100));
    EXPECT_FALSE (isClear (image, 50, 100));
    EXPECT_FALSE (isClear (image, 66, 100));
    EXPECT_TRUE (isClear (image, 68, 100)); // the gap between the bars

    // The full right bar runs from red at the top to green at the bottom.
    EXPECT_TRUE (isColour (image, 77, 12, juce::Colours::red));
    EXPECT_TRUE (isColour (image, 77, 280, juce::Colours::green));
    EXPECT_TRUE (isClear (image, 87, 280));

    // The marker spans both bars and the gap, 38 pixels from x 50.
    for (const int x : { 50, 60, 68, 80, 87 })
        EXPECT_TRUE (isColour (image, x, 176, lightgrey)) << x;
    EXPECT_TRUE (isClear (image, 49, 176));

    // A 5 x 2 tick at x 40 and ink of a label left of it for each mark from 0 down to -96 dB.
    for (int i = meter.topMarkIndex; i <= meter.bottomMarkIndex; ++i)
    {
        const auto y = meter.yOf (AccurateLevelMeterComponent::proportionOf (meter.rangeLeft, meter.scaleMarks[i]));
        const int row = (int) std::floor (y) + 1;
        EXPECT_TRUE (isColour (image, 42, row, lightgrey)) << meter.scaleMarks[i];
        EXPECT_TRUE (isClear (image, 46, row)) << meter.scaleMarks[i];

        int ink = 0;
        for (int x = 4; x < 36; ++x)
            for (int dy = -6; dy < 6; ++dy)
                ink += image.getPixelAt (x, juce::roundToInt (y) + dy).getAlpha() > 128 ? 1 : 0;
        EXPECT_GT (ink, 5) << meter.scaleMarks[i];
    }
}

TEST (AccurateLevelMeter, StopsListeningWhenItGoesOrMovesToAnotherSource)
{
    morvane::LevelMeter first ("Input"), second ("Output");
    first.stopTimer();
    second.stopTimer();

    {
        AccurateLevelMeterComponent meter;
        configureLikePanel (meter, inputTop);
        meter.setLevelMeter (&first);
        EXPECT_EQ (meter.holdFollowerLeft.rate, 24.0);
        EXPECT_NEAR (meter.holdFollowerRight.releaseCoefficient, holdRelease, 1.0e-15);
        EXPECT_EQ (meter.holdFollowerRight.attackCoefficient, 0.0);

        pushBlock (first, 0.5f);
        first.timerCallback();
        EXPECT_NEAR (meter.levelLeft, 0.8234f, 5.0e-5f);

        meter.setLevelMeter (&second);
        EXPECT_TRUE (first.listeners.isEmpty());
        ASSERT_TRUE (second.listeners.contains (&meter));

        pushBlock (first, 1.0f);
        first.timerCallback();
        EXPECT_NEAR (meter.levelLeft, 0.8234f, 5.0e-5f); // the old source reaches it no more
    }

    // Ticks of both sources after the meter has gone call nobody (the sanitizer build would
    // catch a call into the destroyed meter).
    EXPECT_TRUE (second.listeners.isEmpty());
    for (auto* source : { &first, &second })
    {
        pushBlock (*source, 1.0f);
        source->timerCallback();
        EXPECT_FALSE (source->snapshotReady.load());
    }
}

TEST (AccurateLevelMeter, UpdatesAndTheMarkerDrawOnlyInsideTheAreaTheyRepaint)
{
    AccurateLevelMeterComponent meter;
    configureLikePanel (meter, outputTop);
    const auto area = meter.levelArea();
    EXPECT_EQ (area, juce::Rectangle<int> (50, 0, 38, 314));

    // Each step must change the picture, and only inside the area: a pixel outside it that
    // changed would stay stale on screen.
    auto before = render (meter);
    const auto changedOnlyInside = [&] (const char* step)
    {
        const auto after = render (meter);
        int inside = 0, outside = 0;

        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                if (after.getPixelAt (x, y) != before.getPixelAt (x, y))
                    ++(area.contains (x, y) ? inside : outside);

        before = after;
        EXPECT_GT (inside, 0) << step;
        EXPECT_EQ (outside, 0) << step;
    };

    meter.updateLevelMetersUI (1.4125376f, 0.5f);
    changedOnlyInside ("full left bar and its hold line");
    meter.setThresholdMarker (3.0f);
    changedOnlyInside ("marker at the top");
    meter.setThresholdMarker (-96.0f);
    changedOnlyInside ("marker at the bottom");
    meter.updateLevelMetersUIRMS (0.0f, 1.4125376f);
    changedOnlyInside ("empty left bar, full right bar");
}

TEST (AccurateLevelMeter, RepaintsOnlyWhenAnUpdateMovesABarOrAHoldLine)
{
    AccurateLevelMeterComponent meter;
    configureLikePanel (meter, inputTop);
    meter.setVisible (true);
    auto* recorder = new RepaintRecorder (meter);
    meter.setCachedComponentImage (recorder);
    recorder->areas.clear(); // installing it repaints the whole meter
    const std::vector<juce::Rectangle<int>> levelAreaOnce { meter.levelArea() };

    meter.updateLevelMetersUI (0.5f, 0.5f);
    EXPECT_EQ (recorder->areas, levelAreaOnce);

    // Silence until both hold lines have fallen all the way: from then on nothing moves.
    for (int update = 0; update < 10000 && (meter.holdLineLeft > 0.0f || meter.holdLineRight > 0.0f); ++update)
        meter.updateLevelMetersUI (0.0f, 0.0f);

    ASSERT_EQ (meter.holdLineLeft, 0.0f);
    recorder->areas.clear();
    meter.updateLevelMetersUI (0.0f, 0.0f);
    meter.updateLevelMetersUIRMS (0.0f, 1.0e-6f); // below the floor: still an empty bar
    EXPECT_TRUE (recorder->areas.empty());

    meter.updateLevelMetersUIRMS (0.0f, 0.1f);
    EXPECT_EQ (recorder->areas, levelAreaOnce);

    meter.setCachedComponentImage (nullptr);
}
