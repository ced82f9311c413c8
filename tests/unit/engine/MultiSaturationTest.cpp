/*
 * Checks MultiSaturation in distortion type 3. That type oversamples, divides the signal by a
 * stereo envelope from its LevelFollower detector and drives it into an asymmetric curve, then
 * scales by compensation, envelope and a fixed trim and downsamples. Tests pin the curve to an
 * independent formula and check how amount maps to drive and compensation, the detector
 * coefficients, steady-level outputs and level independence. They also require robustness to
 * non-finite input, and the last reference test rebuilds the chain sample by sample and requires
 * bit-identical output.
 */
#include <gtest/gtest.h>

#include "MultiSaturation.h"
#include "UnitTestSignals.h"

#include <limits>

using unittest::Stereo;

namespace
{
// Feeds the input through process in chunks of blockSize with denormals flushed to zero, so tiny
// tails compare exactly.
Stereo run (MultiSaturation& s, Stereo input, int blockSize = 512)
{
    juce::ScopedNoDenormals noDenormals;
    return unittest::inBlocks (std::move (input), blockSize, [&] (float* l, float* r, int n) { s.process (l, r, n); });
}

Stereo constant (int length, float left, float right)
{
    return { std::vector<float> ((size_t) length, left), std::vector<float> ((size_t) length, right) };
}

// Curve 3 written from its formula, apart from the stage's code: 0.28 clamp(a, -1, 1)
// + 0.72 T(a + 0.08), with T the rational approximation of tanh.
float referenceCurve (float a)
{
    // The 0.08 offset makes the curve lopsided: curve(0) is 0.72 × tanh(0.08) ≈ 0.0575 instead of
    // 0, and curve(1) ≈ 0.851 while curve(−1) ≈ −0.803.
    const float t = a + 0.08f;
    const float t2 = t * t;
    // Evaluated in float in this fixed nested order; the sweep in CurveValues compares bit for
    // bit, so rewriting the expression can change results by a rounding step.
    const float tanh = t * (135135.0f + t2 * (17325.0f + t2 * (378.0f + t2)))
                     / (135135.0f + t2 * (62370.0f + t2 * (3150.0f + 28.0f * t2)));
    // Only the linear part is clamped to ±1; beyond that the curve rises only through the tanh
    // term, so curve(4) ≈ 0.9996.
    const float clamped = a < -1.0f ? -1.0f : (a > 1.0f ? 1.0f : a);
    return 0.28f * clamped + 0.72f * tanh;
}

// Root mean square from index from to the end, summed in double; callers skip the start so the
// envelope's settling is left out.
double rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}
} // namespace

TEST (MultiSaturation, CurveValues)
{
    struct Case { float a, expected; };
    const Case cases[] = { { 0.0f, 0.0574774f }, { 1.0f, 0.8511033f }, { -1.0f, -0.8026461f }, { 4.0f, 0.9996013f } };
    for (const auto& c : cases)
        EXPECT_NEAR (MultiSaturation::curve (c.a), c.expected, 1e-6f) << c.a;

    // Bit for bit the formula, over the whole span the drive can reach and past it.
    for (float a = -6.0f; a <= 6.0f; a += 0.001f)
        ASSERT_EQ (MultiSaturation::curve (a), referenceCurve (a)) << a;
}

TEST (MultiSaturation, AmountSetsDriveAndCompensationAtOnce)
{
    struct Case { float amount, drive, compensation; };
    // Drive is 10^(12 × amount / 20) and compensation 10^(−5 × amount / 20): amount 1 gives about
    // 3.981 and 0.5623, amount 0.5 about 1.995 and 0.7499.
    const Case cases[] = { { 0.0f, 1.0f, 1.0f }, { 1.0f, 3.9810717f, 0.5623413f }, { 0.5f, 1.9952623f, 0.7498942f } };

    MultiSaturation s;
    s.setDistortionType (3);
    s.prepare (48000.0);
    Stereo one = constant (1, 0.0f, 0.0f);
    for (const auto& c : cases)
    {
        s.setAmount (c.amount);
        // After one processed sample both targets match the amount and neither is still ramping,
        // so an amount change is not smoothed.
        run (s, one);
        EXPECT_FLOAT_EQ (s.getDrive().getTargetValue(), c.drive);
        EXPECT_FLOAT_EQ (s.getCompensation().getTargetValue(), c.compensation);
        EXPECT_FALSE (s.getDrive().isSmoothing());
        EXPECT_FALSE (s.getCompensation().isSmoothing());
        EXPECT_EQ (s.amount.load(), c.amount);
    }
}

TEST (MultiSaturation, DetectorCoefficientsFollowPreparation)
{
    struct Case { double rate, attack, release; };
    // The 48 kHz row builds its values from the attack time of about 5 µs and the 0.1 s release
    // that the bit-exact reference test gives its own detector.
    const Case cases[] = { { 44100.0, 0.0107413, 0.9997733 },
                           { 48000.0, std::exp (-0.9996723408132061 / (4.9999998882412909e-06 * 48000.0)),
                                      std::exp (-0.9996723408132061 / 4800.0) } };
    for (const auto& c : cases)
    {
        MultiSaturation s;
        // An envelope set before prepare must survive, so prepare recomputes the coefficients for
        // the new rate but keeps the detector's state.
        s.detector.envelope = 0.5;
        s.prepare (c.rate);
        EXPECT_NEAR (s.detector.attackCoefficient, c.attack, 1e-7);
        EXPECT_NEAR (s.detector.releaseCoefficient, c.release, 1e-7);
        EXPECT_EQ (s.detector.envelope, 0.5);   // not reset
    }
}

TEST (MultiSaturation, SteadyLevelsMapThroughCurveTimesEnvelope)
{
    // A steady level settles the envelope on it, so the curve sees +-1 (and 0 on a silent channel).
    const float trim = 1.1220185f;
    // Amount 0 means drive and compensation 1, so output is curve(input / envelope) × envelope ×
    // trim; with left −0.5 and right 0 the shared envelope is 0.5, and the silent right becomes
    // 0.5 × curve(0) ≈ 0.0287 times trim.
    struct Case { float left, right, expectedLeft, expectedRight; };
    const Case cases[] = {
        { 0.5f, 0.5f, 0.5f * 0.8511033f * trim, 0.5f * 0.8511033f * trim },
        { -0.5f, 0.0f, -0.5f * 0.8026461f * trim, 0.5f * 0.0574774f * trim },
        { 0.0f, 0.25f, 0.25f * 0.0574774f * trim, 0.25f * 0.8511033f * trim },
    };

    for (const auto& c : cases)
    {
        MultiSaturation s;
        s.setDistortionType (3);
        s.setAmount (0.0f);
        s.prepare (48000.0);
        const auto out = run (s, constant (48000, c.left, c.right));   // the step's overshoot has decayed
        EXPECT_NEAR (out.left.back(), c.expectedLeft, 1e-5f) << c.left << " " << c.right;
        EXPECT_NEAR (out.right.back(), c.expectedRight, 1e-5f) << c.left << " " << c.right;
    }
}

TEST (MultiSaturation, OutputScalesWithInputLevel)
{
    for (float amount : { 0.0f, 1.0f })
    {
        double reference = 0.0;
        for (float level : { 1.0f, 0.1f, 0.001f })
        {
            MultiSaturation s;
            s.setDistortionType (3);
            s.setAmount (amount);
            s.prepare (48000.0);
            const auto out = run (s, unittest::sine (9600, level, 441.0, 48000.0));
            // Dividing by the envelope makes the curve see the same shape at every input level, so
            // RMS over input level must agree within 1% from level 1 down to 0.001.
            const double ratio = rms (out.left, 4800) / level;
            if (reference == 0.0)
                reference = ratio;
            EXPECT_NEAR (ratio / reference, 1.0, 0.01) << amount << " " << level;
        }
    }
}

TEST (MultiSaturation, SilenceStaysPracticallySilent)
{
    MultiSaturation s;
    s.setDistortionType (3);
    s.prepare (44100.0);
    // Noise first charges the envelope, which then decays over two seconds of silence.
    run (s, unittest::noise (4410, 1.0f, 2));
    const auto out = run (s, constant (88200, 0.0f, 0.0f));
    // Late output is tiny but not zero: silence normalises to 0, the curve returns its offset of
    // about 0.0575, and the envelope that scales it is floored at 1e-7 in the reference chain.
    EXPECT_LT (unittest::peak (out, 80000), 1.0e-8f);
    EXPECT_GT (unittest::peak (out, 80000), 0.0f);
}

TEST (MultiSaturation, EqualChannelsStayEqual)
{
    MultiSaturation s;
    s.setDistortionType (3);
    s.setAmount (0.7f);
    s.prepare (96000.0);
    auto input = unittest::noise (5000, 0.8f, 8);
    // Both channels are divided by one shared envelope, so identical inputs must give identical
    // outputs sample for sample.
    input.right = input.left;
    const auto out = run (s, input);
    EXPECT_EQ (out.left, out.right);
}

TEST (MultiSaturation, BlockSplitInvariance)
{
    const auto input = unittest::sine (9000, 0.7f, 200.0, 44100.0);
    unittest::expectSameOutputForEveryBlockSize ([&] (int blockSize)
    {
        MultiSaturation s;
        s.setDistortionType (3);
        // Detector, smoothing and oversampling state carry across block edges, so 9000 samples of
        // a 200 Hz sine must come out the same for every split.
        s.setAmount (0.6f);
        s.prepare (44100.0);
        return run (s, input, blockSize);
    });
}

TEST (MultiSaturation, OneNonFiniteSampleLeavesNeitherNaNNorSilence)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    for (double rate : unittest::sampleRates)
        for (float amount : { 0.0f, 1.0f })
            for (float b : bad)
            {
                MultiSaturation s;
                s.setDistortionType (3);
                s.setAmount (amount);
                s.prepare (rate);
                auto input = unittest::noise (4096, 1.0f, 6);
                // A single NaN or infinity on the left at sample 1000 must reach neither the
                // output nor the envelope, and the late peak check requires audible output
                // afterwards, at every rate and both amount extremes.
                input.left[1000] = b;
                const auto out = run (s, input);
                ASSERT_TRUE (unittest::allFinite (out)) << rate << " " << amount;
                EXPECT_LT (unittest::peak (out), 4.0f);
                EXPECT_GT (unittest::peak (out, 3000), 0.1f);
                EXPECT_TRUE (std::isfinite (s.detector.envelope));
            }
}

TEST (MultiSaturation, MatchesThePlainPerSampleAlgorithmBitForBit)
{
    // The stage splits its loop and shapes several samples at once; the result must be exactly
    // that of the plain per-sample order: envelope, normalise, drive, curve, gains.
    const double rate = 48000.0;
    const float amount = 0.8f;
    auto input = unittest::noise (3000, 0.9f, 31);
    for (size_t i = 0; i < input.left.size(); ++i)
        input.left[i] *= (float) (i % 700) / 700.0f;

    MultiSaturation stage;
    stage.setDistortionType (3);
    stage.setAmount (amount);
    stage.prepare (rate);
    // Blocks of 333 leave a last block of 3000 − 9 × 333 = 3 samples, so the short-tail path is
    // covered too.
    const auto out = run (stage, input, 333);

    // Two channels with factor 2, which JUCE counts in stages of two, give four times the rate
    // through half-band polyphase IIR filters; this has to match the stage's oversampling for the
    // bits to agree.
    juce::dsp::Oversampling<float> oversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler.initProcessing (16384);
    LevelFollower detector;
    // The rate is rounded through float, and the attack time is 5e-6 as a float widened to double,
    // so the coefficients round as the stage's do; the detector gets the base rate although it
    // runs on oversampled samples.
    detector.rate = (double) (float) rate;
    detector.setAttack (4.9999998882412909e-06);
    detector.setRelease (0.1);
    // Same decibel-to-gain mapping as in the amount test, computed in double and rounded to float.
    const float drive = (float) std::exp2 ((double) (12.0f * amount) * 0.16609640474436813);
    const float compensation = (float) std::exp2 ((double) (-5.0f * amount) * 0.16609640474436813);
    const float trim = 1.1220185f;

    auto expected = input;
    juce::ScopedNoDenormals noDenormals;
    for (size_t start = 0; start < expected.left.size(); start += 333)
    {
        const size_t n = std::min ((size_t) 333, expected.left.size() - start);
        float* channels[] = { expected.left.data() + start, expected.right.data() + start };
        juce::dsp::AudioBlock<float> block (channels, 2, n);
        auto up = oversampler.processSamplesUp (block);
        float* uL = up.getChannelPointer (0);
        float* uR = up.getChannelPointer (1);
        for (size_t k = 0; k < up.getNumSamples(); ++k)
        {
            // One envelope serves both channels, driven by the larger absolute sample and kept in
            // double.
            const double x = std::max ((double) std::abs (uL[k]), (double) std::abs (uR[k]));
            const double e = detector.process (x);
            // The 1e-7 floor keeps the division finite when the envelope falls to zero.
            const float env = (float) std::max (e, 1e-7);
            uL[k] = uL[k] / env;
            uR[k] = uR[k] / env;
            uL[k] = referenceCurve (uL[k] * drive);
            uR[k] = referenceCurve (uR[k] * drive);
            // Multiplying by the envelope again restores the input's level after the curve has
            // worked on normalised samples.
            const float g = compensation * env * trim;
            uL[k] = uL[k] * g;
            uR[k] = uR[k] * g;
        }
        // Downsampling writes back into block, whose channel pointers point into expected.
        oversampler.processSamplesDown (block);
    }

    EXPECT_EQ (out.left, expected.left);
    EXPECT_EQ (out.right, expected.right);
}

TEST (MultiSaturation, DetectorRecoversFromNonFiniteEnvelope)
{
    MultiSaturation s;
    s.setDistortionType (3);
    s.prepare (48000.0);
    s.detector.envelope = std::numeric_limits<double>::quiet_NaN();
    // The first block must already be finite, so a NaN envelope is reset within it instead of
    // spreading through later blocks.
    const auto first = run (s, unittest::noise (512, 0.5f, 3));
    EXPECT_TRUE (unittest::allFinite (first));
    EXPECT_TRUE (std::isfinite (s.detector.envelope));

    const auto next = run (s, unittest::noise (2048, 0.5f, 4));
    EXPECT_TRUE (unittest::allFinite (next));
    EXPECT_GT (unittest::peak (next, 1024), 0.1f);
}
