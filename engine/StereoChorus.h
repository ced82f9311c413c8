#pragma once

#include "HandOver.h"
#include "InterpolatedDelay.h"
#include "SineLFO.h"

namespace morvane
{
/** Three short taps swept by two sine oscillators: left and right in opposite directions, and a
    centre tap fed with the mono sum at three quarters of the rate, added to both sides.

    The three smoothers only ever hold a constant (a new value replaces the smoother whole and
    holds from the next sample), so no ramp ever runs on them. Their values may be set from any
    thread; the audio thread takes them sample by sample. */
class StereoChorus : public AudioComponent
{
public:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** Sizes the three lines for 0.2 s at 44.1 kHz; they are never resized afterwards. */
    StereoChorus();

    using AudioComponent::process;
    void process (float* left, float* right, int numSamples) override;

    /** Hands the rate to the lines and oscillators; the chorus's own rate field is left alone. */
    void setSampleRate (double newSampleRate) override;

    /** Silences the three lines (set-up only), so nothing played before sounds again. */
    void clearLines();

    //============================================================================== settings, any thread
    /** Sweep rate in Hz. A rate that is negative or not finite stops the sweep (rate 0). */
    void setRate (float hz) noexcept;
    /** Share of the chorus signal, 0 to 1. */
    void setMix (float amount) noexcept;
    /** Sweep depth in ms. */
    void setDepth (float ms) noexcept;
    /** Offset added to every tap time, in ms. */
    void setBaseDelay (float ms) noexcept;

    /** The smoothers as the audio thread holds them (audio thread or tests). */
    const Smoother& getDepthMs() const noexcept { return depthMs; }
    const Smoother& getRateHz() const noexcept  { return rateHz; }
    const Smoother& getMix() const noexcept     { return mix; }

    //============================================================================== state
    std::atomic<float> baseDelayMs { 0.0f };
    InterpolatedDelay leftLine, rightLine, centreLine;
    SineLFO sideLfo, centreLfo;

private:
    // Replaces the smoothers whose value was set since the last call; true when any was.
    bool takeSettings() noexcept;

    // Owned by the audio thread: settings reach them only through the hand-overs.
    Smoother depthMs { 5.0f };
    Smoother rateHz { 0.25f };
    Smoother mix { 0.0f };

    HandOver<float> depthSetting { 5.0f }, rateSetting { 0.25f }, mixSetting { 0.0f };
    float lastRate = -1.0f;
};
} // namespace morvane
