/*
 * Unit tests that fix the exact sample-by-sample output of the engine's small DSP blocks: the
 * linear parameter ramp and its shared variant, the sine LFO, the interpolated delay line, the
 * allpass built on it, and the default buffer processing of AudioComponent. Many tests also read
 * public state such as current, countdown, phase, writeIndex and buffer, so they fix how those
 * fields change and not only what the blocks return. Every test builds its own objects, so no
 * state carries from one test to the next.
 */
#include <gtest/gtest.h>

#include "AllpassFilterDelay.h"
#include "InterpolatedDelay.h"
#include "LinearRamp.h"
#include "SineLFO.h"

#include <vector>

//============================================================================ LinearRamp

TEST (LinearRamp, StepsAndEdgeCases)
{
    struct Case
    {
        int steps;
        float from, to;
        std::vector<float> expected;
    };
    // Each row shows a ramp rule: 4 steps from 0 to 1 move by 0.25 and then hold at 1; 0 steps
    // jump straight to the target; 2 steps from 1 to -1 move by -1, giving 0 and then -1.
    const Case cases[] = {
        { 4, 0.0f, 1.0f, { 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f } },
        { 0, 0.0f, 1.0f, { 1.0f, 1.0f } },
        { 2, 1.0f, -1.0f, { 0.0f, -1.0f, -1.0f } },
    };

    for (const auto& c : cases)
    {
        LinearRamp r;
        // Setting target to from first means setTarget(c.to) sees a new value, so the ramp starts
        // from c.from.
        r.current = r.target = c.from;
        r.setRampLength (c.steps);
        r.setTarget (c.to);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (r.next(), c.expected[i]) << "steps " << c.steps << " call " << i;
    }
}

TEST (LinearRamp, LastStepIsCurrentPlusStepThenTargetExactly)
{
    LinearRamp r;
    r.setRampLength (3);
    r.setTarget (1.0f);                  // step 1/3 does not land exactly
    float last = 0.0f;
    for (int i = 0; i < 3; ++i)
        last = r.next();
    // Three steps of 1/3 need not sum to exactly 1, and the third call returns that summed current
    // as it is.
    EXPECT_EQ (last, r.current);
    // Only the call after the ramp ends returns the target exactly, and the countdown is then
    // spent.
    EXPECT_EQ (r.next(), 1.0f);
    EXPECT_EQ (r.countdown, 0);
}

TEST (LinearRamp, NewRampLengthCutsRampAndKeepsStaleCurrent)
{
    LinearRamp r;
    r.setRampLength (4);
    r.setTarget (1.0f);
    r.next();
    r.next();                            // current 0.5
    // Setting a length in mid-ramp ends the ramp: the next value is already the target, while
    // current stays at the 0.5 it had reached.
    r.setRampLength (4);
    EXPECT_EQ (r.next(), 1.0f);
    EXPECT_EQ (r.current, 0.5f);

    r.setTarget (0.5f);                  // ramps from the stale 0.5, so a flat ramp
    EXPECT_EQ (r.next(), 0.5f);
    r.setTarget (0.0f);
    // The new ramp starts from the stale 0.5: 0.5 - 0.5/4 = 0.375.
    EXPECT_EQ (r.next(), 0.375f);
}

TEST (LinearRamp, SameTargetDoesNotRestart)
{
    LinearRamp r;
    r.setRampLength (4);
    r.setTarget (1.0f);
    r.next();
    r.setTarget (1.0f);
    // Repeating the same target keeps the running ramp, so one of four steps is used and three
    // remain, and the next value is the second step, 0.5.
    EXPECT_EQ (r.countdown, 3);
    EXPECT_EQ (r.next(), 0.5f);
}

TEST (SharedLinearRamp, BehavesLikeThePlainRamp)
{
    // Targets handed over between samples give exactly the plain ramp's values, also when
    // several arrive before the next sample: the same target again, one that changes and comes
    // back (the ramp restarts toward it), one that changes twice.
    LinearRamp plain;
    SharedLinearRamp shared;
    plain.setRampLength (5);
    shared.setRampLength (5);

    const std::vector<float> targetsBetweenSteps[] = { { 1.0f }, { 1.0f }, { 0.25f }, { -2.0f, 0.25f },
                                                       { 0.25f, 0.25f }, { 3.0f, 5.0f }, { -2.0f } };
    for (const auto& targets : targetsBetweenSteps)
    {
        for (float t : targets)
        {
            plain.setTarget (t);
            shared.setTarget (t);
        }
        // Three samples per group are fewer than the length of 5, so each new target breaks into
        // an unfinished ramp.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (shared.next(), plain.next()) << targets.front();
    }
}

TEST (SharedLinearRamp, TargetBeforePreparationIsInForceAtOnce)
{
    // A target set while the ramp still has its construction length is taken before the new
    // length cuts the ramp: the target holds at once and current stays where it was.
    SharedLinearRamp r;
    r.setRampLength (1323);
    r.setTarget (0.7f);
    // With 1323 and then 1440 the target 0.7 is already in force, so the first sample returns it
    // without ramping.
    r.setRampLength (1440);
    EXPECT_EQ (r.next(), 0.7f);
    EXPECT_EQ (r.ramp.current, 0.0f);

    r.setTarget (1.0f);                  // next change fades from the stale 0
    EXPECT_FLOAT_EQ (r.next(), 1.0f / 1440.0f);

    // A NaN target is refused and the stored target stays at 1.
    r.setTarget (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (r.getTarget(), 1.0f);
}

//============================================================================ SineLFO

TEST (SineLFO, QuarterStepsAndWrap)
{
    morvane::SineLFO lfo;
    lfo.setSampleRate (4.0);
    lfo.frequency = 1.0;
    lfo.updateIncrement();
    // One cycle per second at four samples per second gives an increment of 1/4 cycle per sample.
    EXPECT_EQ (lfo.increment, 0.25f);

    // Each call advances the phase before it computes the value, so the first call is already at
    // phase 0.25, where -sin(2π·0.25) = -1; the fourth call reaches phase 1, wraps to 0 and gives
    // 0.
    const float expected[] = { -1.0f, 0.0f, 1.0f, 0.0f, -1.0f };
    for (float e : expected)
        EXPECT_NEAR (lfo.process(), e, 2e-4f);
    EXPECT_EQ (lfo.phase, 0.25f);
}

TEST (SineLFO, ValuesFollowMinusSineOfPhase)
{
    morvane::SineLFO lfo;
    lfo.setSampleRate (48000.0);
    lfo.frequency = 3.0;
    lfo.updateIncrement();
    for (int i = 0; i < 20000; ++i)
    {
        const float v = lfo.process();
        // The phase read here is the one after the advance, so each value matches -sin at the new
        // phase.
        ASSERT_NEAR (v, -std::sin (juce::MathConstants<double>::twoPi * lfo.phase), 2.5e-4) << i;
    }
}

TEST (SineLFO, LargeIncrementWrapsByOneSubtractionOnly)
{
    morvane::SineLFO lfo;
    lfo.increment = 1.5f;
    lfo.process();
    // 0 + 1.5 = 1.5, and one subtraction of 1 gives 0.5; next 0.5 + 1.5 = 2.0 gives 1.0, and 1.0 +
    // 1.5 = 2.5 gives 1.5, so the phase can stay at 1 or above.
    EXPECT_EQ (lfo.phase, 0.5f);
    lfo.process();
    EXPECT_EQ (lfo.phase, 1.0f);
    lfo.process();
    EXPECT_EQ (lfo.phase, 1.5f);
}

TEST (Oscillator, SampleRateUpdatesIncrement)
{
    morvane::SineLFO lfo;
    EXPECT_EQ (lfo.frequency, 440.0);
    lfo.setSampleRate (44000.0);
    EXPECT_EQ (lfo.rate, 44000.0);
    EXPECT_EQ (lfo.getSampleRate(), 44000.0);
    // With the default 440 Hz, 440 / 44000 = 0.01 cycle per sample.
    EXPECT_EQ (lfo.increment, 0.01f);
}

//============================================================================ delay lines

namespace
{
// Feeds a unit impulse followed by zeros and collects every output sample.
std::vector<float> impulseResponse (morvane::InterpolatedDelay& line, int length)
{
    std::vector<float> out;
    for (int i = 0; i < length; ++i)
        out.push_back (line.process (i == 0 ? 1.0f : 0.0f));
    return out;
}
} // namespace

TEST (InterpolatedDelay, ImpulseResponses)
{
    struct Case
    {
        double ms;
        std::vector<std::pair<int, float>> taps;  // sample index, value; every other sample is 0
    };
    // 1000 Hz: one sample per millisecond.
    const Case cases[] = {
        { 10.5, { { 10, 0.5f }, { 11, 0.5f } } },
        { 3.0, { { 3, 1.0f } } },
        { 3.25, { { 3, 0.75f }, { 4, 0.25f } } },
        { 1.0, { { 1, 1.0f } } },
    };

    for (const auto& c : cases)
    {
        morvane::InterpolatedDelay line;
        line.setSampleRate (1000.0);
        // The maximum is in seconds: 0.02 s is 20 samples at 1000 Hz.
        line.setMaximumDelay (0.02);
        // The delay is in milliseconds; a fraction splits the impulse between two neighbouring
        // samples by linear weights, e.g. 3.25 ms gives 0.75 at sample 3 and 0.25 at sample 4.
        line.setDelay (c.ms);
        const auto out = impulseResponse (line, 30);

        std::vector<float> expected (30, 0.0f);
        for (auto [index, value] : c.taps)
            expected[(size_t) index] = value;
        EXPECT_EQ (out, expected) << c.ms << " ms";
    }
}

TEST (InterpolatedDelay, ZeroDelayPassesWithGainAndWritesNothing)
{
    morvane::InterpolatedDelay line;
    line.setSampleRate (1000.0);
    line.setMaximumDelay (0.01);
    line.gainDb = 6.0f;
    line.setDelay (0.0);
    // 0.1660964 is log2(10)/20, so this is 10^(dB/20), about 1.995 for 6 dB.
    EXPECT_FLOAT_EQ (line.outputGain, std::exp2 (6.0f * 0.1660964f));
    EXPECT_FLOAT_EQ (line.process (0.5f), 0.5f * line.outputGain);
    // With no delay the input is scaled and returned, so the write index stays at 0 and the buffer
    // stays all zero.
    EXPECT_EQ (line.writeIndex, 0);
    for (int i = 0; i < line.bufferLength; ++i)
        EXPECT_EQ (line.buffer[i], 0.0f);
}

TEST (InterpolatedDelay, SizingAndReset)
{
    morvane::InterpolatedDelay line;
    line.setSampleRate (44100.0);
    line.setMaximumDelay (0.2);
    // 0.2 s at 44.1 kHz is 8820 samples, and the line holds 8830.
    EXPECT_EQ (line.bufferLength, 8830);

    line.setDelay (1.0);
    for (int i = 0; i < 100; ++i)
        line.process (1.0f);
    const int write = line.writeIndex;
    line.setMaximumDelay (0.2);            // same size: contents and indices kept
    EXPECT_EQ (line.writeIndex, write);
    // Sample 0 was written with 1.0 before the resize call, so the unchanged buffer still holds
    // it.
    EXPECT_EQ (line.buffer[0], 1.0f);

    line.setSampleRate (96000.0);          // a later rate does not resize
    EXPECT_EQ (line.bufferLength, 8830);

    line.reset();                          // cleared, written from 0, delay re-applied at 96 kHz
    EXPECT_EQ (line.writeIndex, 0);
    EXPECT_EQ (line.buffer[0], 0.0f);
    EXPECT_EQ (line.delaySamples, 96.0);
    // 1 ms at 96 kHz is 96 samples, and the read index trails write index 0 by that much, wrapped
    // to the end of the 8830-sample buffer.
    EXPECT_EQ (line.readIndex, 8830 - 96);
}

TEST (AllpassFilterDelay, ImpulseResponse)
{
    morvane::AllpassFilterDelay ap;
    ap.setSampleRate (1000.0);
    ap.setMaximumDelay (0.01);
    ap.coefficient = 0.5f;
    ap.gainDb = 12.0f;                      // the allpass ignores the line's gain
    ap.setDelay (1.0);

    // These are the values of y[n] = -g·x[n] + x[n-1] + g·y[n-1] with g = 0.5: -0.5, then 1 - 0.25
    // = 0.75, then each later value is half the one before; a 12 dB gain would have changed them.
    const float expected[] = { -0.5f, 0.75f, 0.375f, 0.1875f, 0.09375f };
    for (size_t i = 0; i < std::size (expected); ++i)
        EXPECT_EQ (ap.process (i == 0 ? 1.0f : 0.0f), expected[i]) << i;
}

TEST (AudioComponent, DefaultProcessingInterleavesChannels)
{
    // A unit whose per-sample state counts calls shows the left, right, left ... order.
    struct Counter : morvane::AudioComponent
    {
        using morvane::AudioComponent::process;
        // Each call returns the count so far and then adds one, so every output shows the order in
        // which samples were visited.
        float process (float) override { return (float) calls++; }
        int calls = 0;
    };

    Counter c;
    juce::AudioBuffer<float> stereo (2, 3);
    c.process (stereo);
    // Samples are visited frame by frame, left then right, so frame 2 holds calls 4 and 5.
    EXPECT_EQ (stereo.getSample (0, 0), 0.0f);
    EXPECT_EQ (stereo.getSample (1, 0), 1.0f);
    EXPECT_EQ (stereo.getSample (0, 2), 4.0f);
    EXPECT_EQ (stereo.getSample (1, 2), 5.0f);

    juce::AudioBuffer<float> three (3, 2);
    three.clear();
    c.process (three);
    // With three channels the count stays at 6, so no per-sample call is made, yet the buffer no
    // longer reports itself as cleared.
    EXPECT_EQ (c.calls, 6);
    EXPECT_FALSE (three.hasBeenCleared());

    c.prepare (96000.0, 512, 1);
    // prepare stores the rate, block size and channel count in the component's fields.
    EXPECT_EQ (c.getSampleRate(), 96000.0);
    EXPECT_EQ (c.blockSize, 512);
    EXPECT_EQ (c.numChannels, 1);
    EXPECT_EQ (c.process(), 0.0f);
}
