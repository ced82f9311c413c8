/*
 * Tests a single MorvanePlateReverb, processing each whole buffer in one call through run. They
 * check that the delay lines are sized from the sample rate and the element times, and that
 * modulation depth and pre-delay stay inside their lines. They also check how mix and width shape
 * the output, and that empty calls and repeated rate changes behave. settle sets mix and width
 * before the rate so their ramps end on the targets; tests that compare bit for bit from sample 0
 * rely on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <juce_core/juce_core.h>

#include "MorvanePlateReverb.h"
#include "UnitTestSignals.h"

namespace
{
using unittest::Stereo;

Stereo run (MorvanePlateReverb& plate, Stereo s)
{
    plate.process (s.left.data(), s.right.data(), (int) s.left.size());
    return s;
}

// Returns -1 for an all-zero vector; the tests use it to find the reverb onset.
int firstNonZero (const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return (int) i;
    return -1;
}

// Mix and width settle at once when the rate is set after them (the ramps end on their targets).
void settle (MorvanePlateReverb& plate, double rate, float mix, float width)
{
    plate.setMix (mix);
    plate.setWidth (width);
    plate.setSampleRate (rate);
}
} // namespace

TEST (PlateReverb, LinesAreSizedFromTheRateAsTheTimesGive)
{
    MorvanePlateReverb plate;

    // Sizes at 44100 Hz, listed for the pre-delay and then entries 1 to 12.
    const int at44k[] { 22060, 3130, 2330, 3304, 2762, 115, 89, 290, 215, 1975, 1342, 2004, 1830 };
    // These are the sizes before any setSampleRate call, matching 44100 Hz. For example, entry 1
    // is 6241 / 88.2 ms, which is 3120.5 samples; truncated to 3120 and with 10 added, it gives
    // 3130.
    EXPECT_EQ (plate.getPreDelayLine().bufferLength, at44k[0]);
    for (int entry = 1; entry <= MorvanePlateReverb::numElements; ++entry)
        EXPECT_EQ (plate.getElement (entry).bufferLength, at44k[entry]) << "entry " << entry;

    // Element times in ms are these integers divided by 88.2, so at 44100 Hz each delay is exactly
    // half the integer; the slot for index 0 is not read.
    const int integers[] { 0, 6241, 4641, 6590, 5505, 210, 158, 561, 410, 3931, 2664, 1343, 995 };

    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        plate.setSampleRate (rate);

        // Half a second plus 10 spare samples, so 22060 at 44100 Hz.
        EXPECT_EQ (plate.getPreDelayLine().bufferLength, (int) (0.5 * rate) + 10);

        for (int entry = 1; entry <= MorvanePlateReverb::numElements; ++entry)
        {
            const double t = integers[entry] / 88.2;
            EXPECT_EQ (plate.getElementTime (entry), t);

            // The two modulated entries get 30 ms of extra room. For example, entry 11 at 44100 Hz
            // is 1343 / 88.2 + 30 ms, which is 1994.5 samples, and so 2004 with the spare 10.
            const bool modulated = entry == MorvanePlateReverb::tankAllpass1Entry
                                || entry == MorvanePlateReverb::tankAllpass3Entry;
            const double span = modulated ? t + 30.0 : t;
            const auto& line = plate.getElement (entry);
            EXPECT_EQ (line.bufferLength, (int) (span * 0.001 * rate) + 10) << "entry " << entry;
            // The delay itself has no margin; only the buffer length has.
            EXPECT_DOUBLE_EQ (line.delaySamples, t * 0.001 * rate) << "entry " << entry;
        }
    }
}

TEST (PlateReverb, ModulationDepthWidensTheModulatedLinesAtTheNextRateChange)
{
    MorvanePlateReverb plate;
    plate.setModulationDepth (10.0);
    // Read before any rate change, so the new depth has not yet resized the line, which is still
    // 2004, its 44100 Hz size.
    const auto before = plate.getElement (MorvanePlateReverb::tankAllpass1Entry).bufferLength;
    plate.setSampleRate (48000.0);

    const double t1 = 1343 / 88.2, t3 = 995 / 88.2;
    EXPECT_EQ (before, 2004);
    // After the rate change the line gains the 10 ms depth on top of its 30 ms room, and its delay
    // grows by 10 ms: (1343 / 88.2 + 10) ms at 48 kHz is about 1210.9 samples.
    EXPECT_EQ (plate.getElement (MorvanePlateReverb::tankAllpass1Entry).bufferLength,
               (int) ((t1 + 30.0 + 10.0) * 0.001 * 48000.0) + 10);
    EXPECT_EQ (plate.getElement (MorvanePlateReverb::tankAllpass3Entry).bufferLength,
               (int) ((t3 + 30.0 + 10.0) * 0.001 * 48000.0) + 10);
    EXPECT_DOUBLE_EQ (plate.getElement (MorvanePlateReverb::tankAllpass1Entry).delaySamples,
                      (t1 + 10.0) * 0.001 * 48000.0);
}

TEST (PlateReverb, ModulationDepthOutsideTheLinesIsHeldInside)
{
    // A negative depth would make the modulated lines shorter than their delay; a depth raised
    // after the lines were sized would read past them. Both stay inside (checked under ASan too).
    MorvanePlateReverb plate;
    // -50 is raised to 0, so the modulated line keeps only its fixed 30 ms room.
    plate.setModulationDepth (-50.0);
    settle (plate, 48000.0, 1.0f, 1.0f);
    EXPECT_EQ (plate.getModulationDepth(), 0.0);
    EXPECT_EQ (plate.getElement (MorvanePlateReverb::tankAllpass3Entry).bufferLength,
               (int) ((995 / 88.2 + 30.0) * 0.001 * 48000.0) + 10);

    plate.setDecayTime (0.5f);
    // 400 ms far exceeds the room sized at 48 kHz; the second of output that follows must still be
    // finite and nonzero.
    plate.setModulationDepth (400.0);
    auto out = run (plate, Stereo::noise (48000, 7));
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
    EXPECT_NE (firstNonZero (out.left), -1);
}

TEST (PlateReverb, FreshPlateIsSilentUntilMixOrWidthIsSet)
{
    MorvanePlateReverb plate;
    plate.setDecayTime (0.5f);
    // With mix and width never set, both outputs are exactly zero.
    const auto out = run (plate, Stereo::noise (4000, 1));

    for (size_t i = 0; i < out.left.size(); ++i)
    {
        ASSERT_EQ (out.left[i], 0.0f) << i;
        ASSERT_EQ (out.right[i], 0.0f) << i;
    }

    // The first setWidth alone already opens the dry path (dry half 0.5 at construction).
    plate.setWidth (1.0f);
    const auto later = run (plate, Stereo::noise (4000, 2));
    EXPECT_NE (later.left.back(), 0.0f);
}

TEST (PlateReverb, MixZeroGivesTheInputOnceTheRampsHaveRun)
{
    MorvanePlateReverb plate;
    plate.setSampleRate (48000.0);
    plate.setDecayTime (0.7f);
    plate.setMix (0.0f);
    plate.setWidth (1.0f);

    const size_t rampLength = 1440;   // 30 ms at 48 kHz
    const auto in = Stereo::noise (rampLength + 2000, 3);
    const auto out = run (plate, in);

    EXPECT_NE (out.left[rampLength / 2], in.left[rampLength / 2]);   // still ramping in from silence
    for (size_t i = rampLength; i < in.left.size(); ++i)
    {
        ASSERT_EQ (out.left[i], in.left[i]) << i;
        ASSERT_EQ (out.right[i], in.right[i]) << i;
    }
}

TEST (PlateReverb, SumsItsInputsToMonoAndWidthOneKeepsTheTwoTapSumsApart)
{
    // At mix 1 and width 1 the outputs are the bare tap sums: a left-only impulse and a
    // right-only impulse give the same result, and the two sides differ from each other.
    auto impulseResponse = [] (bool onLeft, float width)
    {
        MorvanePlateReverb plate;
        plate.setDecayTime (0.5f);
        // settle makes the gains exact from sample 0, so the two impulse responses can be compared
        // bit for bit.
        settle (plate, 48000.0, 1.0f, width);
        Stereo in (9600);
        (onLeft ? in.left : in.right)[0] = 1.0f;
        return run (plate, in);
    };

    const auto fromLeft = impulseResponse (true, 1.0f);
    const auto fromRight = impulseResponse (false, 1.0f);
    // The results match across impulse sides because the plate sums its inputs to mono before the
    // tank.
    EXPECT_EQ (fromLeft.left, fromRight.left);
    EXPECT_EQ (fromLeft.right, fromRight.right);
    EXPECT_NE (fromLeft.left, fromLeft.right);
    EXPECT_EQ (fromLeft.left[0], 0.0f);   // no dry path at mix 1

    // Width 0 puts (sumL + sumR) / 2 on both sides.
    const auto narrow = impulseResponse (true, 0.0f);
    EXPECT_EQ (narrow.left, narrow.right);
    // Each narrow sample is exactly the mean of the two width-1 samples at the same index.
    for (size_t i = 0; i < narrow.left.size(); ++i)
        ASSERT_EQ (narrow.left[i], (fromLeft.left[i] + fromLeft.right[i]) * 0.5f) << i;
}

TEST (PlateReverb, WidthZeroGivesEqualChannelsForAnyInput)
{
    MorvanePlateReverb plate;
    plate.setDecayTime (0.6f);
    settle (plate, 44100.0, 1.0f, 0.0f);
    const auto out = run (plate, Stereo::noise (6000, 4));
    EXPECT_EQ (out.left, out.right);
    EXPECT_NE (firstNonZero (out.left), -1);
}

TEST (PlateReverb, PreDelayShiftsTheOnsetByTheExactNumberOfSamples)
{
    struct Case { double rate; float ms; int shift; };
    // Each shift is ms * rate / 1000: 5 ms at 48 kHz is 240, 12.5 ms at 96 kHz is 1200, and 500 ms
    // at 44100 Hz is 22050, the longest the line holds.
    for (const auto c : { Case { 48000.0, 5.0f, 240 }, Case { 96000.0, 12.5f, 1200 }, Case { 44100.0, 500.0f, 22050 } })
    {
        SCOPED_TRACE (c.rate);
        auto onset = [&] (float ms)
        {
            MorvanePlateReverb plate;
            plate.setPreDelay (ms);
            settle (plate, c.rate, 1.0f, 1.0f);
            // 30000 samples leave room for the 22050-sample shift plus the undelayed onset.
            Stereo in (30000);
            in.left[0] = 1.0f;
            return firstNonZero (run (plate, in).left);
        };

        const auto undelayed = onset (0.0f);
        ASSERT_GT (undelayed, 0);
        EXPECT_EQ (onset (c.ms), undelayed + c.shift);
    }
}

TEST (PlateReverb, PreDelayIsHeldWithinTheLine)
{
    // Half a second fits; a longer or NaN time would read outside the line.
    MorvanePlateReverb plate;
    settle (plate, 44100.0, 1.0f, 1.0f);
    // 5000 ms is cut to the half-second line, 22050 samples at 44100 Hz.
    plate.setPreDelay (5000.0f);
    // The delay is read back only after a process call.
    run (plate, Stereo (16));
    EXPECT_DOUBLE_EQ (plate.getPreDelayLine().delaySamples, 22050.0);

    // NaN falls to zero delay.
    plate.setPreDelay (std::nanf (""));
    run (plate, Stereo (16));
    EXPECT_EQ (plate.getPreDelayLine().delaySamples, 0.0);
}

TEST (PlateReverb, EmptyCallsChangeNothing)
{
    MorvanePlateReverb a, b;
    for (auto* p : { &a, &b })
    {
        p->setDecayTime (0.5f);
        p->setMix (0.4f);
        p->setWidth (1.0f);
    }

    const auto in = Stereo::noise (3000, 5);
    float dummy = 1.0f;
    // Zero and negative counts must neither write the buffer nor advance any state, so a still
    // matches its untouched twin b.
    a.process (&dummy, &dummy, 0);
    a.process (&dummy, &dummy, -5);
    EXPECT_EQ (dummy, 1.0f);
    EXPECT_EQ (run (a, in).left, run (b, in).left);
}

TEST (PlateReverb, SettingTheRateAgainClearsTheTail)
{
    MorvanePlateReverb plate;
    plate.setDecayTime (0.5f);
    settle (plate, 48000.0, 1.0f, 1.0f);
    run (plate, Stereo::noise (4800, 6));

    // Setting the same rate again still resets the lines: the 2000 silent samples that follow
    // carry no tail.
    plate.setSampleRate (48000.0);
    const auto out = run (plate, Stereo (2000));
    EXPECT_EQ (firstNonZero (out.left), -1);
    EXPECT_EQ (firstNonZero (out.right), -1);
}
