#pragma once

#include "AudioComponent.h"
#include "LinearRamp.h"

namespace morvane
{
/** Stereo feedback delay: one circular line per channel, each with its own length and feedback,
    a one-pole low-pass inside each loop and a smoothed output level. Works in place and replaces
    the input by the delayed signal alone.

    Settings may be written from any thread while a block is processed: lengths take effect at the
    next block, feedback, damping and level (through its ramp) at the next sample. */
class Delay : public AudioComponent
{
public:
    Delay();
    ~Delay() override = default;

    using AudioComponent::process;
    void process (float* left, float* right, int numSamples) override;

    /** Stores the rate and gives the level ramp 30 ms; a running level ramp stops where it is. */
    void setSampleRate (double newSampleRate) override;

    /** Resizes both lines (set-up only); a length that is unchanged keeps the lines. */
    void setBufferLength (int samples);

    /** Clears both lines and the loop filters and restarts at position 0 (set-up only). */
    void reset();

    //============================================================================== settings, any thread
    /** Delay lengths in samples, kept within 1 and half the line. */
    void setLengthLeft (int samples) noexcept;
    void setLengthRight (int samples) noexcept;

    /** Samples of one period of a note rate in Hz at this unit's sample rate, kept within 1 and
        half the line (a rate of 0 or one that is not finite gives the longest length). */
    int lengthForNoteRate (float noteRateHz) const noexcept;

    void setFeedbackLeft (float gain) noexcept  { feedbackLeft.store (gain, std::memory_order_relaxed); }
    void setFeedbackRight (float gain) noexcept { feedbackRight.store (gain, std::memory_order_relaxed); }

    /** Loop low-pass coefficient c of y = (1 - c) v + c y', kept within [0, 1): a negative value
        would turn the loop filter into a treble booster, 1 would freeze the loop. */
    void setDamping (float coefficient) noexcept;

    /** Loop low-pass from a damping frequency: c = 1 - 2 f / sampleRate, then as setDamping. */
    void setDampingFrequency (double hz) noexcept;

    /** Output gain, linear, reached through a 30 ms ramp once prepared. */
    void setLevel (float gain) noexcept { level.setTarget (gain); }

    void setWetOnly (bool shouldBeWetOnly) noexcept { wetOnly.store (shouldBeWetOnly, std::memory_order_relaxed); }
    bool isWetOnly() const noexcept { return wetOnly.load (std::memory_order_relaxed); }

    //============================================================================== state
    std::atomic<float> dampingLeft { 0.0f }, dampingRight { 0.0f };
    float dampingStateLeft = 0.0f, dampingStateRight = 0.0f;
    std::atomic<float> damping { 0.0f };
    juce::HeapBlock<float> bufferLeft, bufferRight;
    int bufferLength = 0;
    int indexLeft = 0, indexRight = 0;
    std::atomic<int> lengthLeft { 22000 }, lengthRight { 22000 };
    std::atomic<float> feedbackLeft { 0.5f }, feedbackRight { 0.5f };
    SharedLinearRamp level;
    std::atomic<bool> wetOnly { false };

private:
    int clampLength (int samples) const noexcept { return juce::jlimit (1, juce::jmax (1, bufferLength / 2), samples); }
};
} // namespace morvane
