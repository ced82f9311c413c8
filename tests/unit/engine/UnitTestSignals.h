/*
 * Shared helpers for engine tests: a two-channel signal type, seeded noise and sine generators, a
 * block-wise runner, level checks, and a check that output does not depend on block size. Signals
 * are plain vectors, so tests compare them element by element.
 */
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace unittest
{
// Holds two channels; the helpers below read right at every index of left, so both need the same
// length.
struct Stereo
{
    std::vector<float> left, right;

    Stereo() = default;
    explicit Stereo (size_t length) : left (length, 0.0f), right (length, 0.0f) {}
    Stereo (std::vector<float> l, std::vector<float> r) : left (std::move (l)), right (std::move (r)) {}

    /** Full-scale white noise on both channels. */
    static Stereo noise (size_t length, juce::int64 seed);
};

// Left and right draw alternately from one generator, so the channels differ. The same seed always
// gives the same signal, with values in [-amplitude, amplitude).
inline Stereo noise (int length, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    Stereo s { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    for (int i = 0; i < length; ++i)
    {
        s.left[(size_t) i] = amplitude * (2.0f * random.nextFloat() - 1.0f);
        s.right[(size_t) i] = amplitude * (2.0f * random.nextFloat() - 1.0f);
    }
    return s;
}

inline Stereo Stereo::noise (size_t length, juce::int64 seed)
{
    return unittest::noise ((int) length, 1.0f, seed);
}

// Right is the cosine, a quarter cycle ahead of the left sine.
inline Stereo sine (int length, float amplitude, double hz, double rate)
{
    Stereo s { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    for (int i = 0; i < length; ++i)
    {
        s.left[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
        s.right[(size_t) i] = amplitude * (float) std::cos (juce::MathConstants<double>::twoPi * hz * i / rate);
    }
    return s;
}

/** Runs a stereo in-place process over the signal in blocks of the given size. */
inline Stereo inBlocks (Stereo s, int blockSize, const std::function<void (float*, float*, int)>& process)
{
    const int length = (int) s.left.size();
    // The last block takes whatever is left: 1000 samples in blocks of 512 run as 512, then 488.
    for (int start = 0; start < length; start += blockSize)
        process (s.left.data() + start, s.right.data() + start, std::min (blockSize, length - start));
    return s;
}

// Returns the largest absolute sample on either channel, from index from onward.
inline float peak (const Stereo& s, int from = 0)
{
    float p = 0.0f;
    for (size_t i = (size_t) from; i < s.left.size(); ++i)
        p = std::max ({ p, std::abs (s.left[i]), std::abs (s.right[i]) });
    return p;
}

inline bool allFinite (const Stereo& s)
{
    for (size_t i = 0; i < s.left.size(); ++i)
        if (! std::isfinite (s.left[i]) || ! std::isfinite (s.right[i]))
            return false;
    return true;
}

// Ranges from single samples to 4096, so both per-sample and long-block paths run.
inline const int blockSizes[] = { 1, 7, 64, 4096 };

/** Runs a fresh unit over the same input at every block size; all outputs must be identical. */
template <typename RunAtBlockSize>
void expectSameOutputForEveryBlockSize (RunAtBlockSize&& runAtBlockSize)
{
    Stereo reference;
    for (int blockSize : blockSizes)
    {
        const Stereo out = runAtBlockSize (blockSize);
        // The first non-empty output becomes the reference, and every later block size must match
        // it exactly.
        if (reference.left.empty())
            reference = out;
        EXPECT_EQ (out.left, reference.left) << blockSize;
        EXPECT_EQ (out.right, reference.right) << blockSize;
    }
}
inline const double sampleRates[] = { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
} // namespace unittest
