#pragma once

#include "DrelAudioParameter.h"

namespace morvane
{
// "On" for any normalised value other than 0, else "Off".
class OnOffParameter : public DrelAudioParameter
{
public:
    using DrelAudioParameter::DrelAudioParameter;

    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    // "On"/"Off", or a number (any value other than 0 is on).
    float getValueForText (const juce::String& text) const override;
};

// Whole milliseconds below one second ("10 ms"), seconds with two decimals from there ("1.50 sec").
class SecondsParameter : public DrelAudioParameter
{
public:
    using DrelAudioParameter::DrelAudioParameter;

    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    // A number followed by "ms" is in milliseconds, any other number in seconds.
    float getValueForText (const juce::String& text) const override;
};

// Percent of the travel (the normalised value), one decimal: "62.5%".
class PercentParameter : public DrelAudioParameter
{
public:
    using DrelAudioParameter::DrelAudioParameter;

    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
};

// Decibels with sign and two decimals ("+0.00 dB", "-3.00 dB"), "-INF dB" at or below the floor.
class DecibelsParameter : public DrelAudioParameter
{
public:
    using DrelAudioParameter::DrelAudioParameter;

    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;

    // Show the distance below the range start instead of the value itself.
    bool showFromStart = false;
    float minusInfinityDb = -100.0f;
};

// Frequency on a logarithmic scale between a minimum and a maximum; its own range stays 0..1.
// Mirrored, the scale runs from the maximum down to the minimum.
class FrequencyParameter : public DrelAudioParameter
{
public:
    FrequencyParameter (const juce::String& parameterIdentifier, juce::String parameterName,
                        float defaultFrequency, float minimumFrequency, float maximumFrequency);

    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    // A frequency in Hz, clamped to the parameter's span.
    float getValueForText (const juce::String& text) const override;
    float getRangedValueFor (float normalisedValue) const override;

    // Set by the creator before the parameter is used; the default stays where the default
    // frequency lies on the plain scale.
    bool mirrored = false;
    const float maximumHz;
    const float minimumHz;
    const double logMinimum;
    const double logMaximum;
};
} // namespace morvane
