#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <unistd.h>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace vtest
{
// Runs the message loop of this (message) thread for about the given time, so that
// timers and async updates fire. Modal loops are off, so this stands in for runDispatchLoopUntil.
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

// Points the data folder at a fresh temporary folder for the life of the object,
// so no test writes into a real home folder.
struct ScopedDataHome
{
    ScopedDataHome()
        // A unique name: tests run in parallel processes, and a name that is merely free now
        // could be taken by another process before it is created.
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("vantrel-test-" + juce::String (::getpid()) + "-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
        previous = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
        hadPrevious = std::getenv ("XDG_DATA_HOME") != nullptr;
        setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedDataHome()
    {
        if (hadPrevious) setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
        else unsetenv ("XDG_DATA_HOME");
        folder.deleteRecursively();
    }

    juce::File folder;
    juce::String previous;
    bool hadPrevious = false;
};

// Same shape and every sample equal to the last bit.
inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}
} // namespace vtest
