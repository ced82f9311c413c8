// The delay processor under the threads a host brings: an audio thread processing blocks
// (under the callback lock, as the plug-in client calls it), a thread automating parameters
// and moving the tempo, a thread saving and restoring the state, and the message thread
// running the tempo and meter timers; and instances restoring states at once. Built with the
// thread sanitizer.
#include "DualChannelDelayAudioProcessor.h"
#include "InputShapes.h"
#include "ParameterIdentifiers.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
struct MovingPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm.load());
        info.setTimeSignature (TimeSignature { 4, denominator.load() });
        return info;
    }

    std::atomic<double> bpm { 120.0 };
    std::atomic<int> denominator { 4 };
};

// Drives one instance from several threads for a while and checks the output stays finite.
class HostThreads
{
public:
    HostThreads() : processor (std::make_unique<DualChannelDelayAudioProcessor>())
    {
        processor->setPlayHead (&playHead);
        processor->prepareToPlay (48000.0, 512);
    }

    ~HostThreads()
    {
        stop();
        processor.reset();
    }

    // Starts a thread that runs the body until stop() and counts itself while it runs.
    template <typename Body>
    void startThread (Body body)
    {
        ++running;
        threads.emplace_back ([this, body]
        {
            body();
            --running;
        });
    }

    void startAudio()
    {
        startThread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            juce::Random random (1);
            while (! stopping.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (ch, i, random.nextFloat() - 0.5f);

                const juce::ScopedLock sl (processor->getCallbackLock());
                if (processor->isSuspended())
                    buffer.clear();
                else
                    processor->processBlock (buffer, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        if (! std::isfinite (buffer.getSample (ch, i)))
                            nonFinite.store (true);
                ++blocks;
            }
        });
    }

    void startAutomation()
    {
        startThread ([this]
        {
            juce::Random random (2);
            const auto& params = processor->getParameters();
            while (! stopping.load())
            {
                auto* param = params[random.nextInt (params.size())];
                param->setValueNotifyingHost (random.nextFloat());
                if (random.nextInt (20) == 0)
                {
                    playHead.bpm.store (60.0 + random.nextInt (120));
                    playHead.denominator.store (random.nextBool() ? 4 : 8);
                }
                std::this_thread::yield();
            }
        });
    }

    void startStateTraffic()
    {
        startThread ([this]
        {
            while (! stopping.load())
            {
                juce::MemoryBlock blob;
                processor->getStateInformation (blob);
                processor->setStateInformation (blob.getData(), (int) blob.getSize());
                ++restores;
                juce::Thread::sleep (2);
            }
        });
    }

    // The message thread: runs timers, the tempo timer re-running the rate callbacks among them.
    void pumpFor (int milliseconds) { vtest::pumpMessages (milliseconds); }

    void stop()
    {
        stopping.store (true);

        // A restore waits for the message thread's lock, so keep the message loop running until
        // every thread has finished.
        EXPECT_TRUE (vtest::waitFor ("every host thread to finish", [this] { return running.load() == 0; }));

        for (auto& t : threads)
            if (t.joinable())
                t.join();
        threads.clear();
    }

    MovingPlayHead playHead;
    std::unique_ptr<DualChannelDelayAudioProcessor> processor;
    std::vector<std::thread> threads;
    std::atomic<bool> stopping { false };
    std::atomic<int> running { 0 };
    std::atomic<bool> nonFinite { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> restores { 0 };
};
} // namespace

TEST (ProcessorConcurrency, AutomationAndTempoChangesWhileProcessing)
{
    vtest::ScopedDataHome home;
    HostThreads host;
    host.startAudio();
    host.startAutomation();
    host.pumpFor (1500);
    EXPECT_TRUE (vtest::waitFor ("a few blocks", [&host] { return host.blocks.load() > 10; }));
    host.stop();
    EXPECT_FALSE (host.nonFinite.load());
}

TEST (ProcessorConcurrency, StateSaveAndRestoreWhileProcessingAndTheTempoTimerRuns)
{
    vtest::ScopedDataHome home;
    HostThreads host;
    host.startAudio();
    host.startAutomation();
    host.startStateTraffic();
    host.pumpFor (2000);
    EXPECT_TRUE (vtest::waitFor ("a few blocks and restores", [&host] { return host.blocks.load() > 10 && host.restores.load() > 3; }));
    host.stop();
    EXPECT_FALSE (host.nonFinite.load());
}

// Instances of one host process restoring documents full of names of their own at once, while
// other code holds names of its own and keeps making more: each read lets go of its names in
// JUCE's one pool, and none that anything still holds.
TEST (ProcessorConcurrency, InstancesRestoreDocumentsOfManyNamesAtOnce)
{
    vtest::ScopedDataHome home;
    constexpr int instances = 2, documentsEach = 2;
    std::vector<std::unique_ptr<DualChannelDelayAudioProcessor>> processors;
    std::vector<std::vector<std::string>> blobs (instances);

    for (int i = 0; i < instances; ++i)
    {
        processors.push_back (std::make_unique<DualChannelDelayAudioProcessor>());

        for (int d = 0; d < documentsEach; ++d)
            blobs[(size_t) i].push_back (vtest::hostState (vtest::documentRun ("random names").make ((size_t) (i * documentsEach + d))));
    }

    std::vector<juce::Identifier> held;

    for (int i = 0; i < 100; ++i)
        held.emplace_back ("held" + juce::String (i));

    std::atomic<int> running { instances + 1 };
    std::atomic<bool> heldIntact { true };
    std::vector<std::thread> threads;

    for (int i = 0; i < instances; ++i)
        threads.emplace_back ([&, i]
        {
            for (const auto& blob : blobs[(size_t) i])
                processors[(size_t) i]->setStateInformation (blob.data(), (int) blob.size());

            --running;
        });

    threads.emplace_back ([&]
    {
        for (int round = 0; round < 10; ++round)
            for (int i = 0; i < (int) held.size(); ++i)
            {
                // A name made again is the one held; a name made and dropped goes.
                if (juce::Identifier ("held" + juce::String (i)) != held[(size_t) i])
                    heldIntact = false;

                juce::Identifier passing ("passing" + juce::String (round * 1000 + i));
            }

        --running;
    });

    // A restore waits for the message thread's lock: the loop runs until every thread is done,
    // also past the deadline, so that a slow run fails instead of hanging.
    const auto done = [&running] { return running.load() == 0; };
    EXPECT_TRUE (vtest::waitFor ("every thread to finish", done, 120.0));

    while (! done())
        vtest::pumpMessages (10);

    for (auto& t : threads)
        t.join();

    EXPECT_TRUE (heldIntact.load());

    for (auto& processor : processors)
    {
        EXPECT_EQ (processor->pluginState.presetName, "Shape");
        EXPECT_FLOAT_EQ (processor->pluginState.getParameter ("dmix")->getValue(), 0.5f);
    }
}
