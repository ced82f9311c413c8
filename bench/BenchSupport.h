#pragma once

// Convention for every benchmark in vantrel_bench:
//  - process stereo audio at vbench::sampleRate (48 kHz) in blocks of vbench::blockSize (512) samples,
//    under juce::ScopedNoDenormals as the processor does;
//  - call vbench::countStereoSamples (state, samplesPerIteration) once, after the timing loop;
//    it sets items-processed and the "stereo_samples" counter that the harness in BenchMain.cpp
//    reads to print nanoseconds per stereo sample and the ratio to the reference "OversamplerPass"
//    (a bare 4x up-and-down pass of juce::dsp::Oversampling<float>, the one cost the chain cannot avoid);
//  - feed realistic audio: vbench::SourceSignal gives a long stereo signal to step through block by
//    block, so that every iteration sees new samples.
// Name benchmarks plainly (BENCHMARK (...)->Name ("Delay")); the harness prints them in run order.

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "TestSupport.h"

#include <cmath>
#include <vector>

namespace vbench
{
inline constexpr double sampleRate = 48000.0;
inline constexpr int blockSize = 512;
inline constexpr const char* referenceName = "OversamplerPass";
inline constexpr const char* stereoSamplesCounter = "stereo_samples";

/** For benchmarks of a whole plug-in instance, called before the instance is made. Its timers and
    async updates need JUCE's message manager, started once and left running until the process
    ends (shutting it down from a static destructor would outlive the singletons it deletes). The
    data folder goes to a temporary place so the bench never writes into a real home folder. */
inline void environment()
{
    static const bool started = (juce::initialiseJuce_GUI(), true);
    static vtest::ScopedDataHome home;
    juce::ignoreUnused (started);
}

inline void countStereoSamples (benchmark::State& state, int samplesPerIteration)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * samplesPerIteration);
    state.counters[stereoSamplesCounter] = benchmark::Counter ((double) samplesPerIteration);
}

/** About 2 s of music-like stereo at -12 dBFS: two detuned tones with a slow swell, plus noise. */
class SourceSignal
{
public:
    explicit SourceSignal (int lengthInBlocks = 188)
        : length (lengthInBlocks * blockSize), left ((size_t) length), right ((size_t) length)
    {
        juce::Random random (42);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / sampleRate;
            const double swell = 0.6 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * 0.7 * t);
            const double tone = 0.5 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)
                              + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 331.0 * t);
            const float n1 = 0.1f * (2.0f * random.nextFloat() - 1.0f);
            const float n2 = 0.1f * (2.0f * random.nextFloat() - 1.0f);
            left[(size_t) i] = 0.25f * ((float) (swell * tone) + n1);
            right[(size_t) i] = 0.25f * ((float) (swell * tone * 0.9) + n2);
        }
    }

    /** Copies the next block into the given channels (wrapping at the end). */
    void nextBlock (float* l, float* r) noexcept
    {
        std::copy (left.data() + position, left.data() + position + blockSize, l);
        std::copy (right.data() + position, right.data() + position + blockSize, r);
        position += blockSize;
        if (position >= length)
            position = 0;
    }

    /** Multiplies the whole signal by a gain. */
    void scale (float gain) noexcept
    {
        for (auto* channel : { &left, &right })
            for (auto& sample : *channel)
                sample *= gain;
    }

    /** Pointers to the block that nextBlock last copied (for a key that must stay dry). */
    const float* lastLeft() const noexcept  { return left.data() + (position == 0 ? length : position) - blockSize; }
    const float* lastRight() const noexcept { return right.data() + (position == 0 ? length : position) - blockSize; }

private:
    int length;
    std::vector<float> left, right;
    int position = 0;
};

/** Two channel buffers of one block. */
struct StereoBlock
{
    std::vector<float> left = std::vector<float> ((size_t) blockSize);
    std::vector<float> right = std::vector<float> ((size_t) blockSize);
};
} // namespace vbench
