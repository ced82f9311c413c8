// Cost of the open editor, at scale 0.5 (the default) and 1.0, with JUCE's software renderer:
//  - EditorFullRepaint: the whole window painted once (ms per repaint);
//  - EditorMeterUpdate: one tick of both level meters with audio running (new levels, bars and
//    hold lines, and the parts of the window under the meters' level areas painted again, as the
//    window system asks after the meters' repaint), ms per tick and the share of one core that 24
//    ticks a second take;
//  - EditorIdleInWindow: the editor in a real window for a few seconds while an audio thread
//    plays through the processor in real time; the message thread's CPU time over the wall time
//    is the share of one core the open editor takes at idle (timers, meters, painting). Needs a
//    display (e.g. xvfb-run); skipped without one.
// None of these count stereo samples, so the harness's summary table leaves them out: read the
// counters in the console table.

#include "BenchSupport.h"

#include "DualChannelDelayAudioProcessor.h"
#include "DualChannelDelayAudioProcessorEditor.h"
#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

// After JUCE's headers: X11 defines macros that clash with JUCE names.
#include <X11/Xlib.h>

namespace
{
// A bare X server (no window manager) refuses some of the requests JUCE's windows make; Xlib's
// default handler would end the process over them.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

// The message loop as a host runs it: asleep until a timer, a repaint or the window system wakes it.
void runMessageLoop (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// A prepared processor with its editor open at a scale, and optionally an audio thread playing
// through it at real-time pace.
struct OpenEditor
{
    explicit OpenEditor (double scale)
    {
        processor->UIWidth = (int) (MainUI::designWidth * scale);
        processor->UIHeight = (int) (MainUI::designHeight * scale);
        processor->prepareToPlay (vbench::sampleRate, vbench::blockSize);
        editor.reset (dynamic_cast<DualChannelDelayAudioProcessorEditor*> (processor->createEditorIfNeeded()));
    }

    ~OpenEditor()
    {
        stopAudio();
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor->releaseResources();
    }

    void startAudio()
    {
        audio = std::thread ([this]
        {
            juce::ScopedNoDenormals noDenormals;
            vbench::SourceSignal source;
            juce::AudioBuffer<float> buffer (2, vbench::blockSize);
            juce::MidiBuffer midi;
            const double blockMs = 1000.0 * vbench::blockSize / vbench::sampleRate;
            auto due = juce::Time::getMillisecondCounterHiRes();

            while (! stop)
            {
                source.nextBlock (buffer.getWritePointer (0), buffer.getWritePointer (1));
                processor->processBlock (buffer, midi);
                due += blockMs;
                if (const auto wait = due - juce::Time::getMillisecondCounterHiRes(); wait > 0)
                    juce::Thread::sleep ((int) wait);
            }
        });
    }

    void stopAudio()
    {
        stop = true;
        if (audio.joinable())
            audio.join();
    }

    // JUCE first: the processor's timers need the message manager from the start.
    const bool environmentReady = (vbench::environment(), true);
    std::unique_ptr<DualChannelDelayAudioProcessor> processor = std::make_unique<DualChannelDelayAudioProcessor>();
    std::unique_ptr<DualChannelDelayAudioProcessorEditor> editor;
    std::thread audio;
    std::atomic<bool> stop { false };
};

// What the window system does for a dirty area: the editor painted with the clip set to it.
void paintArea (juce::Component& editor, juce::Image& target, juce::Rectangle<int> area)
{
    juce::Graphics g (target);
    g.reduceClipRegion (area);
    editor.paintEntireComponent (g, true);
}

void fullRepaint (benchmark::State& state, double scale)
{
    OpenEditor open (scale);
    auto& editor = *open.editor;
    juce::Image window (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        paintArea (editor, window, editor.getLocalBounds());
        benchmark::ClobberMemory();
    }

    state.counters["width"] = editor.getWidth();
}

void meterUpdate (benchmark::State& state, double scale)
{
    OpenEditor open (scale);
    open.startAudio();

    auto& editor = *open.editor;
    auto& panel = *editor.mainUI;
    juce::Image window (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    paintArea (editor, window, editor.getLocalBounds());

    const auto inputArea = editor.getLocalArea (panel.inputMeter.get(), panel.inputMeter->levelArea()).getSmallestIntegerContainer();
    const auto outputArea = editor.getLocalArea (panel.outputMeter.get(), panel.outputMeter->levelArea()).getSmallestIntegerContainer();

    // Levels the audio thread would hand over: a block of the source signal for each meter, so
    // the bars move from tick to tick. The audio thread also feeds the meters meanwhile; whichever
    // block is there when the tick comes is shown.
    vbench::SourceSignal source;
    vbench::StereoBlock block;
    double cpuSeconds = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        source.nextBlock (block.left.data(), block.right.data());
        open.processor->inputMeter->pushSamples (block.left.data(), block.right.data(), 257);
        open.processor->outputMeter->pushSamples (block.right.data(), block.left.data(), 257);
        state.ResumeTiming();

        const double cpuBefore = threadCpuSeconds();
        open.processor->inputMeter->timerCallback();
        open.processor->outputMeter->timerCallback();
        paintArea (editor, window, inputArea);
        paintArea (editor, window, outputArea);
        benchmark::ClobberMemory();
        cpuSeconds += threadCpuSeconds() - cpuBefore;
    }

    const double msPerTick = 1000.0 * cpuSeconds / (double) state.iterations();
    state.counters["percent_of_core_at_24Hz"] = msPerTick * 24.0 / 10.0;
}

void idleInWindow (benchmark::State& state, double scale)
{
    if (! vtest::displayGiven())
    {
        state.SkipWithError ("needs a display (run under xvfb-run)");
        for (auto _ : state) {}
        return;
    }

    XInitThreads();
    XSetErrorHandler (ignoreXError);

    OpenEditor open (scale);
    auto& editor = *open.editor;
    editor.addToDesktop (0);
    editor.setVisible (true);
    runMessageLoop (500);
    open.startAudio();
    runMessageLoop (500);

    constexpr int measuredMs = 3000;
    double share = 0.0;

    for (auto _ : state)
    {
        const double cpuBefore = threadCpuSeconds();
        const double wallBefore = juce::Time::getMillisecondCounterHiRes();
        runMessageLoop (measuredMs);
        share = (threadCpuSeconds() - cpuBefore) * 1000.0 / (juce::Time::getMillisecondCounterHiRes() - wallBefore);
    }

    state.counters["percent_of_core"] = 100.0 * share;
    open.stopAudio();
    editor.removeFromDesktop();
}
} // namespace

BENCHMARK_CAPTURE (fullRepaint, half, 0.5)->Name ("EditorFullRepaint/scale:0.5")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (fullRepaint, full, 1.0)->Name ("EditorFullRepaint/scale:1.0")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (meterUpdate, half, 0.5)->Name ("EditorMeterUpdate/scale:0.5")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (meterUpdate, full, 1.0)->Name ("EditorMeterUpdate/scale:1.0")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (idleInWindow, half, 0.5)->Name ("EditorIdleInWindow/scale:0.5")->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (idleInWindow, full, 1.0)->Name ("EditorIdleInWindow/scale:1.0")->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
