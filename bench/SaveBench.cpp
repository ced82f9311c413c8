// What a host's save of the largest state costs the audio callback: the longest the callback waits
// for its lock while the host saves again and again from a thread of its own (an autosave), and
// the time one save takes. "WholeSaveUnderTheLock" holds the callback lock for the whole save, text
// included, as a save did before it copied the state and wrote the text outside the lock.

#include "DualChannelDelayAudioProcessor.h"
#include "InputShapes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// The state that saves to the largest text: sequencer steps as far as a restore keeps them.
juce::MemoryBlock largestStateBlob()
{
    const auto text = vtest::shapes::list (1024 * 1024, &vtest::shapes::Frame::steps, "", "0,0,0,0");
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

void hostSave (benchmark::State& state, bool wholeSaveUnderTheLock)
{
    // A message loop, on this thread, as a plug-in has one.
    const juce::ScopedJuceInitialiser_GUI messageLoop;
    DualChannelDelayAudioProcessor processor;
    const auto blob = largestStateBlob();
    if (! processor.restoreState (blob.getData(), (int) blob.getSize()))
    {
        state.SkipWithError ("the largest state was not restored");
        return;
    }

    // An audio callback every 2.7 ms (128 samples at 48 kHz) that records how long it waited.
    std::atomic<bool> stop { false };
    std::atomic<double> longestWaitMs { 0.0 };
    std::thread audio ([&]
    {
        while (! stop.load())
        {
            const auto asked = Clock::now();
            {
                const juce::ScopedLock callback (processor.getCallbackLock());
                const auto waited = std::chrono::duration<double, std::milli> (Clock::now() - asked).count();
                longestWaitMs = std::max (longestWaitMs.load(), waited);
            }
            std::this_thread::sleep_for (std::chrono::microseconds (2667));
        }
    });

    size_t savedBytes = 0;

    for (auto _ : state)
    {
        juce::MemoryBlock saved;

        if (wholeSaveUnderTheLock)
        {
            const juce::ScopedLock callback (processor.getCallbackLock());
            processor.getStateInformation (saved);
        }
        else
        {
            processor.getStateInformation (saved);
        }

        savedBytes = saved.getSize();
        // Room for the callback to run between saves, as between a host's autosaves.
        state.PauseTiming();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        state.ResumeTiming();
    }

    stop = true;
    audio.join();

    // What the callback waits for at least: the state's copy alone.
    double longestCopyMs = 0.0;
    for (int i = 0; i < 20; ++i)
    {
        const auto start = Clock::now();
        const juce::ScopedLock callback (processor.getCallbackLock());
        benchmark::DoNotOptimize (processor.pluginState.copyState());
        longestCopyMs = std::max (longestCopyMs, std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }
    state.counters["longest_copy_ms"] = longestCopyMs;
    state.counters["saved_bytes"] = (double) savedBytes;
    state.counters["longest_callback_wait_ms"] = longestWaitMs.load();
}
} // namespace

BENCHMARK_CAPTURE (hostSave, WholeSaveUnderTheLock, true)->Name ("HostSaveOfTheLargestState/WholeSaveUnderTheLock")
    ->Unit (benchmark::kMillisecond)->Iterations (40)->UseRealTime();
BENCHMARK_CAPTURE (hostSave, CopyUnderTheLock, false)->Name ("HostSaveOfTheLargestState")
    ->Unit (benchmark::kMillisecond)->Iterations (40)->UseRealTime();
