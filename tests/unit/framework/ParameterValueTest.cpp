/*
 * Checks how a parameter stores its normalised value, maps it through its range, and tells its
 * callbacks and controls about changes. CountingType is an attached parameter type whose ranged
 * value changes on every call. Calls records which callback ran with which value, so a test can
 * see both the order of callbacks and whether each value was computed afresh. The tests cover
 * construction defaults, setValue with new, equal, non-finite and out-of-range input, the
 * frequency mapping, and what attaching a type or resetting the range keeps.
 */
#include <gtest/gtest.h>

#include "CustomBeatFractionParameterType.h"
#include "DrelAudioParameter.h"
#include "TypedParameters.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace morvane;

namespace
{
// A type whose ranged value counts how often it was asked, so each callback's argument shows
// whether it was computed afresh.
struct CountingType : ParameterType
{
    juce::String getTextFor (float) const override { return "count"; }
    // Each call returns the next count (1, 2, 3, …), so equal values in a log would mean a value
    // was reused. asked is mutable because this override is const.
    float getRangedValueFor (float) const override { return (float) ++asked; }
    // Counts each request to detach, made when the type is replaced.
    void removeAnyListeners() override { ++removed; }

    mutable int asked = 0;
    int removed = 0;
};

struct Calls
{
    std::vector<std::pair<int, float>> log;

    // Returns a callback that appends (which, value) to log. It captures this, so the Calls object
    // must outlive every use of the callback.
    std::function<void (float)> recorder (int which)
    {
        return [this, which] (float v) { log.emplace_back (which, v); };
    }
};
} // namespace

TEST (ParameterValue, ConstructionPlacesTheDefaultThroughTheRange)
{
    struct Case
    {
        float defaultValue, minimum, maximum, interval, skew, expected;
    };

    // 0.5 in 0..0.8 gives 0.625. −3 in −24..3 gives 21/27 ≈ 0.77778. 0.01 in 0.001..0.5 with skew
    // 0.5 gives √(0.009 / 0.499) ≈ 0.13430. −24 in −96..0 with skew 3 gives 0.75³ = 0.421875. A
    // default of 5 above 0..1 clamps to 1.
    const Case cases[] = {
        { 12.0f, 0.0f, 18.0f, 1.0f, 1.0f, 12.0f / 18.0f }, // note values
        { 0.5f, 0.0f, 0.8f, 0.0f, 1.0f, 0.625f },          // feedback
        { -3.0f, -24.0f, 3.0f, 0.0f, 1.0f, 0.77778f },      // level
        { 0.01f, 0.001f, 0.5f, 0.0f, 0.5f, 0.13430f },      // release, skewed
        { -24.0f, -96.0f, 0.0f, 0.0f, 3.0f, 0.421875f },    // threshold, skewed
        { 5.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f },             // default outside the range is clamped
    };

    for (const auto& c : cases)
    {
        DrelAudioParameter p ("id", "Name", c.defaultValue, c.minimum, c.maximum, c.interval, c.skew);
        EXPECT_NEAR (p.getDefaultValue(), c.expected, 1.0e-5f);
        EXPECT_EQ (p.getValue(), p.getDefaultValue());
        // Compared with the clamped default, because the stored normalised default never leaves
        // 0..1.
        EXPECT_NEAR (p.getRangedValue(), juce::jlimit (c.minimum, c.maximum, c.defaultValue), 1.0e-5f);
    }
}

TEST (ParameterValue, CallbacksRunInBindOrderEachWithAFreshValue)
{
    DrelAudioParameter p ("id", "Name", 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    auto* type = new CountingType();
    p.setParameterType (type);

    Calls calls;
    for (int i = 0; i < 3; ++i)
        p.valueCallbacks.add (calls.recorder (i));

    p.setValue (0.5f);

    // The three callbacks got 1, 2 and 3 in the order they were added, so the type's ranged value
    // is asked once per callback rather than once per change.
    const std::vector<std::pair<int, float>> expected { { 0, 1.0f }, { 1, 2.0f }, { 2, 3.0f } };
    EXPECT_EQ (calls.log, expected);
    EXPECT_EQ (p.getValue(), 0.5f);
    // The change also marks the controls for the later refresh.
    EXPECT_TRUE (p.isControlRefreshMarked());
}

TEST (ParameterValue, UnchangedOrNonFiniteValuesRunNothing)
{
    PercentParameter p ("id", "Name", 0.5f, 0.0f, 0.8f, 0.0f, 1.0f);
    Calls calls;
    p.valueCallbacks.add (calls.recorder (0));

    // 0.625 is already the stored value (0.5 in 0..0.8), so it counts as unchanged. NaN and both
    // infinities are rejected and leave 0.625 in place.
    for (const auto v : { 0.625f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        p.setValue (v);
        EXPECT_EQ (p.getValue(), 0.625f);
    }

    EXPECT_TRUE (calls.log.empty());
    EXPECT_FALSE (p.isControlRefreshMarked());

    p.setValue (1.0f);
    ASSERT_EQ (calls.log.size(), 1u);
    // 1.0 is a real change, and the single callback receives the ranged value, the 0.8 maximum,
    // not the normalised 1.0.
    EXPECT_FLOAT_EQ (calls.log[0].second, 0.8f);
}

TEST (ParameterValue, OutOfRangeValuesAreStoredButMapInsideTheRange)
{
    DecibelsParameter p ("id", "Name", -3.0f, -24.0f, 3.0f, 0.0f, 1.0f);
    // 1.5 is stored as given, while the ranged value clamps to the +3 dB top; likewise −0.5 maps
    // to the −24 dB bottom.
    p.setValue (1.5f);
    EXPECT_EQ (p.getValue(), 1.5f);
    EXPECT_FLOAT_EQ (p.getRangedValue(), 3.0f);
    p.setValue (-0.5f);
    EXPECT_FLOAT_EQ (p.getRangedValue(), -24.0f);
}

TEST (ParameterValue, ControlRefreshOnlyWhenAsked)
{
    DrelAudioParameter p ("id", "Name", 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    // With asyncControlUpdates off, setValue leaves the refresh mark clear, and the test expects
    // updatingControls to be set instead.
    p.asyncControlUpdates = false;
    p.setValue (0.4f);
    EXPECT_FALSE (p.isControlRefreshMarked());
    EXPECT_TRUE (p.updatingControls.load());
}

TEST (ParameterValue, UpdateAudioSectionRerunsEveryCallbackWithTheCurrentValue)
{
    DrelAudioParameter p ("id", "Name", 2.0f, 0.0f, 4.0f, 0.0f, 1.0f);
    Calls calls;
    p.valueCallbacks.add (calls.recorder (0));
    p.valueCallbacks.add (calls.recorder (1));

    // Sends the current ranged value (2.0 here) to every callback in order, even though nothing
    // changed, and sets no refresh mark.
    p.updateAudioSection();

    const std::vector<std::pair<int, float>> expected { { 0, 2.0f }, { 1, 2.0f } };
    EXPECT_EQ (calls.log, expected);
    EXPECT_FALSE (p.isControlRefreshMarked());
}

TEST (ParameterValue, FrequencyMappingPlainAndMirrored)
{
    struct Case
    {
        float defaultHz, minimum, maximum;
        bool mirrored;
        float normalised, expectedHz;
    };

    // Plain rows follow 20 × 100^v on 20..2000 Hz, so 0.5 gives 200 Hz. Out-of-range input clamps
    // before mapping. Mirrored rows run from the maximum down to the minimum. 0.67366 is where
    // 8000 Hz lies on the unmirrored 1500..18000 scale.
    const Case cases[] = {
        { 20.0f, 20.0f, 2000.0f, false, 0.0f, 20.0f },
        { 20.0f, 20.0f, 2000.0f, false, 0.5f, 200.0f },
        { 20.0f, 20.0f, 2000.0f, false, 1.0f, 2000.0f },
        { 20.0f, 20.0f, 2000.0f, false, 1.5f, 2000.0f },  // clamped before mapping
        { 20.0f, 20.0f, 2000.0f, false, -0.5f, 20.0f },
        { 8000.0f, 1500.0f, 18000.0f, true, 0.0f, 18000.0f },
        { 8000.0f, 1500.0f, 18000.0f, true, 1.0f, 1500.0f },
        { 8000.0f, 1500.0f, 18000.0f, false, 0.67366f, 8000.0f },
        { 8000.0f, 1500.0f, 18000.0f, true, 2.0f, 1500.0f },
    };

    for (const auto& c : cases)
    {
        FrequencyParameter p ("id", "Name", c.defaultHz, c.minimum, c.maximum);
        p.mirrored = c.mirrored;
        EXPECT_NEAR (p.getRangedValueFor (c.normalised), c.expectedHz, c.expectedHz * 1.0e-4f)
            << c.normalised << (c.mirrored ? " mirrored" : "");
    }
}

TEST (ParameterValue, FrequencyDefaultsAndRange)
{
    FrequencyParameter lowCut ("dLcut", "Low cut", 20.0f, 20.0f, 2000.0f);
    // 20 Hz is the minimum, so the default normalises to 0. The high cut's 21000 Hz default is its
    // maximum, so it normalises to 1.
    EXPECT_EQ (lowCut.getDefaultValue(), 0.0f);
    EXPECT_NEAR (lowCut.getRangedValue(), 20.0f, 1.0e-3f);

    FrequencyParameter highCut ("dHcut", "High cut", 21000.0f, 1000.0f, 21000.0f);
    EXPECT_NEAR (highCut.getDefaultValue(), 1.0f, 1.0e-6f);

    // The default of a mirrored parameter stays where the default frequency lies on the plain
    // scale, so it reads mirrored.
    FrequencyParameter damping ("dDamp", "Damping", 8000.0f, 1500.0f, 18000.0f);
    damping.mirrored = true;
    EXPECT_NEAR (damping.getDefaultValue(), 0.67366f, 1.0e-5f);
    // The mirrored reading of that default is 1500 + 18000 − 8000 = 11500 Hz.
    EXPECT_NEAR (damping.getRangedValue(), 11500.0f, 0.05f);

    // Its own range stays 0..1, so normalising is a clamp.
    EXPECT_EQ (damping.normalise (0.3f), 0.3f);
    EXPECT_EQ (damping.normalise (7.0f), 1.0f);
}

TEST (ParameterValue, AttachingATypeCopiesItsRangeWithoutCallbacks)
{
    BPMAndTimeSignature tempo;
    DrelAudioParameter p ("dLSpe", "Left Rate", 12.0f, 0.0f, 18.0f, 1.0f, 1.0f);
    Calls calls;
    p.valueCallbacks.add (calls.recorder (0));
    const auto before = p.getValue();

    auto* type = new CustomBeatFractionParameterType (tempo, true);
    type->range = juce::NormalisableRange<float> (0.0f, 18.0f, 1.0f);
    p.setParameterType (type);

    // Attaching copies the type's 0..18 step-1 range and sets the type's owner. It leaves the
    // value and the default as they were, and runs no callbacks and sets no refresh mark.
    EXPECT_TRUE (calls.log.empty());
    EXPECT_FALSE (p.isControlRefreshMarked());
    EXPECT_EQ (p.getValue(), before);
    EXPECT_EQ (p.getDefaultValue(), before);
    EXPECT_EQ (type->owner, &p);
    EXPECT_EQ (p.range.start, 0.0f);
    EXPECT_EQ (p.range.end, 18.0f);
    EXPECT_EQ (p.range.interval, 1.0f);
    EXPECT_FLOAT_EQ (p.getRangedValue(), 2.0f); // "1/4" at 120 BPM in 4/4
    // After attaching, tempo holds exactly one listener.
    EXPECT_EQ (tempo.listeners.size(), 1);

    // A replacement detaches the old type from what it listens to.
    auto* counting = new CountingType();
    counting->range = juce::NormalisableRange<float> (0.0f, 5.0f, 0.5f);
    p.setParameterType (counting);
    EXPECT_EQ (tempo.listeners.size(), 0);
    // The new type's 0..5 range with step 0.5 replaces the old one, again without any callback.
    EXPECT_EQ (p.range.end, 5.0f);
    EXPECT_EQ (p.range.interval, 0.5f);
    EXPECT_TRUE (calls.log.empty());
}

TEST (ParameterValue, SetRangeKeepsTheMappingFunctions)
{
    DrelAudioParameter p ("id", "Name", 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    // Mapping functions and a symmetric skew, as an attached type may bring them.
    p.range = juce::NormalisableRange<float> (0.0f, 1.0f,
                                              [] (float, float, float proportion) { return 100.0f * proportion; },
                                              [] (float, float, float value) { return value / 100.0f; });
    p.range.symmetricSkew = true;

    // Replaces start, end, interval and skew only. The custom conversions stay, so 0.25 still maps
    // to 100 × 0.25 = 25 and 50 maps back to 0.5 despite the new −10..10 bounds, and symmetricSkew
    // stays true.
    p.setRange (-10.0f, 10.0f, 0.5f, 2.0f);
    EXPECT_EQ (p.range.start, -10.0f);
    EXPECT_EQ (p.range.end, 10.0f);
    EXPECT_EQ (p.range.interval, 0.5f);
    EXPECT_EQ (p.range.skew, 2.0f);
    EXPECT_TRUE (p.range.symmetricSkew);
    EXPECT_EQ (p.range.convertFrom0to1 (0.25f), 25.0f);
    EXPECT_EQ (p.range.convertTo0to1 (50.0f), 0.5f);
}
