// The delay processor under the threads a host brings: an audio thread processing blocks
// (under the callback lock, as the plug-in client calls it), a thread automating parameters
// and moving the tempo, a thread saving and restoring the state, and the message thread
// running the tempo and meter timers; and instances restoring states at once. Built with the
// thread sanitizer.
#include "DualChannelDelayAudioProcessor.h"
#include "InputShapes.h"
#include "NamePool.h"
#include "ParameterIdentifiers.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <string_view>
#include <thread>
#include <unordered_set>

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

// Instances of one host process restoring documents full of names of their own from threads of
// their own at once, while the message thread loads preset files full of other names, another
// thread makes new instances (hosts may, on any thread), each reading a start-up preset of names
// of its own, and other code holds names of its own and keeps making more. Each instance ends
// with its own last state; JUCE's one pool never holds the names of two outside documents at
// once, lets go of each read's names, and keeps every name that anything still holds.
TEST (ProcessorConcurrency, InstancesRestoreDocumentsOfManyNamesAtOnce)
{
    vtest::ScopedDataHome home;
    constexpr int instances = 3, documentsEach = 2, presetFiles = 2, madeMeanwhile = 2;
    const auto& run = vtest::documentRun ("random names");

    // Each document of its own names, and of values of its own.
    const auto documentOf = [&run] (int index)
    {
        auto text = run.make ((size_t) index);
        const std::string from = "preset=\"Shape\" bank=\"Bench\" PresetVersion=\"0\" dmix=\"0.5\"";
        const auto at = text.find (from);
        return text.replace (at, from.size(), "preset=\"Shape" + std::to_string (index) + "\" bank=\"Bench\" PresetVersion=\"0\" dmix=\"0."
                                              + std::to_string (index + 1) + "\"");
    };

    std::vector<std::unique_ptr<DualChannelDelayAudioProcessor>> processors;
    std::vector<std::vector<std::string>> blobs (instances);
    std::deque<std::string> names;
    std::unordered_set<std::string_view> documentNames;

    const auto namesOf = [&] (int index)
    {
        for (size_t i = 0; i < vtest::shapes::namesPerDocument; ++i)
            documentNames.insert (names.emplace_back (vtest::shapes::randomName ((size_t) index, i)));
    };

    for (int i = 0; i < instances; ++i)
    {
        processors.push_back (std::make_unique<DualChannelDelayAudioProcessor>());

        for (int d = 0; d < documentsEach; ++d)
        {
            blobs[(size_t) i].push_back (vtest::hostState (documentOf (i * documentsEach + d)));
            namesOf (i * documentsEach + d);
        }
    }

    DualChannelDelayAudioProcessor browsing;
    std::vector<juce::File> presets;

    for (int k = 0; k < presetFiles; ++k)
    {
        const auto index = instances * documentsEach + k;
        const auto text = documentOf (index);
        presets.push_back (browsing.pluginState.presetsFolder.getChildFile ("Many" + juce::String (k) + ".vtrl"));
        ASSERT_TRUE (vtest::replaceWithData (presets.back(), text.data(), text.size()));
        namesOf (index);
    }

    // Read by every instance made from now on.
    const auto startUpIndex = instances * documentsEach + presetFiles;
    const auto startUp = documentOf (startUpIndex);
    ASSERT_TRUE (vtest::replaceWithData (browsing.pluginState.presetsFolder.getChildFile ("Init.vtrl"), startUp.data(), startUp.size()));
    namesOf (startUpIndex);

    const auto namesOfDocumentsInPool = [&documentNames]
    {
        return vtest::namesInPool ([&documentNames] (const juce::String& name) { return documentNames.count (name.toRawUTF8()) > 0; });
    };

    std::vector<juce::Identifier> held;

    for (int i = 0; i < 100; ++i)
        held.emplace_back ("held" + juce::String (i));

    std::atomic<int> running { instances + 2 };
    std::atomic<bool> heldIntact { true };
    std::atomic<int> mostDocumentNames { 0 };
    std::vector<std::thread> threads;

    for (int i = 0; i < instances; ++i)
        threads.emplace_back ([&, i]
        {
            for (const auto& blob : blobs[(size_t) i])
                processors[(size_t) i]->setStateInformation (blob.data(), (int) blob.size());

            --running;
        });

    std::vector<std::unique_ptr<DualChannelDelayAudioProcessor>> made (madeMeanwhile);

    threads.emplace_back ([&]
    {
        for (auto& instance : made)
            instance = std::make_unique<DualChannelDelayAudioProcessor>();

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

    // Looks at the pool every few milliseconds while the others run.
    std::atomic<bool> watching { true };
    std::thread watcher ([&]
    {
        while (watching.load())
        {
            mostDocumentNames = std::max (mostDocumentNames.load(), namesOfDocumentsInPool());
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // A restore waits for the message thread's lock: the loop runs until every thread is done,
    // also past the deadline, so that a slow run fails instead of hanging. Between its messages
    // the message thread loads the preset files, as a browsing editor would.
    const auto done = [&running] { return running.load() == 0; };
    int loads = 0;

    EXPECT_TRUE (vtest::waitFor ("every thread to finish", [&]
    {
        if (loads < presetFiles)
            EXPECT_TRUE (browsing.pluginState.loadPreset (presets[(size_t) (loads++ % presetFiles)]));

        return done();
    }, 120.0));

    while (! done())
        vtest::pumpMessages (10);

    for (auto& t : threads)
        t.join();

    watching = false;
    watcher.join();

    EXPECT_TRUE (heldIntact.load());
    EXPECT_LE (mostDocumentNames.load(), (int) vtest::shapes::namesPerDocument);
    EXPECT_EQ (namesOfDocumentsInPool(), 0);

    for (int i = 0; i < instances; ++i)
    {
        const auto last = i * documentsEach + documentsEach - 1;
        EXPECT_EQ (processors[(size_t) i]->pluginState.presetName, "Shape" + juce::String (last));
        EXPECT_FLOAT_EQ (processors[(size_t) i]->pluginState.getParameter ("dmix")->getValue(), 0.1f * (float) (last + 1));
    }

    EXPECT_EQ (browsing.pluginState.presetName, "Many" + juce::String ((loads - 1) % presetFiles));

    // A start-up preset comes before the parameters: it gives the new instance its name.
    for (const auto& instance : made)
        EXPECT_EQ (instance->pluginState.presetName, "Init");
}
