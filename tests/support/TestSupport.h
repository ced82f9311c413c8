#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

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

// A variable of this process's environment set for the life of the object, then put back as it
// was (unset when it was not set). Programs started meanwhile get a copy of it.
class ScopedVariable
{
public:
    ScopedVariable (const char* n, const std::string& value) : name (n)
    {
        const char* old = std::getenv (n);
        previous = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
        setenv (n, value.c_str(), 1);
    }

    ~ScopedVariable()
    {
        if (previous) setenv (name, previous->c_str(), 1);
        else unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedVariable)
};

// Points the data folder at a fresh temporary folder for the life of the object,
// so no test writes into a real home folder.
struct ScopedDataHome
{
    ScopedDataHome()
        // A unique name: tests run in parallel processes, and a name that is merely free now
        // could be taken by another process before it is created.
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("vantrel-test-" + juce::String (::getpid()) + "-" + juce::Uuid().toString())),
          dataHome ("XDG_DATA_HOME", folder.getFullPathName().toStdString())
    {
        folder.createDirectory();
    }

    ~ScopedDataHome() { folder.deleteRecursively(); }

    juce::File folder;
    ScopedVariable dataHome;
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
