// The open editor while the host saves and restores the state on a thread of its own: the host
// thread reads and writes the remembered editor size while the message thread resizes the window,
// and every restore hands its display work to the message thread. Built with the thread sanitizer.
#include "DualChannelDelayAudioProcessor.h"
#include "DualChannelDelayAudioProcessorEditor.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (EditorConcurrency, HostSavesAndRestoresWhileTheWindowIsResized)
{
    vtest::ScopedDataHome home;
    auto processor = std::make_unique<DualChannelDelayAudioProcessor>();
    processor->prepareToPlay (48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    auto& window = dynamic_cast<DualChannelDelayAudioProcessorEditor&> (*editor);

    // A state that remembers a size, so that every restore writes the size back.
    window.applyBoundsToComponent (window, { 0, 0, 1000, 416 });
    window.resizeEnd();
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);

    std::atomic<bool> stop { false }, finished { false };
    std::atomic<int> restores { 0 };
    std::thread host ([&]
    {
        while (! stop)
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            processor->setStateInformation (saved.getData(), (int) saved.getSize());
            ++restores;
        }
        finished = true;
    });

    // The user drags the corner meanwhile; the message thread also serves the host's locks and
    // the posted display work.
    for (int i = 0; i < 40 || restores < 10; ++i)
    {
        const int width = 600 + (i % 10) * 100;
        window.applyBoundsToComponent (window, { 0, 0, width, (int) (width / window.getFixedAspectRatio()) });
        window.resizeEnd();
        vtest::pumpMessages (2);
    }

    // Closing while the host may still be restoring: work posted after this finds no editor.
    stop = true;
    processor->editorBeingDeleted (editor.get());
    editor.reset();
    EXPECT_TRUE (vtest::waitFor ("the host thread to finish", [&finished] { return finished.load(); }));
    host.join();
    EXPECT_TRUE (vtest::waitForPostedMessages());

    const int width = processor->UIWidth.load();
    EXPECT_GE (width, 533);
    EXPECT_LE (width, 1600);
    EXPECT_GT (restores.load(), 0);
}
