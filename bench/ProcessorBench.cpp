// Cost of the delay processor's whole processBlock at 44.1, 48 and 96 kHz in 64- and
// 512-sample blocks, with the default settings and with the "Gatekeeper" preset (every
// stage busy), against the bare 4x oversampling pass; the same with subnormal input (around
// 1e-40), which must cost no more; and the memory one prepared instance holds.

#include "BenchSupport.h"

#include "DualChannelDelayAudioProcessor.h"
#include "TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace
{
void loadBuiltIn (DualChannelDelayAudioProcessor& p, const juce::String& name)
{
    for (auto* preset : p.pluginState.factoryPresets)
        if (preset->name == name)
            if (auto xml = juce::parseXML (juce::String::fromUTF8 (preset->xmlText, preset->length)))
                p.pluginState.updateStateFromXML (xml.get());
}

void processBlockBench (benchmark::State& state, double sampleRate, int blockSize, const char* preset, bool subnormalInput)
{
    vbench::environment();

    // With subnormal input the calling thread keeps the processor's default floating-point mode:
    // processBlock alone must keep such numbers from costing time.
    std::optional<juce::ScopedNoDenormals> noDenormals;
    if (! subnormalInput)
        noDenormals.emplace();

    // The source signal comes in 512-sample blocks; smaller host blocks step through them. For
    // subnormal input it is scaled down once here, outside the timed loop (to around 1e-40).
    vbench::SourceSignal source;
    if (subnormalInput)
        source.scale (std::ldexp (1.0f, -130));

    auto processor = std::make_unique<DualChannelDelayAudioProcessor>();
    if (preset != nullptr)
        loadBuiltIn (*processor, preset);
    processor->prepareToPlay (sampleRate, blockSize);

    vbench::StereoBlock sourceBlock;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int offset = vbench::blockSize;

    for (auto _ : state)
    {
        if (offset + blockSize > vbench::blockSize)
        {
            source.nextBlock (sourceBlock.left.data(), sourceBlock.right.data());
            offset = 0;
        }
        buffer.copyFrom (0, 0, sourceBlock.left.data() + offset, blockSize);
        buffer.copyFrom (1, 0, sourceBlock.right.data() + offset, blockSize);
        offset += blockSize;

        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    vbench::countStereoSamples (state, blockSize);
    // Seconds of audio per second of processing: how many times faster than real time.
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                       benchmark::Counter::kIsRate);
}

void registerProcessBlockBenches()
{
    struct Rate
    {
        double hz;
        const char* label;
    };
    const Rate rates[] = { { 44100.0, "44k1" }, { 48000.0, "48k" }, { 96000.0, "96k" } };

    for (const auto& rate : rates)
        for (const int blockSize : { 64, 512 })
            for (const char* preset : { (const char*) nullptr, "Gatekeeper" })
            {
                const auto name = std::string ("Processor_") + rate.label + "_" + std::to_string (blockSize) + "_"
                                + (preset != nullptr ? preset : "Default");
                benchmark::RegisterBenchmark (name.c_str(), processBlockBench, rate.hz, blockSize, preset, false);
            }

    benchmark::RegisterBenchmark ("Processor_48k_512_Gatekeeper_Subnormal", processBlockBench, 48000.0, 512, "Gatekeeper", true);
}

const bool registered = (registerProcessBlockBenches(), true);

// Bytes the allocator hands out at the moment, mapped blocks included.
size_t bytesInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void processorMemory (benchmark::State& state)
{
    vbench::environment();
    double megabytes = 0.0;

    for (auto _ : state)
    {
        const auto before = bytesInUse();
        auto processor = std::make_unique<DualChannelDelayAudioProcessor>();
        processor->prepareToPlay (48000.0, 512);
        const auto after = bytesInUse();
        megabytes = (double) (after - before) / (1024.0 * 1024.0);
        benchmark::DoNotOptimize (processor.get());
    }

    state.counters["instance_MB"] = megabytes;

    static bool printed = false;
    if (! printed)
    {
        std::printf ("One instance after prepareToPlay at 48 kHz holds %.2f MB (goal: under 12 MB)\n", megabytes);
        printed = true;
    }
}
} // namespace

BENCHMARK (processorMemory)->Name ("ProcessorInstanceMemory48k")->Iterations (3);
