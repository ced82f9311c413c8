#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include "MegaAR1Reverb.h"
#include <juce_dsp/juce_dsp.h>

static void MegaAR1Reverb48k (benchmark::State& state)
{
    auto r = std::make_unique<MegaAR1Reverb>();
    r->setMix (0.3f); r->setPreDelay (0.0f); r->setDecayTime (0.3f); r->setDamping (18000.0f);
    r->setHighCut (15000.0f); r->setModulationDepth (0.0); r->setWidth (1.0f);
    r->prepare (48000.0, 512, 2); r->setDamping (18000.0f); r->setHighCut (15000.0f);
    std::vector<float> l (512), rr (512);
    juce::Random rnd (1);
    for (int i = 0; i < 512; ++i) { l[i] = rnd.nextFloat() - 0.5f; rr[i] = rnd.nextFloat() - 0.5f; }
    std::vector<float> a (512), b (512);
    for (auto _ : state)
    {
        std::copy (l.begin(), l.end(), a.begin()); std::copy (rr.begin(), rr.end(), b.begin());
        r->process (a.data(), b.data(), 512);
        benchmark::DoNotOptimize (a.data());
    }
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * 512, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (MegaAR1Reverb48k);

static void OversamplerTmp (benchmark::State& state)
{
    juce::dsp::Oversampling<float> os (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true);
    os.initProcessing (16384);
    juce::AudioBuffer<float> buf (2, 512);
    juce::Random rnd (1);
    for (int c = 0; c < 2; ++c) for (int i = 0; i < 512; ++i) buf.setSample (c, i, rnd.nextFloat() - 0.5f);
    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> block (buf);
        auto up = os.processSamplesUp (block);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        os.processSamplesDown (block);
    }
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * 512, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (OversamplerTmp);

static void LadderTmp (benchmark::State& state)
{
    juce::dsp::LadderFilter<float> ladder;
    ladder.prepare ({ 48000.0, 4096, 2 });
    ladder.setMode (juce::dsp::LadderFilterMode::HPF12); ladder.setDrive (3.0f); ladder.setCutoffFrequencyHz (300.0f); ladder.setResonance (0.0f); ladder.reset();
    juce::AudioBuffer<float> buf (2, 512);
    juce::Random rnd (1);
    juce::AudioBuffer<float> src (2, 512);
    for (int c = 0; c < 2; ++c) for (int i = 0; i < 512; ++i) src.setSample (c, i, (rnd.nextFloat() - 0.5f) * 0.1f);
    for (auto _ : state)
    {
        buf.makeCopyOf (src, true);
        juce::dsp::AudioBlock<float> block (buf);
        ladder.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buf.getReadPointer (0));
    }
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * 512, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (LadderTmp);
BENCHMARK_MAIN();
