/*
 * Carries levels from pushSamples on the audio thread to timerCallback on the message thread.
 * pushSamples fills collect with absolute samples and, when snapshotReady is false, copies a full
 * block into snapshot and sets the flag. timerCallback reduces snapshot to a followed peak and/or
 * an RMS level per channel, tells the listeners, then clears the flag, which lets the next block
 * through.
 */
#include "LevelMeter.h"

#include "ListenerCalls.h"

#include <cmath>

namespace morvane
{
LevelMeter::LevelMeter (juce::String meterName)
    : name (std::move (meterName)),
      snapshot (2, blockSize),
      collect (2, blockSize)
{
    for (auto* follower : { &followerLeft, &followerRight })
    {
        // The followers run once per timer tick, so their times are counted in ticks. An attack of
        // 0 gives coefficient 0, so the peak jumps up at once. A release of 0.02 s at 24 Hz gives
        // exp(-0.9997 / 0.48) ≈ 0.125, so a peak of 1 followed by silence shows about 0.125 on the
        // next tick.
        follower->rate = refreshRate;
        follower->setAttack (0.0);
        follower->setRelease (0.02);
        follower->envelope = 0.0;
    }

    snapshot.clear();
    collect.clear();

    for (int channel = 0; channel < 2; ++channel)
    {
        snapshotData[channel] = snapshot.getWritePointer (channel);
        collectData[channel] = collect.getWritePointer (channel);
    }

    snapshotReady.store (false);
    startTimerHz (refreshRate);
}

LevelMeter::~LevelMeter()
{
    stopTimer();
}

void LevelMeter::addListener (Listener* listener)
{
    listeners.addIfNotAlreadyThere (listener);
}

void LevelMeter::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

void LevelMeter::pushSamples (const float* left, const float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // The full block is handed over when the next sample arrives; while the timer still
        // holds the previous one, the block is dropped and collecting starts again.
        if (writeIndex == blockSize)
        {
            if (! snapshotReady.load())
            {
                for (int channel = 0; channel < 2; ++channel)
                    juce::FloatVectorOperations::copy (snapshotData[channel], collectData[channel], blockSize);

                // Set only after the copy, so the timer never reads a half-copied snapshot.
                snapshotReady.exchange (true);
            }

            writeIndex = 0;
        }

        collectData[0][writeIndex] = std::abs (left[i]);
        collectData[1][writeIndex] = std::abs (right[i]);
        ++writeIndex;
    }
}

void LevelMeter::timerCallback()
{
    if (! snapshotReady.load())
        return;

    if (peakMode)
    {
        auto blockPeak = [this] (int channel)
        {
            auto peak = 0.0f;
            for (int i = 0; i < blockSize; ++i)
                peak = juce::jmax (peak, std::abs (snapshotData[channel][i]));
            return peak;
        };

        const auto left = (float) followerLeft.process (blockPeak (0));
        const auto right = (float) followerRight.process (blockPeak (1));

        callListenersLastToFirst (listeners, [&] (Listener& l) { l.updateLevelMetersUI (left, right); });
    }

    if (rmsMode)
    {
        auto blockRms = [this] (int channel)
        {
            auto sum = 0.0;
            for (int i = 0; i < blockSize; ++i)
                sum += (double) (snapshotData[channel][i] * snapshotData[channel][i]);
            return (float) std::sqrt (sum / blockSize);
        };

        const auto left = blockRms (0);
        const auto right = blockRms (1);

        callListenersLastToFirst (listeners, [&] (Listener& l) { l.updateLevelMetersUIRMS (left, right); });
    }

    // Only now may the audio thread hand over the next block.
    snapshotReady.exchange (false);
}
} // namespace morvane
