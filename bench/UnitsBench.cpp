// Costs of the signal units at 48 kHz in 512-sample blocks, against a bare 4x oversampling pass.

#include "BenchSupport.h"

#include "Delay.h"
#include "MultiSaturation.h"
#include "SideChainCompressor.h"
#include "StereoChorus.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
// Times each signal unit on the same stereo source at 48 kHz in 512-sample blocks, next to a bare
// 4x up-and-down oversampling pass that is registered under the reference name the harness divides
// every other cost by. Each benchmark builds and prepares its unit before the timing loop. Each
// iteration copies a new source block and processes it in place. Stereo samples are counted once,
// after the loop. The delay, chorus and ducker benchmarks, and their chain, share one WetUnits
// set-up through runWet, so each one sees the same settings.
void oversamplerPass (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    // Two channels with factor 2, which JUCE reads as a power of two: 2^2 = 4x, with half-band
    // polyphase IIR filters.
    juce::dsp::Oversampling<float> oversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler.initProcessing ((size_t) vbench::blockSize);
    oversampler.reset();

    vbench::SourceSignal source;
    vbench::StereoBlock block;
    float* channels[] = { block.left.data(), block.right.data() };
    juce::dsp::AudioBlock<float> audio (channels, 2, (size_t) vbench::blockSize);

    for (auto _ : state)
    {
        source.nextBlock (block.left.data(), block.right.data());
        oversampler.processSamplesUp (audio);
        // The down pass writes the base-rate result back into the block, so the timed work covers
        // both directions.
        oversampler.processSamplesDown (audio);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    vbench::countStereoSamples (state, vbench::blockSize);
}

void saturation (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    auto stage = std::make_unique<MultiSaturation>();
    stage->setDistortionType (3);
    stage->setAmount (0.5f);
    stage->prepare (vbench::sampleRate);

    vbench::SourceSignal source;
    vbench::StereoBlock block;
    for (auto _ : state)
    {
        source.nextBlock (block.left.data(), block.right.data());
        stage->process (block.left.data(), block.right.data(), vbench::blockSize);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    vbench::countStereoSamples (state, vbench::blockSize);
}

// Builds the delay, chorus and ducker with fixed settings. runWet makes a new set for each
// benchmark, so no unit carries state from another run.
struct WetUnits
{
    WetUnits()
    {
        delay.setBufferLength (882000);
        delay.setLevel (0.70795f);
        delay.setSampleRate (vbench::sampleRate);
        delay.reset();
        delay.setLengthLeft (delay.lengthForNoteRate (2.0f));
        delay.setLengthRight (delay.lengthForNoteRate (2.666667f));
        delay.setFeedbackLeft (0.5f);
        delay.setFeedbackRight (0.5f);
        delay.setDampingFrequency (11500.0);

        chorus.setDepth (5.0f);
        chorus.setRate (2.0f);
        chorus.setMix (0.3f);
        chorus.prepare (vbench::sampleRate, vbench::blockSize, 2);

        ducker.setThreshold (-24.0f);     // the key sits above it: the ducker works all the time
        ducker.setRelease (0.01);
        ducker.prepareDucking (vbench::sampleRate);
    }

    morvane::Delay delay;
    morvane::StereoChorus chorus;
    SideChainCompressor ducker;
};

// The process callback gets the source as well as the block, because the ducker's key must come
// from the source's own dry copy.
template <typename Process>
void runWet (benchmark::State& state, Process&& process)
{
    juce::ScopedNoDenormals noDenormals;
    auto units = std::make_unique<WetUnits>();
    vbench::SourceSignal source;
    vbench::StereoBlock block;
    for (auto _ : state)
    {
        source.nextBlock (block.left.data(), block.right.data());
        process (*units, source, block.left.data(), block.right.data());
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    vbench::countStereoSamples (state, vbench::blockSize);
}

void delay (benchmark::State& state)
{
    runWet (state, [] (WetUnits& u, vbench::SourceSignal&, float* l, float* r) { u.delay.process (l, r, vbench::blockSize); });
}

void chorus (benchmark::State& state)
{
    runWet (state, [] (WetUnits& u, vbench::SourceSignal&, float* l, float* r) { u.chorus.process (l, r, vbench::blockSize); });
}

void ducker (benchmark::State& state)
{
    // lastLeft and lastRight point into the source's buffer at the block nextBlock just copied, so
    // the key stays dry while the wet block changes.
    runWet (state, [] (WetUnits& u, vbench::SourceSignal& s, float* l, float* r)
            { u.ducker.duck (s.lastLeft(), s.lastRight(), l, r, vbench::blockSize); });
}

void delayChorusDucker (benchmark::State& state)
{
    runWet (state, [] (WetUnits& u, vbench::SourceSignal& s, float* l, float* r)
            {
                u.delay.process (l, r, vbench::blockSize);
                u.chorus.process (l, r, vbench::blockSize);
                // The chain runs in this order, so the ducker works on audio that has already been
                // delayed and chorused, keyed by the dry input.
                u.ducker.duck (s.lastLeft(), s.lastRight(), l, r, vbench::blockSize);
            });
}
} // namespace

// Without this benchmark, the summary prints "-" in place of every ratio.
BENCHMARK (oversamplerPass)->Name (vbench::referenceName);
BENCHMARK (saturation)->Name ("Saturation");
BENCHMARK (delay)->Name ("Delay");
BENCHMARK (chorus)->Name ("Chorus");
BENCHMARK (ducker)->Name ("Ducker");
BENCHMARK (delayChorusDucker)->Name ("DelayChorusDucker");
