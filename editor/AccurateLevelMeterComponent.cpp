/*
 * Turns the linear peak levels that a morvane::LevelMeter hands over into bar heights and
 * peak-hold lines, and paints them beside a decibel scale. Each update converts both levels to
 * decibels, limits them to the channel's range and maps them to a 0..1 proportion. Peak updates
 * also advance the hold logic, whose held value is passed through a LevelFollower that steps once
 * per update. Only the level area is repainted, and only when one of the four shown values
 * changed. resized derives baseY and the bar width from the component's size and, unless the owner
 * set its own, rebuilds the gradient against the new baseY.
 */
#include "AccurateLevelMeterComponent.h"

#include <cmath>

namespace
{
// Used for silence and for any level not above zero, so the logarithm is never taken of zero or a
// negative.
constexpr float floorDecibels = -96.0f;
constexpr float labelFontHeight = 16.0f;
constexpr float holdLineHeight = 3.0f;
// Release time given to both hold followers in setLevelMeter.
constexpr double holdReleaseSeconds = 0.2;
} // namespace

AccurateLevelMeterComponent::AccurateLevelMeterComponent() = default;

AccurateLevelMeterComponent::~AccurateLevelMeterComponent()
{
    // The level source lives on in the plug-in state; it must not call a meter that has gone.
    if (levelMeter != nullptr)
        levelMeter->removeListener (this);
}

// The old source is detached before the pointer is overwritten; otherwise it would keep calling
// this meter after being replaced.
void AccurateLevelMeterComponent::setLevelMeter (morvane::LevelMeter* meter)
{
    if (levelMeter != nullptr)
        levelMeter->removeListener (this);

    levelMeter = meter;

    if (meter == nullptr)
        return;

    meter->addListener (this);

    // Both followers take the source's refresh rate, because holdPeak steps them once per update
    // from that source, not once per audio sample.
    for (auto* follower : { &holdFollowerLeft, &holdFollowerRight })
    {
        follower->rate = (double) meter->refreshRate;
        follower->setAttack (0.0);
        follower->setRelease (holdReleaseSeconds);
    }
}

// 20·log10 of the amplitude: 1.0 gives 0 dB, 0.5 about -6.02 dB, and 0.0 gives the -96 dB floor.
float AccurateLevelMeterComponent::decibelsOf (float level)
{
    return level > 0.0f ? (float) (20.0 * std::log10 ((double) level)) : floorDecibels;
}

// Clamping first keeps the result within 0..1, so a +6 dB peak on a meter topped at 0 dB shows a
// full bar instead of overshooting.
float AccurateLevelMeterComponent::proportionOf (const juce::NormalisableRange<float>& range, float decibels)
{
    return range.convertTo0to1 (juce::jlimit (range.start, range.end, decibels));
}

// Each channel goes through its own range; the stored values are proportions, which is what paint
// and holdPeak work in.
void AccurateLevelMeterComponent::setLevels (float left, float right)
{
    levelLeft = proportionOf (rangeLeft, decibelsOf (left));
    levelRight = proportionOf (rangeRight, decibelsOf (right));
}

// Works on proportions. A new maximum restarts the count at 1 and every other update adds one.
// With holdUpdates at 40, a peak that is not exceeded therefore stays for 39 more updates before
// held drops to the current level. The line drawn is held after the follower, so a drop follows
// the release time set in setLevelMeter.
void AccurateLevelMeterComponent::holdPeak (float level, float& held, int& holdCount, LevelFollower& follower,
                                            float& holdLine) const
{
    if (level > held)
    {
        held = level;
        holdCount = 1;
    }
    else
    {
        ++holdCount;
    }

    // Once the hold has run out the held value follows the level down, update by update,
    // until a new maximum starts another hold.
    if (holdCount >= holdUpdates)
        held = level;

    holdLine = (float) follower.process (held);
}

// Compares all four values exactly against the copy taken before the update; a change repaints
// only levelArea.
void AccurateLevelMeterComponent::repaintIfMoved (const std::array<float, 4>& before)
{
    // The level source ticks on through silence: once bars and lines have settled there, a tick
    // that moves nothing paints nothing.
    if (shownLevels() != before)
        repaint (levelArea());
}

void AccurateLevelMeterComponent::updateLevelMetersUI (float left, float right)
{
    // The snapshot must come before setLevels, or repaintIfMoved would compare the new values with
    // themselves.
    const auto before = shownLevels();
    setLevels (left, right);

    // Hold lines move only on peak updates and only while peakHold is on; with it off they stay
    // where they were last set.
    if (peakHold)
    {
        holdPeak (levelLeft, heldLeft, holdCountLeft, holdFollowerLeft, holdLineLeft);
        holdPeak (levelRight, heldRight, holdCountRight, holdFollowerRight, holdLineRight);
    }

    repaintIfMoved (before);
}

// RMS updates move the bars only; the hold lines keep their last values.
void AccurateLevelMeterComponent::updateLevelMetersUIRMS (float left, float right)
{
    const auto before = shownLevels();
    setLevels (left, right);
    repaintIfMoved (before);
}

juce::Rectangle<int> AccurateLevelMeterComponent::levelArea() const
{
    // Flooring barLeft keeps a fractional left edge of the bars inside the repainted area.
    return getLocalBounds().withLeft ((int) std::floor (barLeft));
}

// With the default margin 8 and barLeft 50, a 120x200 meter gets baseY 184 and barAreaWidth 66:
// twice the margin below the bars, 4 px spare on the right.
void AccurateLevelMeterComponent::resized()
{
    baseY = (float) getHeight() - 2.0f * margin;
    barAreaWidth = (float) getWidth() - 4.0f - barLeft;

    // The default stops are placed against baseY, so they are rebuilt on each resize; an owner's
    // gradient, flagged by customGradient, is left as it is.
    if (! customGradient)
    {
        gradient = juce::ColourGradient (juce::Colours::red, 0.0f, 0.08f * baseY,
                                         juce::Colours::green, 0.0f, 0.8f * baseY, false);
        gradient.addColour (0.5, juce::Colours::yellowgreen);
        gradient.addColour (0.25, juce::Colours::yellowgreen);
    }
}

void AccurateLevelMeterComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::transparentBlack);

    g.setColour (scaleColour);
    g.setFont (juce::Font (labelTypefaceName, labelFontHeight, juce::Font::plain));

    // scaleMarks lists the loudest first, so walking from bottomMarkIndex down to topMarkIndex
    // draws the quietest label first. Positions go through rangeLeft.
    for (int i = bottomMarkIndex; i >= topMarkIndex; --i)
    {
        // A mark index outside the list reads as 0 dB.
        const auto mark = scaleMarks[i];
        const auto y = yOf (proportionOf (rangeLeft, mark));

        // Each label is a 32x16 box right-aligned to x 36 and centred on its tick by the -8
        // offset; the tick starts at x 40.
        g.drawText (juce::String ((int) mark), 4, juce::roundToInt (y) - 8, 32, 16, juce::Justification::right, true);
        g.fillRect (juce::Rectangle<float> (40.0f, y, 5.0f, 2.0f));
    }

    // span is the height from proportion 0 at baseY to 1 at margin. With baseY 184 and margin 8,
    // span is 176, and proportion 0.5 fills from y 96 down to 184.
    const auto span = baseY - margin;
    // Each bar takes half of barAreaWidth; the right one starts 2 px after the left one ends,
    // using 2 of the 4 spare pixels.
    const auto half = barAreaWidth / 2.0f;
    const auto rightX = barLeft + half + 2.0f;

    g.setGradientFill (gradient);
    g.fillRect (juce::Rectangle<float> (barLeft, baseY - levelLeft * span, half, levelLeft * span));
    g.fillRect (juce::Rectangle<float> (rightX, baseY - levelRight * span, half, levelRight * span));

    g.setColour (juce::Colours::lightgrey);
    // Hold lines hang 3 px down from the held height, so a line at proportion 0 lies just below
    // baseY, in the space left beneath the bars.
    g.fillRect (juce::Rectangle<float> (barLeft, baseY - holdLineLeft * span, half, holdLineHeight));
    g.fillRect (juce::Rectangle<float> (rightX, baseY - holdLineRight * span, half, holdLineHeight));

    if (markerVisible)
    {
        g.setColour (markerColour);
        // The marker spans both bars and the 4 spare pixels.
        g.fillRect (juce::Rectangle<float> (barLeft, markerY, barAreaWidth + 4.0f, 2.0f));
    }
}

void AccurateLevelMeterComponent::setThresholdMarker (float decibels)
{
    // Places the marker through rangeRight, while the scale uses rangeLeft; only the pixel y is
    // kept, not the decibel value.
    markerY = yOf (proportionOf (rangeRight, decibels));
    markerVisible = true;
    repaint (levelArea());
}
