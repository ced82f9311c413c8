/*
 * Gives each typed parameter its display text and reads typed text back to a normalised value.
 * Each getText formats the value for a normalised position, and each getValueForText parses user
 * text, mostly through readLeadingNumber, then maps it back through normalise or a clamp.
 * FrequencyParameter keeps its own 0..1 range and does its logarithmic mapping itself in
 * getRangedValueFor, which its getText also uses.
 */
#include "TypedParameters.h"

#include <cmath>

namespace morvane
{
//==============================================================================
juce::String OnOffParameter::getText (float normalisedValue, int) const
{
    return normalisedValue != 0.0f ? "On" : "Off";
}

float OnOffParameter::getValueForText (const juce::String& text) const
{
    const auto trimmed = text.trim();

    if (trimmed.equalsIgnoreCase ("on"))
        return 1.0f;

    if (trimmed.equalsIgnoreCase ("off"))
        return 0.0f;

    // Text that is neither word goes by its number, so "2" turns it on.
    return readLeadingNumber (trimmed) != 0.0 ? 1.0f : 0.0f;
}

//==============================================================================
juce::String SecondsParameter::getText (float normalisedValue, int) const
{
    const auto seconds = getRangedValueFor (normalisedValue);

    if (seconds >= 1.0f)
        return juce::String (seconds, 2) + " sec";

    // Below one second the value is rounded to whole milliseconds: 0.0104 s shows as "10 ms".
    return juce::String ((juce::int64) std::nearbyint (seconds * 1000.0f)) + " ms";
}

float SecondsParameter::getValueForText (const juce::String& text) const
{
    auto number = readLeadingNumber (text);
    // The unit is what is left once leading signs, digits, dots, exponent marks and blanks are
    // stripped: "250 ms" leaves "ms" and becomes 0.25 s.
    const auto unit = text.trim().trimCharactersAtStart ("+-0123456789.eE \t").trim();

    if (unit.startsWithIgnoreCase ("ms"))
        number *= 0.001;

    return normalise ((float) number);
}

//==============================================================================
juce::String PercentParameter::getText (float normalisedValue, int) const
{
    return juce::String (normalisedValue * 100.0f, 1) + "%";
}

float PercentParameter::getValueForText (const juce::String& text) const
{
    // The percentage is the normalised value itself, so "150%" clamps to 1.
    return (float) juce::jlimit (0.0, 1.0, readLeadingNumber (text) * 0.01);
}

//==============================================================================
juce::String DecibelsParameter::getText (float normalisedValue, int) const
{
    auto decibels = getRangedValueFor (normalisedValue);

    if (showFromStart)
        decibels = range.start - decibels;

    return juce::Decibels::toString (decibels, 2, minusInfinityDb, true);
}

float DecibelsParameter::getValueForText (const juce::String& text) const
{
    // "-INF" reads as minus infinity and lands on the floor of the range.
    const auto decibels = (float) readLeadingNumber (text);
    // The same subtraction undoes the flip, so typing the shown text gives back the same value.
    return normalise (showFromStart ? range.start - decibels : decibels);
}

//==============================================================================
FrequencyParameter::FrequencyParameter (const juce::String& parameterIdentifier, juce::String parameterName,
                                        float defaultFrequency, float minimumFrequency, float maximumFrequency)
    : DrelAudioParameter (parameterIdentifier, std::move (parameterName), 0.0f, 0.0f, 1.0f, 0.0f, 1.0f),
      maximumHz (maximumFrequency),
      minimumHz (minimumFrequency),
      logMinimum ((double) std::log10 (minimumFrequency)),
      logMaximum ((double) std::log10 (maximumFrequency))
{
    // For a span of 20 to 20000 Hz, a default of 200 Hz lands at (2.301 - 1.301) / 3, about 0.333.
    const auto position = ((double) std::log10 (defaultFrequency) - logMinimum) / (logMaximum - logMinimum);
    defaultValue = (float) position;
    value = defaultValue;
}

float FrequencyParameter::getRangedValueFor (float normalisedValue) const
{
    const auto position = (double) juce::jlimit (0.0f, 1.0f, normalisedValue);
    const auto frequency = std::pow (10.0, logMinimum + position * (logMaximum - logMinimum));

    // Mirrored, the frequency is reflected across the span, so position 0 with 20 to 20000 Hz
    // gives 20000 Hz.
    return (float) (mirrored ? (double) minimumHz + (double) maximumHz - frequency : frequency);
}

juce::String FrequencyParameter::getText (float normalisedValue, int) const
{
    return juce::String (getRangedValueFor (normalisedValue), 2) + " hz";
}

float FrequencyParameter::getValueForText (const juce::String& text) const
{
    // Clamping first keeps the argument of log10 within the span.
    auto frequency = juce::jlimit ((double) minimumHz, (double) maximumHz, readLeadingNumber (text));

    if (mirrored)
        frequency = (double) minimumHz + (double) maximumHz - frequency;

    const auto position = (std::log10 (frequency) - logMinimum) / (logMaximum - logMinimum);
    return (float) juce::jlimit (0.0, 1.0, position);
}
} // namespace morvane
