/*
 * Checks morvane::Delay through its setters and its exposed state. It covers echo positions and
 * feedback decay per channel, the damping filter and how a cutoff becomes its coefficient, how
 * length changes and limits act on the read index, the level ramp, and output that stays finite
 * and independent of block size. Each test builds a fresh Delay, configures it through setUp or
 * the same setter order, and streams a signal through process in blocks with denormals flushed.
 * Several tests also write the line's buffers, index and damping copies directly, to check state
 * as well as sound.
 */
#include <gtest/gtest.h>

#include "Delay.h"
#include "UnitTestSignals.h"

#include <limits>

using unittest::Stereo;

namespace
{
// Defaults give 100-sample lines on both sides, half feedback, no damping and unit level; tests
// fill it positionally in the order rate, left and right length, left and right feedback, damping,
// level.
struct DelaySetup
{
    double rate = 44100.0;
    int lengthLeft = 100, lengthRight = 100;
    float feedbackLeft = 0.5f, feedbackRight = 0.5f;
    float damping = 0.0f;
    float level = 1.0f;
};

// Level goes first because, as the level test further down shows, a level set before the sample
// rate holds at once instead of ramping; lengths, feedback and damping come after reset so they
// are in place when processing starts.
void setUp (morvane::Delay& d, const DelaySetup& s)
{
    d.setLevel (s.level);          // before preparation: in force at once afterwards
    d.setSampleRate (s.rate);
    d.reset();
    d.setLengthLeft (s.lengthLeft);
    d.setLengthRight (s.lengthRight);
    d.setFeedbackLeft (s.feedbackLeft);
    d.setFeedbackRight (s.feedbackRight);
    d.setDamping (s.damping);
}

// Feeds the stereo input through process in chunks of blockSize with flush-to-zero on, so decaying
// tails below the normal float range become exact zeros and outputs can be compared exactly.
Stereo run (morvane::Delay& d, Stereo input, int blockSize = 512)
{
    juce::ScopedNoDenormals noDenormals;
    return unittest::inBlocks (std::move (input), blockSize, [&] (float* l, float* r, int n) { d.process (l, r, n); });
}

// A single 1 at the left channel's first sample with a silent right channel, so each echo shows as
// one nonzero left sample.
Stereo leftImpulse (int length)
{
    Stereo s { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    s.left[0] = 1.0f;
    return s;
}
} // namespace

TEST (Delay, EchoTimesAndFeedbackDecay)
{
    // With feedback f the k-th echo has height f^(k-1): for example 0.8 gives 1, 0.8, 0.64, 0.512
    // at 37, 74, 111, 148.
    struct Case
    {
        int length;
        float feedback;
        std::vector<std::pair<int, float>> echoes;  // every other sample is 0
    };
    const Case cases[] = {
        { 100, 0.5f, { { 100, 1.0f }, { 200, 0.5f }, { 300, 0.25f }, { 400, 0.125f } } },
        { 100, 0.0f, { { 100, 1.0f } } },
        { 37, 0.8f, { { 37, 1.0f }, { 74, 0.8f }, { 111, 0.64f }, { 148, 0.512f } } },
        { 1, 0.0f, { { 1, 1.0f } } },
    };

    for (const auto& c : cases)
    {
        morvane::Delay d;
        // Only the left channel is under test; the right gets a different length and feedback, so
        // any leak between the loops would show up on its silent input.
        setUp (d, { 44100.0, c.length, 200, c.feedback, 0.5f, 0.0f, 1.0f });
        // Length times four plus one makes the fourth echo, at 4 × length, the last sample: 401
        // samples for length 100.
        const auto out = run (d, leftImpulse (c.length * 4 + 1));

        std::vector<float> expected (out.left.size(), 0.0f);
        for (auto [at, value] : c.echoes)
            expected[(size_t) at] = value;
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_FLOAT_EQ (out.left[i], expected[i]) << "length " << c.length << " sample " << i;

        // Passing the right channel as both sides makes peak measure that channel alone.
        EXPECT_EQ (unittest::peak ({ out.right, out.right }), 0.0f) << "no cross-feed";
    }
}

TEST (Delay, DampingFiltersEveryEcho)
{
    morvane::Delay d;
    // Zero feedback isolates one pass through the damping filter: with coefficient 0.5 the echo
    // comes out as (1 − 0.5) × 1 = 0.5 and each later sample is half the one before, so the line's
    // output itself is smoothed.
    setUp (d, { 44100.0, 100, 100, 0.0f, 0.0f, 0.5f, 1.0f });
    const auto out = run (d, leftImpulse (110));

    EXPECT_EQ (out.left[99], 0.0f);
    EXPECT_FLOAT_EQ (out.left[100], 0.5f);
    EXPECT_FLOAT_EQ (out.left[101], 0.25f);
    EXPECT_FLOAT_EQ (out.left[102], 0.125f);
    EXPECT_FLOAT_EQ (out.left[103], 0.0625f);
}

TEST (Delay, DampingCoefficientStaysWithinUnitIntervalAtEveryRate)
{
    // The expected values follow 1 − hz / (rate / 2): at 44100 Hz a cutoff of 18000 gives 1 −
    // 18000/22050 ≈ 0.183673, at 384 kHz 1500 Hz gives 0.9921875; results are held within [0,
    // 0.99999994], the largest float below 1.
    struct Case { double rate, hz, expected; };
    const Case cases[] = {
        { 44100.0, 18000.0, 0.183673 },
        { 44100.0, 1500.0, 0.931973 },
        { 44100.0, 11500.0, 0.478458 },
        { 8000.0, 18000.0, 0.0 },        // above Nyquist: no booster, just no damping
        { 32000.0, 18000.0, 0.0 },
        { 384000.0, 1500.0, 0.9921875 },
        { 44100.0, 0.0, 0.99999994 },    // 1 would freeze the loop
        { 44100.0, -5.0, 0.99999994 },
    };

    for (const auto& c : cases)
    {
        morvane::Delay d;
        d.setSampleRate (c.rate);
        d.setDampingFrequency (c.hz);
        EXPECT_NEAR (d.damping.load(), c.expected, 1e-6) << c.rate << " " << c.hz;
        EXPECT_GE (d.damping.load(), 0.0f);
        EXPECT_LT (d.damping.load(), 1.0f);
        // Setting the cutoff writes the shared coefficient and both per-channel copies, so it is
        // in force without a process call.
        EXPECT_EQ (d.dampingLeft.load(), d.damping.load());
        EXPECT_EQ (d.dampingRight.load(), d.damping.load());
    }
}

TEST (Delay, LengthChangeTakesEffectWithNextBlock)
{
    morvane::Delay d;
    // A line of 882000 samples keeps both lengths of 30000 below the half-line limit checked in
    // the next test.
    d.setBufferLength (882000);
    setUp (d, { 44100.0, 30000, 30000, 0.0f, 0.0f, 0.0f, 1.0f });

    Stereo silence { std::vector<float> (25000), std::vector<float> (25000) };
    run (d, silence);
    // Each processed sample advances the left index by one, so after 25000 samples it points at
    // position 25000, still below the old length.
    EXPECT_EQ (d.indexLeft, 25000);

    // Marked samples show which positions the next two outputs read: the new length 20000 is
    // already below the index, yet position 25000 is read once more before the index wraps to 0.
    d.bufferLeft[25000] = 0.75f;
    d.bufferLeft[0] = 0.5f;
    d.setLengthLeft (20000);
    Stereo two { { 0.0f, 0.0f }, { 0.0f, 0.0f } };
    const auto out = run (d, two);
    EXPECT_EQ (out.left[0], 0.75f);   // still position 25,000
    EXPECT_EQ (out.left[1], 0.5f);    // then position 0
    EXPECT_EQ (d.indexLeft, 1);
}

TEST (Delay, LengthsStayWithinOneAndHalfTheLine)
{
    morvane::Delay d;
    d.setBufferLength (882000);
    d.setSampleRate (44100.0);

    struct Case { float noteHz; int expected; };
    // At 44100 Hz a length is rate / noteHz: 2 Hz gives 22050, while 0.0625 Hz would need 705600
    // and is held at 441000, half the 882000 line; zero and NaN go to that maximum, infinity, huge
    // and negative rates to the minimum of 1.
    const Case cases[] = {
        { 2.0f, 22050 },
        { 4.0f, 11025 },
        { 0.0625f, 441000 },                                    // 705,600 wanted
        { 0.0f, 441000 },
        { std::numeric_limits<float>::quiet_NaN(), 441000 },
        { std::numeric_limits<float>::infinity(), 1 },
        { 1.0e9f, 1 },
        { -2.0f, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (d.lengthForNoteRate (c.noteHz), c.expected) << c.noteHz;

    // The setters apply the same range, 1 to half the line, to lengths given directly.
    d.setLengthLeft (0);
    EXPECT_EQ (d.lengthLeft.load(), 1);
    d.setLengthRight (1000000);
    EXPECT_EQ (d.lengthRight.load(), 441000);
}

TEST (Delay, EmptyBlockOnlyRefreshesDampingCopies)
{
    morvane::Delay d;
    setUp (d, {});
    // The copies are made to disagree with the shared coefficient so the zero-length call can be
    // seen copying it across, while index and level ramp stay untouched.
    d.dampingLeft = 0.3f;
    d.dampingRight = 0.3f;
    d.damping = 0.2f;
    d.process (nullptr, nullptr, 0);
    EXPECT_EQ (d.dampingLeft.load(), 0.2f);
    EXPECT_EQ (d.dampingRight.load(), 0.2f);
    EXPECT_EQ (d.indexLeft, 0);
    EXPECT_EQ (d.level.ramp.countdown, 0);
}

TEST (Delay, LevelBeforePreparationHoldsThenNextChangeFadesFromSilence)
{
    morvane::Delay d;
    d.setLevel (0.70795f);        // starts a construction-length ramp from 0
    d.setSampleRate (48000.0);    // cuts it: the target holds at once, current stays 0
    d.reset();
    d.setLengthLeft (1);
    d.setLengthRight (1);
    d.setFeedbackLeft (0.0f);
    d.setFeedbackRight (0.0f);

    // Length 1 and no feedback make each output the previous input times the level, so output 0 of
    // the first run reads the empty line and sample 1 is the first to carry the level.
    Stereo ones { std::vector<float> (2000, 1.0f), std::vector<float> (2000, 1.0f) };
    auto out = run (d, ones);
    EXPECT_EQ (out.left[1], 0.70795f);
    EXPECT_EQ (out.left[1999], 0.70795f);

    d.setLevel (1.0f);
    out = run (d, ones);
    const int rampLength = 1440;   // floor (0.03 * 48000)
    // The ramp starts from the current level 0, not from 0.70795, and climbs 1/1440 per sample:
    // 1/1440 at sample 0, 720/1440 = 0.5 at sample 719, the full target from sample 1440.
    EXPECT_FLOAT_EQ (out.left[0], 1.0f / rampLength);
    EXPECT_NEAR (out.left[rampLength / 2 - 1], 0.5f, 1e-5f);
    EXPECT_NEAR (out.left[rampLength - 1], 1.0f, 1e-4f);
    EXPECT_EQ (out.left[rampLength], 1.0f);
}

TEST (Delay, SameBufferLengthKeepsContents)
{
    morvane::Delay d;
    // The write goes into the default buffer; setting 88200, the length it already has, must leave
    // the contents as they are.
    d.bufferLeft[5] = 0.25f;
    d.setBufferLength (88200);
    EXPECT_EQ (d.bufferLeft[5], 0.25f);
    d.setBufferLength (882000);
    EXPECT_EQ (d.bufferLength, 882000);
}

TEST (Delay, BlockSplitInvariance)
{
    const auto input = unittest::noise (9000, 0.5f, 11);
    unittest::expectSameOutputForEveryBlockSize ([&] (int blockSize)
    {
        morvane::Delay d;
        // Unequal lengths, feedback and damping, plus a level change from 0.5 to 1.2 after setUp,
        // must give identical output for every block size that splits the 9000 samples.
        setUp (d, { 48000.0, 1234, 777, 0.7f, 0.6f, 0.4f, 0.5f });
        d.setLevel (1.2f);                    // a level ramp runs across block edges
        return run (d, input, blockSize);
    });
}

TEST (Delay, FiniteAndBoundedAtEveryRateAndExtremeSetting)
{
    struct Setting { float feedback; double dampingHz; float levelDb; int length; };
    const Setting settings[] = {
        { 0.8f, 21000.0, 3.0f, 1 },
        { 0.8f, 1500.0, 3.0f, 1000000 },   // clamped to half the line
        { 0.0f, 18000.0, -24.0f, 2 },
        { 0.8f, 0.0, 3.0f, 100 },
    };

    for (double rate : unittest::sampleRates)
        for (const auto& s : settings)
        {
            morvane::Delay d;
            d.setBufferLength (30000);
            // Multiplying decibels by log2(10)/20 and raising 2 to the result is 10^(dB/20), the
            // gain for levelDb; +3 dB gives about 1.41.
            d.setLevel (std::exp2 (s.levelDb * 0.16609640474436813f));
            d.setSampleRate (rate);
            d.reset();
            d.setLengthLeft (s.length);
            // The right line gets about half the left length; the 1000000 setting is clamped to
            // 15000, half of the 30000 line.
            d.setLengthRight (s.length / 2 + 1);
            d.setFeedbackLeft (s.feedback);
            d.setFeedbackRight (s.feedback);
            d.setDampingFrequency (s.dampingHz);

            auto input = unittest::noise (20000, 1.0f, 3);
            // One NaN on the left and one infinity on the right enter the loops; output must stay
            // finite and below 16, and the late peak check requires the delay still to sound long
            // after them.
            input.left[100] = std::numeric_limits<float>::quiet_NaN();
            input.right[200] = std::numeric_limits<float>::infinity();
            const auto out = run (d, input);
            EXPECT_TRUE (unittest::allFinite (out)) << rate << " " << s.dampingHz;
            EXPECT_LT (unittest::peak (out), 16.0f) << rate << " " << s.dampingHz;
            EXPECT_GT (unittest::peak (out, 19000), 0.0f) << rate << " " << s.dampingHz;
        }
}

TEST (Delay, OverflowRestartsTheLoopFromSilence)
{
    morvane::Delay d;
    setUp (d, { 48000.0, 10, 10, 0.8f, 0.8f, 0.0f, 1.0f });
    // Values near the float maximum with feedback 0.8 push the ten-sample loops past the float
    // range; afterwards the damping states must be finite and new noise must be heard again, so
    // overflow does not leave the loops stuck.
    Stereo huge { std::vector<float> (64, 3.0e38f), std::vector<float> (64, -3.0e38f) };
    run (d, huge);
    EXPECT_TRUE (std::isfinite (d.dampingStateLeft));
    EXPECT_TRUE (std::isfinite (d.dampingStateRight));

    auto after = run (d, unittest::noise (512, 0.5f, 5));
    EXPECT_TRUE (unittest::allFinite (after));
    EXPECT_GT (unittest::peak (after), 0.1f);
}
