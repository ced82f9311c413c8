/*
 * Tests SideChainCompressor's ducking path, in which a stereo key signal drives two level
 * followers and a dB gain law that scales a delayed copy of the wet signal. run feeds key and wet
 * to duck in matching slices. prepared sets threshold and release and then calls prepareDucking,
 * which fixes the look-ahead; once prepared, later threshold changes ramp. The last test rebuilds
 * the per-sample algorithm from LevelFollower and LinearRamp and requires bit-identical output,
 * which pins down the order of detection, ramping, gain and delay.
 */
#include <gtest/gtest.h>

#include "SideChainCompressor.h"
#include "UnitTestSignals.h"

#include <limits>

using unittest::Stereo;

namespace
{
struct Keyed
{
    Stereo key, wet;
};

Stereo run (SideChainCompressor& c, const Stereo& key, Stereo wet, int blockSize = 512)
{
    // Denormals are flushed around the duck calls; MatchesThePlainPerSampleAlgorithmBitForBit does
    // the same around its own loop.
    juce::ScopedNoDenormals noDenormals;
    const int length = (int) wet.left.size();
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        c.duck (key.left.data() + start, key.right.data() + start, wet.left.data() + start, wet.right.data() + start, n);
    }
    return wet;
}

Stereo constant (int length, float left, float right)
{
    return { std::vector<float> ((size_t) length, left), std::vector<float> ((size_t) length, right) };
}

SideChainCompressor& prepared (SideChainCompressor& c, double rate, float thresholdDb)
{
    c.setThreshold (thresholdDb);
    c.setRelease (0.01);
    c.prepareDucking (rate);
    return c;
}
} // namespace

TEST (SideChainCompressor, LookAheadPerSampleRate)
{
    struct Case { double rate; int samples; };
    // The look-ahead is the rate over 1000, truncated, which is 1 ms; for example 22050 Hz gives
    // 22.
    const Case cases[] = { { 8000.0, 8 }, { 22050.0, 22 }, { 44100.0, 44 }, { 48000.0, 48 }, { 88200.0, 88 },
                           { 96000.0, 96 }, { 192000.0, 192 }, { 384000.0, 384 } };

    for (const auto& c : cases)
    {
        SideChainCompressor d;
        EXPECT_EQ (prepared (d, c.rate, -24.0f).lookAheadLength, c.samples);

        // With a silent key the wet signal passes unchanged, delayed by the look-ahead.
        const auto wet = unittest::noise (1000, 0.5f, 1);
        // Silent key, in blocks of 100 so the look-ahead delay crosses block edges; the first
        // look-ahead samples come out as zeros.
        const auto out = run (d, constant (1000, 0.0f, 0.0f), wet, 100);
        for (int i = 0; i < 1000; ++i)
        {
            const float expectedL = i < c.samples ? 0.0f : wet.left[(size_t) (i - c.samples)];
            const float expectedR = i < c.samples ? 0.0f : wet.right[(size_t) (i - c.samples)];
            ASSERT_EQ (out.left[(size_t) i], expectedL) << c.rate << " " << i;
            ASSERT_EQ (out.right[(size_t) i], expectedR) << c.rate << " " << i;
        }
    }
}

TEST (SideChainCompressor, GainAtKnownKeyLevels)
{
    const float minus12 = std::pow (10.0f, -12.0f / 20.0f);
    struct Case { float keyLeft, keyRight, thresholdDb, expectedDb; };
    // The gain in dB is min(0, (threshold - level) * (1 - 1/4)); for example, a key at -12 dB
    // against a threshold of -24 gives -12 * 0.75 = -9 dB.
    const Case cases[] = {
        { minus12, minus12, -24.0f, -9.0f },       // 12 dB over, ratio 4
        { minus12, minus12, -6.0f, 0.0f },         // under the threshold
        { minus12, 0.0f, -24.0f, (-24.0f + 18.0206f) * 0.75f },  // one channel counts half: key at -18 dB
        { 1.0f, 1.0f, -96.0f, -72.0f },
    };

    // The key level is the mean of both followers, so one channel at -12 dB reads 6.02 dB lower,
    // at -18.02 dB, and gives about -4.48 dB; a full-scale key against -96 gives -72 dB.
    for (double rate : { 44100.0, 96000.0 })
        for (const auto& c : cases)
        {
            SideChainCompressor d;
            prepared (d, rate, c.thresholdDb);
            // 20000 samples let the followers settle; the wet signal is +1 and -1, so the last
            // output is the gain itself, negated on the right.
            const auto out = run (d, constant (20000, c.keyLeft, c.keyRight), constant (20000, 1.0f, -1.0f));
            const float expected = std::pow (10.0f, c.expectedDb / 20.0f);
            EXPECT_NEAR (out.left.back(), expected, 1e-4f) << rate << " " << c.thresholdDb;
            EXPECT_NEAR (out.right.back(), -expected, 1e-4f);
        }
}

TEST (SideChainCompressor, ThresholdRampsOverTenMillisecondsOncePrepared)
{
    SideChainCompressor d;
    d.setThreshold (-24.0f);
    d.setThreshold (-12.0f);            // before preparation: at once
    d.prepareDucking (48000.0);
    EXPECT_EQ (d.threshold.next(), -12.0f);

    d.setThreshold (-24.0f);
    // 10 ms at 48 kHz is 480 steps of 12 / 480 = 0.025 dB, so the first step lands at -12.025.
    EXPECT_FLOAT_EQ (d.threshold.next(), -12.0f - 12.0f / 480.0f);
    for (int i = 1; i < 479; ++i)
        d.threshold.next();
    EXPECT_NEAR (d.threshold.next(), -24.0f, 1e-3f);
    // After the 480th step the ramp holds its target exactly.
    EXPECT_EQ (d.threshold.next(), -24.0f);
}

TEST (SideChainCompressor, ReleaseAppliesFromNextBlockAtDetectorRate)
{
    SideChainCompressor d;
    // An attack coefficient is already in place before any preparation.
    EXPECT_NEAR (d.detectorLeft.attackCoefficient, 0.9775866886167367, 1e-15);
    d.setRelease (0.5);
    Stereo one = constant (1, 0.0f, 0.0f);
    // A one-sample block applies the pending release; the coefficient changes in duck, not in
    // setRelease.
    run (d, one, one);
    EXPECT_NEAR (d.detectorLeft.releaseCoefficient, 0.99995466, 1e-8);
    EXPECT_EQ (d.detectorRight.releaseCoefficient, d.detectorLeft.releaseCoefficient);

    d.prepareDucking (96000.0);         // the rate moves, the coefficients stay until the next change
    EXPECT_NEAR (d.detectorLeft.releaseCoefficient, 0.99995466, 1e-8);
    EXPECT_NEAR (d.detectorLeft.attackCoefficient, 0.9775866886167367, 1e-15);
    d.setRelease (0.01);
    run (d, one, one);
    // 0.01 s at 96 kHz is 960 samples, the divisor in the expected exponent.
    EXPECT_NEAR (d.detectorLeft.releaseCoefficient, std::exp (-0.9996723408132061 / 960.0), 1e-15);
    EXPECT_EQ (d.process (0.5f), 0.0f);
}

TEST (SideChainCompressor, BlockSplitInvariance)
{
    const auto key = unittest::sine (9000, 0.8f, 3.0, 48000.0);
    const auto wet = unittest::noise (9000, 0.5f, 13);
    unittest::expectSameOutputForEveryBlockSize ([&] (int blockSize)
    {
        SideChainCompressor d;
        prepared (d, 48000.0, -30.0f);
        // Set after prepare, the change from -30 to -12 dB ramps, so block edges cut through the
        // ramp.
        d.setThreshold (-12.0f);         // a threshold ramp across block edges
        return run (d, key, wet, blockSize);
    });
}

TEST (SideChainCompressor, FiniteAndBoundedWithNonFiniteSamplesAndExtremeSettings)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Setting { float thresholdDb; double release; };
    const Setting settings[] = { { -96.0f, 0.001 }, { 0.0f, 0.5 }, { -24.0f, 0.0 }, { nan, nan } };

    for (double rate : unittest::sampleRates)
        for (const auto& s : settings)
        {
            SideChainCompressor d;
            // Before preparation each call takes effect at once, so the extreme value, NaN
            // included, is what the ducker starts with.
            d.setThreshold (-24.0f);
            d.setThreshold (s.thresholdDb);
            d.setRelease (s.release);
            d.prepareDucking (rate);

            auto key = unittest::noise (6000, 1.0f, 17);
            auto wet = unittest::noise (6000, 1.0f, 19);
            // Non-finite samples go into both key channels and into the wet signal; the output
            // must stay finite and no louder than the wet peak of 1.
            key.left[100] = nan;
            key.right[300] = inf;
            wet.left[200] = nan;
            const auto out = run (d, key, wet);
            ASSERT_TRUE (unittest::allFinite (out)) << rate;
            EXPECT_LE (unittest::peak (out), 1.0f);
            EXPECT_TRUE (std::isfinite (d.detectorLeft.envelope));
            // A positive, finite envelope at the end shows the follower recovered from the NaN and
            // the infinity.
            EXPECT_GT (d.detectorLeft.envelope, 0.0);   // the key is followed again
        }
}

TEST (SideChainCompressor, MatchesThePlainPerSampleAlgorithmBitForBit)
{
    // The ducker works in passes and skips the maths where the gain is exactly 1; the result must
    // be exactly that of the plain per-sample order.
    const double rate = 44100.0;
    auto key = unittest::sine (5000, 0.9f, 2.0, rate);
    for (size_t i = 2000; i < 2600; ++i)
        key.left[i] = key.right[i] = 0.0f;               // silence: level -96 dB
    const auto wet = unittest::noise (5000, 0.5f, 23);

    SideChainCompressor d;
    d.setThreshold (-30.0f);
    d.setRelease (0.05);
    d.prepareDucking (rate);
    auto out = wet;
    {
        juce::ScopedNoDenormals noDenormals;
        // The blocks sum to 5000, and the first five end at 1000, so the threshold change lands on
        // a block edge; one block is a single sample.
        const int blocks[] = { 100, 700, 1, 64, 135, 1200, 2800 };
        int start = 0;
        for (int b : blocks)
        {
            if (start == 1000)
                d.setThreshold (-6.0f);                  // a ramp across blocks
            const int n = std::min (b, 5000 - start);
            d.duck (key.left.data() + start, key.right.data() + start, out.left.data() + start, out.right.data() + start, n);
            start += n;
        }
        ASSERT_EQ (start, 5000);
    }

    // The reference uses two followers, a fixed ratio of 4, and ramps of 441 steps (10 ms at 44100
    // Hz), each stepped once per sample.
    LevelFollower e1, e2;
    for (auto* e : { &e1, &e2 })
    {
        e->rate = 44100.0;
        e->setAttack (0.001);
        // Attack is set at exactly 44100 and release at the rate rounded through float, as the
        // reference needs in order to match the ducker bit for bit.
        e->rate = (double) (float) rate;
        e->setRelease (0.05);
    }
    LinearRamp ratio, threshold;
    ratio.current = ratio.target = 4.0f;
    threshold.setTarget (-30.0f);
    ratio.setRampLength (441);
    threshold.setRampLength (441);
    const int lookAhead = 44;
    std::vector<float> ringL (lookAhead), ringR (lookAhead);
    int index = 0;

    for (int i = 0; i < 5000; ++i)
    {
        if (i == 1000)
            threshold.setTarget (-6.0f);
        const double x1 = std::abs ((double) key.left[(size_t) i]);
        const double x2 = std::abs ((double) key.right[(size_t) i]);
        const float wl = wet.left[(size_t) i], wr = wet.right[(size_t) i];
        // The key level is the mean of both followers; a zero mean gives -96 dB instead of taking
        // log10 of 0.
        const double m = (e1.process (x1) + e2.process (x2)) * 0.5;
        const double level = m > 0.0 ? 20.0 * std::log10 (m) : -96.0;
        float r = ratio.next();
        const float t = threshold.next();
        // The ratio is held within 1 to 40 before the gain law is applied.
        r = juce::jlimit (1.0f, 40.0f, r);
        const double reduction = std::min (0.0, ((double) t - level) * (double) (1.0f - 1.0f / r));
        // exp2 of dB times log2(10)/20 equals 10^(dB/20), and a zero reduction gives a gain of
        // exactly 1.
        const double g = std::exp2 (reduction * 0.16609640474436813);
        // Each output is the wet sample from 44 samples earlier, read from the ring before the
        // current sample is stored; the first 44 outputs are zeros.
        ASSERT_EQ (out.left[(size_t) i], (float) ((double) ringL[(size_t) index] * g)) << i;
        ASSERT_EQ (out.right[(size_t) i], (float) ((double) ringR[(size_t) index] * g)) << i;
        ringL[(size_t) index] = wl;
        ringR[(size_t) index] = wr;
        index = index + 1 == lookAhead ? 0 : index + 1;
    }
}
