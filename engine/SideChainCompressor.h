#pragma once

#include "AudioComponent.h"
#include "HandOver.h"
#include "LevelFollower.h"
#include "LinearRamp.h"

#include <limits>

/** Ducker keyed by the dry input: the average of two channel envelopes, in dB, is compared with
    the threshold and a hard-knee reduction (ratio 4) is applied to the wet signal, which passes a
    ring of about one millisecond first, so each wet sample gets the gain computed from the key one
    millisecond later (a look-ahead).

    Threshold and release may be set from any thread while the audio thread ducks: the threshold
    ramps (10 ms once prepared) from the next sample on, the release applies from the next block. */
class SideChainCompressor : public morvane::AudioComponent
{
public:
    static constexpr int ringSize = 4000;

    SideChainCompressor();

    using morvane::AudioComponent::process;
    float process (float) override { return 0.0f; }

    /** Set-up, no block in flight: stores the rate, sets 10 ms ramps, clears the ring and returns
        the look-ahead in samples (the integer part of rate x 0.001, in single precision). */
    int prepareDucking (double newSampleRate);

    /** keyLeft/keyRight: the dry input (the same channel twice for mono); wet channels in place. */
    void duck (const float* keyLeft, const float* keyRight, float* wetLeft, float* wetRight, int numSamples) noexcept;

    //============================================================================== settings, any thread
    /** Threshold in dB. */
    void setThreshold (float dB) noexcept { threshold.setTarget (dB); }
    /** Release time in seconds of both key detectors, computed at their current rate. */
    void setRelease (double seconds) noexcept;

    //============================================================================== state
    LevelFollower detectorLeft, detectorRight;
    juce::AudioBuffer<float> lookAheadRing { 2, ringSize };
    int lookAheadLength = 0;
    int ringIndex = 0;
    SharedLinearRamp threshold;
    LinearRamp ratio;

private:
    std::atomic<double> detectorRate { 44100.0 };
    morvane::HandOver<double> releaseSetting;
    float linearThresholdFor = std::numeric_limits<float>::quiet_NaN();
    double linearThreshold = 0.0;
};
