/*
 * Checks the chorus's three delay lines (left, right, and a centre line fed with the mono mean),
 * its two sine sweeps and its dry/wet mix against hand-computed samples. Each test builds a fresh
 * chorus through setUp, which sets every control before prepare. It then feeds the chorus through
 * run, which splits the signal into blocks. The last test recomputes the whole algorithm sample by
 * sample with its own lines and oscillators and demands identical floats. Any change to the order
 * of reads, writes or rounding in the chorus therefore shows up there first.
 */
#include <gtest/gtest.h>

#include "StereoChorus.h"
#include "UnitTestSignals.h"

#include <limits>

using unittest::Stereo;

namespace
{
// Base delay 0 puts the shortest tap at 1 ms. The controls are set before prepare, so the first
// processed sample already uses them.
void setUp (morvane::StereoChorus& c, double rate, float mix, float depthMs, float rateHz)
{
    c.setMix (mix);
    c.setDepth (depthMs);
    c.setRate (rateHz);
    c.setBaseDelay (0.0f);
    c.prepare (rate, 512, 2);
}

// Denormals are flushed here just as in the per-sample reference below, so outputs can be compared
// for exact equality.
Stereo run (morvane::StereoChorus& c, Stereo input, int blockSize = 512)
{
    juce::ScopedNoDenormals noDenormals;
    return unittest::inBlocks (std::move (input), blockSize, [&] (float* l, float* r, int n) { c.process (l, r, n); });
}
} // namespace

TEST (StereoChorus, LinesSizedOnceForTwoHundredMilliseconds)
{
    morvane::StereoChorus c;
    for (auto* line : { &c.leftLine, &c.rightLine, &c.centreLine })
        EXPECT_EQ (line->bufferLength, 8830);

    c.prepare (192000.0, 512, 2);
    for (auto* line : { &c.leftLine, &c.rightLine, &c.centreLine })
    {
        EXPECT_EQ (line->bufferLength, 8830);
        EXPECT_EQ (line->getSampleRate(), 192000.0);
    }
    EXPECT_EQ (c.getSampleRate(), 44100.0);   // the chorus's own rate field is not used
}

TEST (StereoChorus, MixZeroPassesInputAndKeepsFeedingLines)
{
    morvane::StereoChorus c;
    setUp (c, 48000.0, 0.0f, 5.0f, 0.25f);
    const auto input = unittest::noise (1000, 0.5f, 5);
    const auto out = run (c, input);
    // With mix 0 the output equals the input exactly, yet the lines still record it. After 1000
    // samples the write index is 1000, and the centre line holds the mean of both channels.
    EXPECT_EQ (out.left, input.left);
    EXPECT_EQ (out.right, input.right);
    EXPECT_EQ (c.leftLine.buffer[999], input.left[999]);
    EXPECT_EQ (c.centreLine.buffer[10], (input.left[10] + input.right[10]) * 0.5f);
    EXPECT_EQ (c.leftLine.writeIndex, 1000);
}

TEST (StereoChorus, FixedTapsAtEveryRateAndCentreTapReachesBothSides)
{
    // Depth 0: every tap sits at 1 ms; the centre tap adds 0.8 x the delayed mono sum to both sides.
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    for (double rate : rates)
    {
        morvane::StereoChorus c;
        setUp (c, rate, 1.0f, 0.0f, 0.25f);
        // Worked: 44100 × 0.001 = 44.1, so delay is 44 and frac is about 0.1. At 48 and 96 kHz,
        // frac is 0.
        const int delay = (int) (rate * 0.001);
        const auto input = unittest::noise (600, 0.5f, 9);
        Stereo leftOnly { input.left, std::vector<float> (input.left.size(), 0.0f) };
        const auto out = run (c, leftOnly);

        // Mirrors the chorus's own conversion through float and double, so frac carries the same
        // rounding.
        const double frac = (double) ((float) ((double) (1.0f * (float) rate) * 0.001)) - delay;
        // Starting at delay + 1 keeps the older interpolation index, i - delay - 1, at or above 0.
        for (int i = delay + 1; i < 600; ++i)
        {
            // Linear interpolation between the sample delay steps back and the one before it,
            // weighted by frac.
            auto tap = [&] (const std::vector<float>& x) { return (1.0 - frac) * x[(size_t) (i - delay)] + frac * x[(size_t) (i - delay - 1)]; };
            const double mono = 0.5 * tap (leftOnly.left);
            ASSERT_NEAR (out.left[(size_t) i], tap (leftOnly.left) + 0.8 * mono, 1e-6) << rate << " " << i;
            // The right input is silent, so the right output is only the centre tap: 0.8 times the
            // delayed mean.
            ASSERT_NEAR (out.right[(size_t) i], 0.8 * mono, 1e-6) << rate << " " << i;
        }
    }
}

TEST (StereoChorus, SweepQuarterPhasePutsLeftAndRightTapsAtTheirEnds)
{
    // 1 kHz: one sample per millisecond. Rate 0 holds the phase at 0; a rate of a quarter of the
    // sample rate then moves it to 0.25 in one step: left tap at 1 ms, right tap at 1 + depth.
    morvane::StereoChorus c;
    // Rate 0 keeps the sweep at phase 0 through the 20-sample ramp, which fills the lines with
    // 0..19 and 0..-19.
    setUp (c, 1000.0, 1.0f, 4.0f, 0.0f);
    Stereo ramp { std::vector<float> (20), std::vector<float> (20) };
    for (int i = 0; i < 20; ++i)
    {
        ramp.left[(size_t) i] = (float) i;
        ramp.right[(size_t) i] = (float) -i;   // mono sum 0: the centre tap stays silent
    }
    run (c, ramp);

    c.setRate (250.0f);
    Stereo next { { 20.0f }, { -20.0f } };
    // Sample 20 is read before it is written. So the left 1-sample delay returns 19, and the right
    // 5-sample delay (1 + 4 ms at one sample per ms) returns -15.
    const auto out = run (c, next);
    // One step of 250 / 1000 moves the phase from 0 to exactly 0.25.
    EXPECT_EQ (c.sideLfo.phase, 0.25f);
    EXPECT_NEAR (out.left[0], 19.0f, 0.01f);
    EXPECT_NEAR (out.right[0], -15.0f, 0.01f);
}

TEST (StereoChorus, NewRateTakesEffectAtNextSampleWithoutGlide)
{
    morvane::StereoChorus c;
    setUp (c, 48000.0, 0.5f, 5.0f, 0.25f);
    Stereo one { { 0.0f }, { 0.0f } };
    run (c, one);
    // The increment is the rate over the sample rate, rounded to float.
    EXPECT_EQ (c.sideLfo.increment, (float) (0.25 / 48000.0));

    c.setRate (2.0f);
    run (c, one);
    EXPECT_EQ (c.sideLfo.increment, (float) (2.0 / 48000.0));
    // The centre sweep runs at 0.75 of the set rate, so 2 Hz gives 1.5 Hz.
    EXPECT_EQ (c.centreLfo.increment, (float) (1.5 / 48000.0));
    EXPECT_FALSE (c.getRateHz().isSmoothing());
}

TEST (StereoChorus, BlockSplitInvariance)
{
    const auto input = unittest::noise (9000, 0.5f, 21);
    unittest::expectSameOutputForEveryBlockSize ([&] (int blockSize)
    {
        morvane::StereoChorus c;
        setUp (c, 44100.0, 0.5f, 5.0f, 3.0f);
        return run (c, input, blockSize);
    });
}

TEST (StereoChorus, ReadsStayInsideLinesForAnyRateOrDepth)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero, negative, NaN, infinite and huge rates, crossed with depths from 0 to ±1e9, must all
    // keep reads inside the lines.
    const float rates[] = { 0.0f, -3.0f, nan, inf, -inf, 1.0e6f, 1.0e30f, 66.0f };
    const float depths[] = { 5.0f, 0.0f, 1.0e9f, -1.0e9f };

    for (double sampleRate : unittest::sampleRates)
        for (float rate : rates)
            for (float depth : depths)
            {
                morvane::StereoChorus c;
                setUp (c, sampleRate, 1.0f, depth, rate);
                auto input = unittest::noise (3000, 1.0f, 4);
                // One NaN input sample is injected; the test still demands finite output and a
                // peak below 4.
                input.left[50] = nan;
                const auto out = run (c, input);
                ASSERT_TRUE (unittest::allFinite (out)) << sampleRate << " " << rate << " " << depth;
                ASSERT_LT (unittest::peak (out), 4.0f);
            }

    // A rate that is not finite or negative stops the sweep; a sane rate then sweeps again.
    morvane::StereoChorus c;
    setUp (c, 48000.0, 1.0f, 5.0f, nan);
    Stereo one { { 0.0f }, { 0.0f } };
    run (c, one);
    // A NaN rate leaves the increment at 0.
    EXPECT_EQ (c.sideLfo.increment, 0.0f);
    c.setRate (-1.0f);
    run (c, one);
    // After a negative rate, the phase has not moved from 0.
    EXPECT_EQ (c.sideLfo.phase, 0.0f);
    c.setRate (4800.0f);
    run (c, one);
    // 4800 / 48000 = 0.1, so one sample moves the phase from 0 to 0.1.
    EXPECT_EQ (c.sideLfo.phase, 0.1f);
}

TEST (StereoChorus, MatchesThePlainPerSampleAlgorithmBitForBit)
{
    // The chorus keeps its oscillators in working copies and computes an increment only when the
    // rate changes; the result must be exactly that of the plain per-sample order.
    const double rate = 48000.0;
    // 20000 samples against lines of 8830 make the write index wrap twice.
    const auto input = unittest::noise (20000, 0.7f, 37);   // the lines wrap twice

    morvane::StereoChorus chorus;
    setUp (chorus, rate, 0.4f, 5.0f, 1.5f);
    auto out = input;
    {
        juce::ScopedNoDenormals noDenormals;
        int start = 0;
        // The block sizes add up to 20000. The fifth block starts at sample 2578, where the rate
        // changes, matching i == 2578 in the reference loop.
        for (int b : { 500, 1, 77, 2000, 3422, 14000 })
        {
            if (start == 2578)
                chorus.setRate (7.0f);
            chorus.process (out.left.data() + start, out.right.data() + start, b);
            start += b;
        }
    }

    morvane::SineLFO side, centre;
    side.setSampleRate (rate);
    centre.setSampleRate (rate);
    std::vector<float> lineL (8830), lineR (8830), lineC (8830);
    int w = 0;
    float lfoRate = 1.5f;
    for (int i = 0; i < 20000; ++i)
    {
        if (i == 2578)
            lfoRate = 7.0f;
        const float depth = 5.0f, m = 0.4f;
        const float xL = input.left[(size_t) i], xR = input.right[(size_t) i];
        side.frequency = lfoRate;
        side.updateIncrement();
        centre.frequency = 0.75 * (double) lfoRate;
        centre.updateIncrement();
        // Both sweeps advance once per sample, after their increments are refreshed from the
        // current rate.
        const float s1 = side.process(), s2 = centre.process();
        const float h = 0.5f * s1, o = 0.0f + 1.0f;
        // Tap times in ms: left and right swing in opposite directions over the depth, and the
        // centre follows its own sweep. Each adds the zero base delay plus 1 ms.
        const float taps[] = { (h + 0.5f) * depth + o, (0.5f - h) * depth + o, (0.5f * s2 + 0.5f) * depth + o };
        const std::vector<float>* lines[] = { &lineL, &lineR, &lineC };
        float y[3];
        for (int tap = 0; tap < 3; ++tap)
        {
            const auto& line = *lines[tap];
            // Converts milliseconds to samples through the same float and double steps as the
            // chorus; for example, 3.5 ms at 48 kHz is 168.0 samples.
            const float d = (float) ((double) (taps[tap] * (float) rate) * 0.001);
            const int k = (int) d;
            // The read point is k samples behind the write index, wrapped into 0..8829.
            int r = w - k;
            if (r < 0) r += 8830;
            const float a = line[(size_t) r];
            // b is the sample one step older than a; when r is 0, it wraps to index 8829.
            const int p = r > 0 ? r : 8830;
            const float b = line[(size_t) (p - 1)];
            y[tap] = (b - a) * (d - (float) k) + a;
        }
        // All three taps read before this sample is written, so in the reference the current input
        // never reaches its own output.
        lineL[(size_t) w] = xL;
        lineR[(size_t) w] = xR;
        lineC[(size_t) w] = (xL + xR) * 0.5f;
        w = w + 1 == 8830 ? 0 : w + 1;
        // Each side is its own tap plus 0.8 of the centre tap, crossfaded with the dry input by m.
        ASSERT_EQ (out.left[(size_t) i], (y[0] + 0.8f * y[2]) * m + xL * (1.0f - m)) << i;
        ASSERT_EQ (out.right[(size_t) i], (y[1] + 0.8f * y[2]) * m + xR * (1.0f - m)) << i;
    }
}
