#pragma once

#include "AudioComponent.h"

namespace morvane
{
/** Circular delay line with a fractional delay read by linear interpolation.

    Once sized, both indices stay within 0 .. bufferLength - 1. A unit that reads at a moving
    position (the chorus) uses only the storage, writeIndex and the wrap rule, and advances the
    indices itself. */
class InterpolatedDelay : public AudioComponent
{
public:
    using AudioComponent::process;

    float process (float input) override;

    /** Sizes the line for the given span at the sample rate it holds now (+10 samples of room).
        The same size keeps contents and indices; a new size starts silent at index 0. */
    void setMaximumDelay (double seconds);
    /** Delay in milliseconds; the caller keeps it below the line's length. */
    void setDelay (double ms);
    /** Clears the line, restarts writing at 0 and re-applies the stored delay. */
    void reset();

    /** Interpolated read at the current read position (no gain). */
    float readInterpolated() const noexcept
    {
        const float a = buffer[readIndex];
        const int p = readIndex > 0 ? readIndex : bufferLength;
        const float b = buffer[p - 1];
        const float frac = (float) (delaySamples - (double) (int) delaySamples);
        return (b - a) * frac + a;
    }

    /** Writes at the write position and advances both indices with the wrap. */
    void writeAndAdvance (float value) noexcept
    {
        buffer[writeIndex] = value;
        if (++writeIndex >= bufferLength) writeIndex = 0;
        if (++readIndex >= bufferLength) readIndex = 0;
    }

    double delaySamples = 0.0;
    float outputGain = 1.0f;
    juce::HeapBlock<float> buffer;
    int readIndex = 0;
    int writeIndex = 0;
    int bufferLength = 0;
    double delayMs = 0.0;
    float gainDb = 0.0f;
};
} // namespace morvane
