// Cost of the reverb network at 48 kHz in 512-sample blocks, with the processor's fixed settings.
// The plates run whatever the mix, so one mix value stands for all.

#include "BenchSupport.h"

#include "MegaAR1Reverb.h"

#include <memory>

namespace
{
void reverbNetwork (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    auto reverb = std::make_unique<MegaAR1Reverb>();
    reverb->setMix (0.3f);
    reverb->setPreDelay (0.0f);
    reverb->setDecayTime (0.3f);
    reverb->setDamping (18000.0f);
    reverb->setHighCut (15000.0f);
    reverb->setModulationDepth (0.0);
    reverb->setWidth (1.0f);
    reverb->prepare (vbench::sampleRate, vbench::blockSize, 2);
    reverb->setDamping (18000.0f);
    reverb->setHighCut (15000.0f);

    vbench::SourceSignal source;
    vbench::StereoBlock block;
    for (auto _ : state)
    {
        source.nextBlock (block.left.data(), block.right.data());
        reverb->process (block.left.data(), block.right.data(), vbench::blockSize);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    vbench::countStereoSamples (state, vbench::blockSize);
}
} // namespace

BENCHMARK (reverbNetwork)->Name ("MegaAR1Reverb");
