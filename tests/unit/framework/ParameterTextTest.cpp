/*
 * Checks how each typed parameter turns a normalised value into display text, and how text reads
 * back into a normalised value. Small factories build a fresh parameter from a fixed range for
 * every case, so no case sees state left by another. Each table pairs a factory with an input and
 * the expected output, and a loop runs the rows with the case name attached to any failure. Text
 * cases give a value in range units and normalise it through the parameter's own range first,
 * while frequency cases give the normalised value directly.
 */
#include <gtest/gtest.h>

#include "CustomBeatFractionParameterType.h"
#include "DrelAudioParameter.h"
#include "TypedParameters.h"

#include <functional>
#include <memory>

using namespace morvane;

namespace
{
using Factory = std::function<std::unique_ptr<DrelAudioParameter>()>;

// Builds a factory for any parameter class that takes the seven plain constructor arguments. The
// lambda copies the five numbers, so each call makes an independent parameter with id "id" and
// name "Name".
template <typename P>
Factory plain (float defaultValue, float minimum, float maximum, float interval, float skew)
{
    return [=] { return std::make_unique<P> ("id", "Name", defaultValue, minimum, maximum, interval, skew); };
}

Factory decibels (float minimum, float maximum, float skew, float floor, bool fromStart = false)
{
    return [=]
    {
        // The default is always the minimum and the interval zero. The cases show that a floor
        // equal to the minimum makes the bottom read "-INF dB", while a floor below the minimum is
        // never reached.
        auto p = std::make_unique<DecibelsParameter> ("id", "Name", minimum, minimum, maximum, 0.0f, skew);
        p->minusInfinityDb = floor;
        p->showFromStart = fromStart;
        return std::unique_ptr<DrelAudioParameter> (std::move (p));
    };
}

Factory frequency (float defaultHz, float minimum, float maximum, bool mirrored = false)
{
    return [=]
    {
        // Only the default, minimum and maximum in hertz go to the constructor. mirrored is set
        // afterwards, so the default keeps the position it has on the plain scale.
        auto p = std::make_unique<FrequencyParameter> ("id", "Name", defaultHz, minimum, maximum);
        p->mirrored = mirrored;
        return std::unique_ptr<DrelAudioParameter> (std::move (p));
    };
}

// 0.001 to 0.5 seconds with skew 0.5, so the 0.01 default normalises to ((0.01 − 0.001) / 0.499)
// raised to 0.5, about 0.134.
const auto release = plain<SecondsParameter> (0.01f, 0.001f, 0.5f, 0.0f, 0.5f);
const auto seconds = plain<SecondsParameter> (0.0f, 0.0f, 2.0f, 0.0f, 1.0f);
// Tops out at 0.8, so the 0.5 default sits at 0.625 of the travel, which percent text shows as
// "62.5%".
const auto feedback = plain<PercentParameter> (0.5f, 0.0f, 0.8f, 0.0f, 1.0f);
const auto onOff = plain<OnOffParameter> (0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
// −96 to 0 dB with skew 3, so −24 dB normalises to 0.75³ = 0.421875. The floor equals the minimum,
// so the bottom reads "-INF dB".
const auto threshold = decibels (-96.0f, 0.0f, 3.0f, -96.0f);
// −24 to +3 dB unskewed, so −3 dB sits at 21 / 27. The −95 floor lies below the range and is never
// shown.
const auto level = decibels (-24.0f, 3.0f, 1.0f, -95.0f);
// Maps 0..1 logarithmically onto 20..2000 Hz, so 0.5 gives √(20 × 2000) = 200 Hz.
const auto lowCut = frequency (20.0f, 20.0f, 2000.0f);
// Normalised 0 reads 18000 Hz and 1 reads 1500 Hz. The expected texts reflect a plain-scale
// frequency f to 1500 + 18000 − f, so the 8000 Hz default reads "11500 hz".
const auto damping = frequency (8000.0f, 1500.0f, 18000.0f, true);

struct TextCase
{
    const char* what;
    Factory make;
    float rangedValue; // turned into the normalised value through the parameter's own range
    const char* expected;
};

// Frequency parameters work in normalised units, so their cases give the normalised value.
struct NormalisedTextCase
{
    const char* what;
    Factory make;
    float normalisedValue;
    const char* expected;
};
} // namespace

TEST (ParameterText, TextOfEveryClassForTheValueItIsGiven)
{
    // Seconds switch from "ms" to "sec" at 1 second. 12.5 ms rounds to the even 12, while 13.5 ms
    // rounds up to 14. Zero decibels carries an explicit plus sign.
    const TextCase cases[] = {
        { "plain two decimals", plain<DrelAudioParameter> (0.0f, 0.0f, 1.0f, 0.0f, 1.0f), 0.5f, "0.50" },
        { "plain negative", plain<DrelAudioParameter> (0.0f, -2.0f, 2.0f, 0.0f, 1.0f), -1.25f, "-1.25" },
        { "seconds below one", seconds, 0.01f, "10 ms" },
        { "seconds half", seconds, 0.5f, "500 ms" },
        { "milliseconds halves go to the even neighbour", seconds, 0.0125f, "12 ms" },
        { "milliseconds halves go to the even neighbour, upwards", seconds, 0.0135f, "14 ms" },
        { "seconds one", seconds, 1.0f, "1.00 sec" },
        { "seconds above one", seconds, 1.5f, "1.50 sec" },
        { "release default", release, 0.01f, "10 ms" },
        { "release maximum", release, 0.5f, "500 ms" },
        { "percent of travel", feedback, 0.5f, "62.5%" },
        { "percent at maximum", feedback, 0.8f, "100.0%" },
        { "percent at zero", feedback, 0.0f, "0.0%" },
        { "on/off off", onOff, 0.0f, "Off" },
        { "on/off on", onOff, 1.0f, "On" },
        { "decibels at floor", threshold, -96.0f, "-INF dB" },
        { "decibels negative", threshold, -24.0f, "-24.00 dB" },
        { "decibels zero has a plus", threshold, 0.0f, "+0.00 dB" },
        { "level never reaches its floor", level, -24.0f, "-24.00 dB" },
        { "level default", level, -3.0f, "-3.00 dB" },
        { "level above zero", level, 3.0f, "+3.00 dB" },
        { "decibels from start", decibels (0.0f, 96.0f, 1.0f, -96.0f, true), 24.0f, "-24.00 dB" },
    };

    for (const auto& c : cases)
    {
        auto p = c.make();
        // getText takes a normalised value, so the ranged input goes through normalise first, skew
        // included. 1024 is the maximum text length, large enough that no text is cut.
        const auto normalised = p->normalise (c.rangedValue);
        EXPECT_EQ (p->getText (normalised, 1024), c.expected) << c.what;
    }
}

TEST (ParameterText, NormalisedCasesAndFrequencies)
{
    // On/off reads any non-zero normalised value as on. Percent shows the normalised value times
    // 100 (0.25 → "25.0%"), whatever the 0.8 maximum.
    const NormalisedTextCase cases[] = {
        { "on/off any non-zero is on", onOff, 0.3f, "On" },
        { "percent of a quarter", feedback, 0.25f, "25.0%" },
        { "low cut bottom", lowCut, 0.0f, "20.00 hz" },
        { "low cut top", lowCut, 1.0f, "2000.00 hz" },
        { "low cut middle is the geometric mean", lowCut, 0.5f, "200.00 hz" },
        { "damping mirrored bottom", damping, 0.0f, "18000.00 hz" },
        { "damping mirrored top", damping, 1.0f, "1500.00 hz" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.make()->getText (c.normalisedValue, 1024), c.expected) << c.what;
}

TEST (ParameterText, DescribesTheGivenValueNotTheStoredOne)
{
    auto p = feedback();
    // With 0.9 stored, getText still formats the 0.3 it is given; only getCurrentValueAsText
    // reflects the stored value.
    p->setValue (0.9f);

    EXPECT_EQ (p->getText (0.3f, 1024), "30.0%");
    EXPECT_EQ (p->getCurrentValueAsText(), "90.0%");
}

TEST (ParameterText, NameIsWholeWhateverTheLimitAndLabelIsEmpty)
{
    PercentParameter p ("dfee", "Feedback", 0.5f, 0.0f, 0.8f, 0.0f, 1.0f);
    // The whole name comes back even with a limit of 3 characters. The label is empty, since the
    // unit appears in the value text instead.
    EXPECT_EQ (p.getName (3), "Feedback");
    EXPECT_EQ (p.getLabel(), "");
}

TEST (ParameterText, DisabledBoundSliderShowsDisabledInsteadOfTheTypesText)
{
    BPMAndTimeSignature tempo;
    // Rate runs 0..18 in steps of 1 with default 12, which the beat fraction type shows as "1/4".
    DrelAudioParameter p ("dspe", "Rate", 12.0f, 0.0f, 18.0f, 1.0f, 1.0f);
    auto* type = new CustomBeatFractionParameterType (tempo, false);
    type->range = juce::NormalisableRange<float> (0.0f, 18.0f, 1.0f);
    p.setParameterType (type);

    juce::Component parent;
    juce::Slider slider;
    parent.addAndMakeVisible (slider);
    p.boundSlider = &slider;

    // The message thread keeps the flag that host threads read; each round of the state's
    // refresh timer brings it up to date.
    p.refreshControlsIfMarked();
    EXPECT_EQ (p.getText (p.getValue(), 1024), "1/4");
    // Disabling only the parent counts, since juce::Component::isEnabled is false whenever a
    // parent is disabled. The next refresh is still needed before getText sees it.
    parent.setEnabled (false);
    p.refreshControlsIfMarked();
    EXPECT_EQ (p.getText (p.getValue(), 1024), "Disabled");
    parent.setEnabled (true);
    slider.setEnabled (false);
    p.refreshControlsIfMarked();
    EXPECT_EQ (p.getText (p.getValue(), 1024), "Disabled");

    // slider was declared after p and is destroyed before it, so the pointer is cleared to leave p
    // without a dangling pointer.
    p.boundSlider = nullptr;
}

TEST (ParameterText, TypedTextsReadBackAsNormalisedValues)
{
    BPMAndTimeSignature tempo;
    // Captures tempo by reference. Every parameter made here attaches a type built on this tempo,
    // which outlives the loop.
    const Factory rate = [&tempo]
    {
        auto p = std::make_unique<DrelAudioParameter> ("dspe", "Rate", 12.0f, 0.0f, 18.0f, 1.0f, 1.0f);
        auto* type = new CustomBeatFractionParameterType (tempo, false);
        type->range = juce::NormalisableRange<float> (0.0f, 18.0f, 1.0f);
        p->setParameterType (type);
        return p;
    };

    struct Case
    {
        const char* what;
        Factory make;
        const char* text;
        float expected;
    };

    // Parsed results are clamped to 0..1. Text with no number, or "nan", reads as 0, and text
    // above the range reads as 1. "500 ms" is 0.5 s of 0..2 s, so 0.25, and a bare number counts
    // as seconds. Note names map to their index, "1/8D" to 13 of 18. Exponents too large for a
    // float still land on the matching end of the range.
    const Case cases[] = {
        { "plain number in range units", plain<DrelAudioParameter> (0.0f, 0.0f, 10.0f, 0.0f, 1.0f), "2.5", 0.25f },
        { "plain no number", plain<DrelAudioParameter> (0.0f, 0.0f, 10.0f, 0.0f, 1.0f), "abc", 0.0f },
        { "plain above range", plain<DrelAudioParameter> (0.0f, 0.0f, 10.0f, 0.0f, 1.0f), "25", 1.0f },
        { "plain not a number", plain<DrelAudioParameter> (0.0f, 0.0f, 10.0f, 0.0f, 1.0f), "nan", 0.0f },
        { "decibels skewed", threshold, "-24 dB", 0.421875f },
        { "decibels minus infinity", threshold, "-INF dB", 0.0f },
        { "decibels above range", threshold, "+10", 1.0f },
        { "level default", level, "-3.00 dB", 21.0f / 27.0f },
        { "decibels from start", decibels (0.0f, 96.0f, 1.0f, -96.0f, true), "-24.00 dB", 0.25f },
        { "milliseconds", seconds, "500 ms", 0.25f },
        { "seconds", seconds, "1.50 sec", 0.75f },
        { "bare number is seconds", seconds, "1", 0.5f },
        { "release in ms", release, "10 ms", release()->getDefaultValue() },
        { "percent", feedback, "62.5%", 0.625f },
        { "percent clamped", feedback, "150", 1.0f },
        { "percent below zero", feedback, "-3", 0.0f },
        { "on", onOff, "On", 1.0f },
        { "off any case", onOff, "off", 0.0f },
        { "on/off number", onOff, "0.3", 1.0f },
        { "on/off zero", onOff, "0", 0.0f },
        { "hertz on the log scale", lowCut, "200.00 hz", 0.5f },
        { "hertz below range", lowCut, "5", 0.0f },
        { "mirrored hertz", damping, "18000", 0.0f },
        { "mirrored default", damping, "11500 hz", damping()->getDefaultValue() },
        { "note name", rate, "1/8D", 13.0f / 18.0f },
        { "note name any case", rate, "1/4t", 14.0f / 18.0f },
        { "note outside the range", rate, "1/32", 1.0f },
        { "note by index", rate, "12", 12.0f / 18.0f },
        { "exponent beyond any number", feedback, "1e99999999999", 1.0f },
        { "negative exponent beyond any number", threshold, "-1e99999999999 dB", 0.0f },
        { "huge exponent in seconds", seconds, "2e4294967297 ms", 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.make()->getValueForText (c.text), c.expected, 1.0e-4f) << c.what;
}

TEST (ParameterText, TextsReadBackToTheirOwnValue)
{
    // Takes each normalised value through text and back and requires the text again, so parsing
    // must land within the precision the text shows.
    const Factory factories[] = { release, feedback, onOff, threshold, level, lowCut, damping };

    for (const auto& make : factories)
    {
        auto p = make();

        for (const auto v : { 0.0f, 0.2f, 0.5f, 0.77f, 1.0f })
        {
            const auto text = p->getText (v, 1024);
            EXPECT_EQ (p->getText (p->getValueForText (text), 1024), text) << text;
        }
    }
}
