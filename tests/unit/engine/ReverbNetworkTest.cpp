/*
 * Tests MegaAR1Reverb, a two-plate reverb, by building each unit through makeReverb and feeding it
 * noise or impulses through runInBlocks. Most checks compare outputs sample for sample against the
 * input or against a twin unit. Between them they cover the rate-dependent filter coefficients,
 * how the mix sets dry and wet gains, width, pre-delay, independence from block size, long-run
 * stability at many rates, and a mix written from another thread. Before an exact comparison,
 * tests either let the parameter ramps run out (1440 samples at 48 kHz) or call setSampleRate,
 * which ends them on their targets.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <juce_core/juce_core.h>

#include "MegaAR1Reverb.h"
#include "UnitTestSignals.h"

namespace
{
using unittest::Stereo;

// The processor's fixed settings (mix from the "Reverb" callback first), then its preparation.
std::unique_ptr<MegaAR1Reverb> makeReverb (double rate, float mix)
{
    auto r = std::make_unique<MegaAR1Reverb>();
    r->setMix (mix);
    r->setPreDelay (0.0f);
    r->setDecayTime (0.3f);
    r->setDamping (18000.0f);
    r->setHighCut (15000.0f);
    r->setModulationDepth (0.0);
    r->setWidth (1.0f);
    r->prepare (rate, 512, 2);
    // Damping and high cut are set again once the rate is known; CoefficientsFollowTheRate checks
    // the coefficients this leaves at each rate.
    r->setDamping (18000.0f);
    r->setHighCut (15000.0f);
    return r;
}

// Processes the copy in place, slice by slice, with the last slice holding the remainder; for
// example 4440 samples in blocks of 256 give seventeen full slices and one of 88.
Stereo runInBlocks (MegaAR1Reverb& r, Stereo s, int blockSize)
{
    const auto n = (int) s.left.size();
    for (int start = 0; start < n; start += blockSize)
        r.process (s.left.data() + start, s.right.data() + start, std::min (blockSize, n - start));
    return s;
}

// True in AddressSanitizer or ThreadSanitizer builds, detected through GCC's macro or Clang's
// __has_feature; NoiseStaysFiniteAndBoundedAtEveryRate then cuts each run to a quarter second.
constexpr bool sanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
  #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
  #else
    false;
  #endif
#else
    false;
#endif
} // namespace

TEST (ReverbNetwork, CoefficientsFollowTheRate)
{
    struct Row { double rate; float damping1, damping2, highCut; };
    // Expected coefficients per rate: both plates share the input-filter value, while their
    // damping values differ slightly.
    const Row rows[] {
        { 44100.0, 0.033735946f, 0.034104291f, 0.3197279f },
        { 48000.0, 0.0625f, 0.063001f, 0.375f },
        { 96000.0, 0.390625f, 0.39187598f, 0.6875f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        const auto r = makeReverb (row.rate, 0.0f);
        EXPECT_FLOAT_EQ (r->getPlate1().getDampingCoefficient(), row.damping1);
        EXPECT_FLOAT_EQ (r->getPlate2().getDampingCoefficient(), row.damping2);
        EXPECT_FLOAT_EQ (r->getPlate1().getInputFilterCoefficient(), row.highCut);
        EXPECT_FLOAT_EQ (r->getPlate2().getInputFilterCoefficient(), row.highCut);
    }

    // Fixed settings of the two plates.
    const auto r = makeReverb (48000.0, 0.0f);
    // Plate 2's pre-delay of 240 samples is 5 ms at 48 kHz, and plate 1 has none; plate 1 keeps a
    // small modulation depth even though makeReverb sets depth 0 on the unit.
    EXPECT_EQ (r->getPlate1().getOutputTapGain(), 0.8f);
    EXPECT_EQ (r->getPlate2().getOutputTapGain(), 0.6f);
    // The expected value is 0.001f widened to double, so exact equality holds only if the plate's
    // depth went through float.
    EXPECT_EQ (r->getPlate1().getModulationDepth(), (double) 0.001f);
    EXPECT_EQ (r->getPlate2().getModulationDepth(), 0.0);
    EXPECT_EQ (r->getPlate1().getWidth(), 1.0f);
    EXPECT_EQ (r->getPlate2().getWidth(), 0.5f);
    EXPECT_EQ (r->getPlate2().getPreDelayLine().delaySamples, 240.0);
    EXPECT_EQ (r->getPlate1().getPreDelayLine().delaySamples, 0.0);
}

TEST (ReverbNetwork, CoefficientsStayStableAtLowAndHighRates)
{
    // 1 - 2f / rate leaves [0, 1) below twice the design frequency; the plates must not ring
    // or run away there.
    for (const double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        const auto r = makeReverb (rate, 0.0f);
        for (const auto* plate : { &r->getPlate1(), &r->getPlate2() })
        {
            EXPECT_GE (plate->getDampingCoefficient(), 0.0f);
            EXPECT_LT (plate->getDampingCoefficient(), 1.0f);
            EXPECT_GE (plate->getInputFilterCoefficient(), 0.0f);
            EXPECT_LT (plate->getInputFilterCoefficient(), 1.0f);
        }
    }

    // A design frequency of 0 or below, or NaN, still leaves a stable coefficient.
    const auto r = makeReverb (48000.0, 0.0f);
    for (const float hz : { 0.0f, -100.0f, std::nanf ("") })
    {
        r->setDamping (hz);
        r->setHighCut (hz);
        for (const auto* plate : { &r->getPlate1(), &r->getPlate2() })
        {
            EXPECT_GE (plate->getDampingCoefficient(), 0.0f) << hz;
            EXPECT_LT (plate->getDampingCoefficient(), 1.0f) << hz;
            EXPECT_GE (plate->getInputFilterCoefficient(), 0.0f) << hz;
            EXPECT_LT (plate->getInputFilterCoefficient(), 1.0f) << hz;
        }
    }
}

TEST (ReverbNetwork, ReverbAtZeroPassesTheInputOnceTheRampsHaveRun)
{
    // Ramp the wet gain up first (a ramp cut by the rate change starts from where it stood).
    const auto r = makeReverb (48000.0, 0.0f);
    // Mix 0.3 for 4800 samples (100 ms) brings the wet gain fully up, so the later drop to 0 has a
    // real ramp to run.
    r->setMix (0.3f);
    runInBlocks (*r, Stereo::noise (4800, 10), 512);

    r->setMix (0.0f);
    // The first 1440 samples (30 ms at 48 kHz) cover the ramp to mix 0: sample 100 still carries
    // reverb, and from 1440 on the output must equal the input bit for bit.
    const auto in = Stereo::noise (1440 + 3000, 11);
    const auto out = runInBlocks (*r, in, 256);
    EXPECT_NE (out.left[100], in.left[100]);
    for (size_t i = 1440; i < in.left.size(); ++i)
    {
        ASSERT_EQ (out.left[i], in.left[i]) << i;
        ASSERT_EQ (out.right[i], in.right[i]) << i;
    }
}

TEST (ReverbNetwork, MixSetsDryAndWetGains)
{
    // The plates run fully wet whatever the unit's mix, so a twin at mix 1 (dry 0, wet 1)
    // yields the reverb signal alone; at width 1 there is no cross path.
    const auto in = Stereo::noise (6000, 12);
    // Each case gets a fresh unit fed the same noise, so wetOnly is exactly the wet part each mix
    // should contain.
    const auto wetOnly = runInBlocks (*makeReverb (48000.0, 1.0f), in, 512);

    struct Case { float mix, dry; };
    // Both mixes keep full wet gain: dry is 1 at 0.5 and 0.8 at 0.6, so at mix 0.6 out = 0.8 * in
    // + wetOnly.
    for (const auto c : { Case { 0.5f, 1.0f }, Case { 0.6f, 0.8f } })
    {
        SCOPED_TRACE (c.mix);
        const auto out = runInBlocks (*makeReverb (48000.0, c.mix), in, 512);
        for (size_t i = 0; i < in.left.size(); ++i)
        {
            ASSERT_NEAR (out.left[i], in.left[i] * c.dry + wetOnly.left[i], 1.0e-6f) << i;
            ASSERT_NEAR (out.right[i], in.right[i] * c.dry + wetOnly.right[i], 1.0e-6f) << i;
        }
    }

    // Mix 0.25: dry 1, same-side wet 0.5.
    const auto quarter = runInBlocks (*makeReverb (48000.0, 0.25f), in, 512);
    for (size_t i = 0; i < in.left.size(); ++i)
        ASSERT_NEAR (quarter.left[i], in.left[i] + 0.5f * wetOnly.left[i], 1.0e-6f) << i;
}

TEST (ReverbNetwork, OneSidedInputKeepsItsDryPartButReverbsIntoBothOutputs)
{
    // A single impulse at sample 0 on one side only; at mix 0.5 the dry gain is 1.
    auto response = [] (bool onLeft)
    {
        Stereo in (9600);
        (onLeft ? in.left : in.right)[0] = 1.0f;
        return runInBlocks (*makeReverb (48000.0, 0.5f), in, 512);
    };

    const auto fromLeft = response (true);
    const auto fromRight = response (false);

    // Both plates sum their inputs, so the reverb signal does not depend on the side.
    EXPECT_FLOAT_EQ (fromLeft.left[0] - fromRight.left[0], 1.0f);
    EXPECT_FLOAT_EQ (fromRight.right[0] - fromLeft.right[0], 1.0f);
    // From sample 1 on, the outputs hold only reverb, which must be identical whichever side the
    // impulse entered.
    for (size_t i = 1; i < fromLeft.left.size(); ++i)
    {
        ASSERT_EQ (fromLeft.left[i], fromRight.left[i]) << i;
        ASSERT_EQ (fromLeft.right[i], fromRight.right[i]) << i;
    }

    // Energy from sample 1 on shows that the left-only impulse reaches the right output through
    // the reverb.
    float energyLeft = 0.0f, energyRight = 0.0f;
    for (size_t i = 1; i < fromLeft.left.size(); ++i)
    {
        energyLeft += fromLeft.left[i] * fromLeft.left[i];
        energyRight += fromLeft.right[i] * fromLeft.right[i];
    }
    EXPECT_GT (energyLeft, 1.0e-4f);
    EXPECT_GT (energyRight, 1.0e-4f);
}

TEST (ReverbNetwork, WidthZeroGivesEqualChannels)
{
    auto r = makeReverb (48000.0, 1.0f);
    r->setWidth (0.0f);
    r->setSampleRate (48000.0);   // ends the ramps on their targets
    const auto out = runInBlocks (*r, Stereo::noise (6000, 13), 512);
    EXPECT_EQ (out.left, out.right);
}

TEST (ReverbNetwork, PreDelayShiftsTheOnsetByTheExactNumberOfSamples)
{
    // Returns the index of the first nonzero left sample at mix 1, which is where the reverb onset
    // lands, or -1 if none appears in 12000 samples.
    auto onset = [] (float ms)
    {
        auto r = makeReverb (48000.0, 1.0f);
        r->setPreDelay (ms);
        Stereo in (12000);
        in.left[0] = 1.0f;
        const auto out = runInBlocks (*r, in, 512);
        for (size_t i = 0; i < out.left.size(); ++i)
            if (out.left[i] != 0.0f)
                return (int) i;
        return -1;
    };

    const auto undelayed = onset (0.0f);
    ASSERT_GT (undelayed, 0);
    // 20 ms at 48 kHz is 960 samples, so the onset must move by exactly that.
    EXPECT_EQ (onset (20.0f), undelayed + 960);
}

TEST (ReverbNetwork, BlockSizeDoesNotChangeTheOutput)
{
    // Ramps running across the blocks, a long call sliced through the working copies, and a
    // call longer than them.
    const auto in = Stereo::noise (10000, 14);
    auto make = []
    {
        // Built at mix 0 and then moved to 0.6, so a mix ramp is still running when processing
        // starts and crosses block edges.
        auto r = makeReverb (44100.0, 0.0f);
        r->setMix (0.6f);
        return r;
    };

    const auto whole = runInBlocks (*make(), in, 4096);
    const auto small = runInBlocks (*make(), in, 64);
    const auto odd = runInBlocks (*make(), in, 1000);
    // One call of 10000 samples, longer than any block used elsewhere.
    const auto longCall = runInBlocks (*make(), in, 10000);

    EXPECT_EQ (whole.left, small.left);
    EXPECT_EQ (whole.right, small.right);
    EXPECT_EQ (whole.left, odd.left);
    EXPECT_EQ (whole.right, longCall.right);
    EXPECT_EQ (whole.left, longCall.left);
}

TEST (ReverbNetwork, NoiseStaysFiniteAndBoundedAtEveryRate)
{
    // Twenty seconds of full-scale noise at the usual rates, two at the low ones where the
    // plain coefficients would leave the stable range (a quarter second in sanitizer builds).
    const int block = 512;
    struct Case { double rate, seconds; };

    for (const auto c : { Case { 8000.0, 2.0 }, Case { 11025.0, 2.0 }, Case { 16000.0, 2.0 },
                          Case { 22050.0, 2.0 }, Case { 32000.0, 2.0 }, Case { 44100.0, 20.0 },
                          Case { 48000.0, 20.0 }, Case { 96000.0, 20.0 }, Case { 192000.0, 20.0 },
                          Case { 384000.0, 20.0 } })
    {
        const auto rate = c.rate;
        // Twenty seconds at 44100 Hz is 882000 samples, processed in 512-sample blocks; the loop
        // runs whole blocks, so the last one may pass the count.
        const auto seconds = sanitized ? 0.25 : c.seconds;
        SCOPED_TRACE (rate);
        const auto r = makeReverb (rate, 0.6f);
        Stereo buffer ((size_t) block);
        // The fixed seed makes every run the same; each channel gets uniform noise in [-1, 1).
        juce::Random random (15);
        float peak = 0.0f;
        bool finite = true;

        for (int done = 0; done < (int) (seconds * rate); done += block)
        {
            for (int i = 0; i < block; ++i)
            {
                buffer.left[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
                buffer.right[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
            }
            r->process (buffer.left.data(), buffer.right.data(), block);
            for (int i = 0; i < block; ++i)
            {
                finite = finite && std::isfinite (buffer.left[(size_t) i]) && std::isfinite (buffer.right[(size_t) i]);
                peak = std::max ({ peak, std::abs (buffer.left[(size_t) i]), std::abs (buffer.right[(size_t) i]) });
            }
        }

        EXPECT_TRUE (finite);
        // With input peaks below 1 and mix 0.6, the output must stay under 4.
        EXPECT_LT (peak, 4.0f);

        // At "Reverb" 0 the plates keep running; the output is the input exactly.
        r->setMix (0.0f);
        // 50 ms of noise at any rate lets the ramp to mix 0 finish before the exact comparison.
        runInBlocks (*r, Stereo::noise ((size_t) rate / 20, 16), block);
        const auto in = Stereo::noise (2048, 17);
        const auto out = runInBlocks (*r, in, block);
        EXPECT_EQ (out.left, in.left);
        EXPECT_EQ (out.right, in.right);
    }
}

TEST (ReverbNetwork, MixSetFromAnotherThreadWhileProcessing)
{
    const auto r = makeReverb (48000.0, 0.0f);
    // The setter thread reads this flag on each pass and exits once it is set.
    std::atomic<bool> stop { false };

    std::thread setter ([&]
    {
        // Writes mixes from 0.00 to 0.60 in steps of 0.01 as fast as it can, racing the process
        // calls below.
        for (int i = 0; ! stop.load(); ++i)
        {
            r->setMix ((float) (i % 61) * 0.01f);
            std::this_thread::yield();
        }
    });

    auto in = Stereo::noise (512, 18);
    bool finite = true;
    for (int block = 0; block < 100; ++block)
    {
        // Each block starts from the same noise, so only the mix changes between blocks.
        auto out = in;
        r->process (out.left.data(), out.right.data(), 512);
        for (size_t i = 0; i < out.left.size(); ++i)
            finite = finite && std::isfinite (out.left[i]) && std::isfinite (out.right[i]);
    }
    stop = true;
    setter.join();
    EXPECT_TRUE (finite);

    // The last value handed over wins once the ramps have run.
    r->setMix (0.0f);
    // 2048 silent samples let the ramp to mix 0 finish before the exact comparison.
    runInBlocks (*r, Stereo (2048), 512);
    const auto out = runInBlocks (*r, in, 512);
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);
}
