#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>

#include "LevelFollower.h"

namespace morvane
{
// Carries sample levels from the audio thread to the meter displays. The audio thread collects
// absolute sample values in blocks of 256 per channel and hands each full block over through one
// atomic flag; a 24 Hz timer on the message thread turns the block into a level per channel for
// the listeners. A block that fills while the previous one has not been taken is dropped, so the
// audio thread never waits and never allocates.
class LevelMeter : public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Followed peak levels, linear.
        virtual void updateLevelMetersUI (float left, float right) = 0;
        // RMS levels, linear; only in RMS mode.
        virtual void updateLevelMetersUIRMS (float left, float right) = 0;
    };

    explicit LevelMeter (juce::String meterName);
    ~LevelMeter() override;

    // Message thread only.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Audio thread. For a mono stream pass the one channel as both left and right.
    void pushSamples (const float* left, const float* right, int numSamples) noexcept;

    // Message thread, refreshRate times a second.
    void timerCallback() override;

    juce::String name;
    const int refreshRate = 24;
    bool peakMode = true;
    bool rmsMode = false;
    const int blockSize = 256;
    juce::Array<Listener*> listeners;
    LevelFollower followerLeft, followerRight;
    juce::AudioBuffer<float> snapshot;
    juce::AudioBuffer<float> collect;
    int writeIndex = 0;
    std::atomic<bool> snapshotReady { false };

private:
    // Channel pointers taken once, so the two threads never touch the buffer objects themselves.
    float* snapshotData[2] {};
    float* collectData[2] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace morvane
