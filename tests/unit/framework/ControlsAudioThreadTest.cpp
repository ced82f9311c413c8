// Host automation on the audio thread must neither take a lock nor post a message (which on
// Linux takes the message queue's lock and writes to a socket). This program's own
// pthread_mutex_lock, pthread_mutex_trylock and write count the calls made on one watched thread
// and pass every call on.
#include <gtest/gtest.h>

#include "../engine/ProcessorTestSupport.h"
#include "ControlsTestSupport.h"
#include "Knob.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

namespace
{
thread_local bool watchedThread = false;
std::atomic<int> watchedLocks { 0 };
std::atomic<int> watchedWrites { 0 };

template <typename Function>
Function nextDefinition (std::atomic<Function>& cache, const char* name)
{
    auto f = cache.load (std::memory_order_acquire);

    if (f == nullptr)
    {
        f = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        cache.store (f, std::memory_order_release);
    }

    return f;
}

struct WatchThisThread
{
    WatchThisThread() { watchedThread = true; }
    ~WatchThisThread() { watchedThread = false; }
};
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    static std::atomic<int (*) (pthread_mutex_t*)> real { nullptr };
    if (watchedThread)
        watchedLocks.fetch_add (1, std::memory_order_relaxed);
    return nextDefinition (real, "pthread_mutex_lock") (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    static std::atomic<int (*) (pthread_mutex_t*)> real { nullptr };
    if (watchedThread)
        watchedLocks.fetch_add (1, std::memory_order_relaxed);
    return nextDefinition (real, "pthread_mutex_trylock") (mutex);
}

extern "C" ssize_t write (int fd, const void* data, size_t size)
{
    static std::atomic<ssize_t (*) (int, const void*, size_t)> real { nullptr };
    if (watchedThread)
        watchedWrites.fetch_add (1, std::memory_order_relaxed);
    return nextDefinition (real, "write") (fd, data, size);
}

TEST (ControlsAudioThread, AutomationWhileTheEditorIsOpenTakesNoLockAndPostsNothing)
{
    // A post writes to JUCE's wake-up socket only while fewer than 128 messages wait: with the
    // queue emptied first, every post below is counted.
    ASSERT_TRUE (vtest::waitForPostedMessages());

    // The counters see what the old refresh request did on the audio thread: a post.
    {
        struct Updater : juce::AsyncUpdater
        {
            void handleAsyncUpdate() override {}
        } updater;

        std::thread probe ([&updater]
        {
            WatchThisThread watch;
            updater.triggerAsyncUpdate();
        });
        probe.join();
        EXPECT_GT (watchedLocks.exchange (0), 0);
        EXPECT_GT (watchedWrites.exchange (0), 0);
        updater.cancelPendingUpdate();
    }

    ptest::Instance p;
    ptest::FixedPlayHead head;
    p->setPlayHead (&head);
    p->prepareToPlay (48000.0, 256);
    auto& state = p->pluginState;

    // An open editor: a knob on every parameter.
    std::vector<std::unique_ptr<morvane::Knob>> knobs;
    for (auto* parameter : state.parameters)
    {
        knobs.push_back (std::make_unique<morvane::Knob>());
        state.bind (parameter->identifier, knobs.back().get(), true);
    }

    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;

        for (int i = 0; i < 400; ++i)
        {
            block.clear();
            WatchThisThread watch;

            // The host applies the block's last value of each automated parameter, then processes.
            for (auto* parameter : state.parameters)
                parameter->setValue ((float) ((i * 7 + (parameter->identifier.hashCode() & 0xff)) % 100) / 99.0f);

            p->processBlock (block, midi);
        }

        done = true;
    });

    EXPECT_TRUE (vtest::waitFor ("the audio thread's blocks", [&done] { return done.load(); }));
    audio.join();
    EXPECT_EQ (watchedLocks.load(), 0);
    EXPECT_EQ (watchedWrites.load(), 0);

    // The controls catch up with the last values on the message thread.
    ASSERT_TRUE (vtest::waitFor ("the refresh timer to collect every change", [&state]
    {
        return std::none_of (state.parameters.begin(), state.parameters.end(),
                             [] (auto* parameter) { return parameter->isControlRefreshMarked(); });
    }));

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto* parameter = state.parameters[(int) i];
        EXPECT_NEAR (knobs[i]->getValue(), juce::NormalisableRange<double> (knobs[i]->getMinimum(), knobs[i]->getMaximum(), knobs[i]->getInterval()).snapToLegalValue (parameter->getControlValue()), 1.0e-6)
            << parameter->identifier;
    }

    for (auto* parameter : state.parameters)
        parameter->unBind();
}
