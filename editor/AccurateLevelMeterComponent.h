#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

#include "LevelFollower.h"
#include "LevelMeter.h"

// A stereo level meter: a decibel scale with labels and ticks, two bars filled with a gradient,
// a peak-hold line over each bar and an optional threshold marker. It listens to one
// morvane::LevelMeter, whose message-thread timer hands it the followed peak of each channel.
//
// Levels are placed through a skewed decibel range: proportion 0 lies at baseY, 1 at margin.
// The owner sets the ranges, the mark indices and, if it wants its own, the gradient directly.
// Message thread only.
class AccurateLevelMeterComponent : public juce::Component,
                                    public morvane::LevelMeter::Listener
{
public:
    AccurateLevelMeterComponent();
    ~AccurateLevelMeterComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void updateLevelMetersUIRMS (float left, float right) override;
    void updateLevelMetersUI (float left, float right) override;

    // Starts listening to a level source (and stops listening to the one before, if any);
    // nullptr leaves the meter unattached, showing its scale and empty bars.
    void setLevelMeter (morvane::LevelMeter* meter);

    // Places the marker at this level (limited to the range) and shows it from now on.
    void setThresholdMarker (float decibels);

    // The part of the meter that levels, hold lines and the marker are drawn in, from the bars'
    // left edge to the right: all that an update repaints, the scale beside it staying as it is.
    juce::Rectangle<int> levelArea() const;

    // Bar position (0 empty .. 1 full) of a decibel value through a range, as the bars use it.
    static float proportionOf (const juce::NormalisableRange<float>& range, float decibels);

    // y of a proportion: baseY for 0, margin for 1.
    float yOf (float proportion) const noexcept { return baseY + (margin - baseY) * proportion; }

    // Linear level to decibels; silence, negative and non-numbers give the floor of -96 dB.
    static float decibelsOf (float level);

    // The typeface of the scale labels, named so that every machine draws the same pixels.
    static constexpr const char* labelTypefaceName = "DejaVu Sans";

    juce::Colour markerColour { juce::Colours::lightgrey };
    juce::Colour scaleColour { juce::Colours::lightgrey };
    bool customGradient = false;
    juce::ColourGradient gradient;
    int holdUpdates = 40;
    int holdCountLeft = 0;
    float holdLineLeft = 0.0f;
    int holdCountRight = 0;
    float holdLineRight = 0.0f;
    LevelFollower holdFollowerLeft;
    LevelFollower holdFollowerRight;
    float heldLeft = 0.0f;
    float heldRight = 0.0f;
    bool markerVisible = false;
    bool peakHold = true;
    float markerY = 0.0f;
    juce::NormalisableRange<float> rangeLeft { 0.0f, 1.0f };
    juce::NormalisableRange<float> rangeRight { 0.0f, 1.0f };
    int topMarkIndex = 0;
    int bottomMarkIndex = 10;
    float margin = 8.0f;
    float barLeft = 50.0f;
    float baseY = 100.0f;
    float barAreaWidth = 50.0f;
    float levelLeft = 0.0f;
    float levelRight = 0.0f;
    morvane::LevelMeter* levelMeter = nullptr;
    juce::Array<float> scaleMarks { 3.0f, 0.0f, -3.0f, -6.0f, -9.0f, -12.0f, -18.0f, -24.0f, -36.0f, -48.0f, -96.0f };

private:
    // What the bars show: the two levels and the two hold lines.
    std::array<float, 4> shownLevels() const noexcept { return { levelLeft, levelRight, holdLineLeft, holdLineRight }; }
    void repaintIfMoved (const std::array<float, 4>& before);
    void setLevels (float left, float right);
    void holdPeak (float level, float& held, int& holdCount, LevelFollower& follower, float& holdLine) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccurateLevelMeterComponent)
};
