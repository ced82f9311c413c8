/*
 * Implements the stereo feedback delay. Each channel's line is read at its position, and the read
 * value times the ramped level becomes the output. Input plus feedback times that value then
 * passes through the one-pole damping and is written back at the same position. Feedback and
 * damping are loaded from atomics at each sample, the lengths once per block. The positions and
 * filter memories are copied into locals for the block and stored back at its end.
 */
#include "Delay.h"

#include "SignalMath.h"

#include <cmath>

namespace morvane
{
Delay::Delay()
{
    // 1323 samples is 30 ms at 44100 Hz, the default rate.
    setBufferLength (88200);
    level.setRampLength (1323);
}

void Delay::setSampleRate (double newSampleRate)
{
    AudioComponent::setSampleRate (newSampleRate);
    // floor (0.03 × rate): 48000 Hz gives 1440 samples.
    level.setRampLength ((int) std::floor (0.03 * newSampleRate));
}

void Delay::setBufferLength (int samples)
{
    // At least two samples, so half the line still allows a length of 1.
    samples = juce::jmax (2, samples);

    if (samples == bufferLength)
        return;

    bufferLeft.free();
    bufferRight.free();
    // Allocated zero-filled, so a new line starts silent.
    bufferLeft.allocate ((size_t) samples, true);
    bufferRight.allocate ((size_t) samples, true);
    bufferLength = samples;

    // A shorter line must not leave a position or a length outside it.
    if (indexLeft >= bufferLength) indexLeft = 0;
    if (indexRight >= bufferLength) indexRight = 0;
    // Re-storing the current lengths passes them through clampLength against the new half-line
    // bound: a length of 22000 on a 30000-sample line becomes 15000.
    setLengthLeft (lengthLeft.load());
    setLengthRight (lengthRight.load());
}

void Delay::reset()
{
    juce::FloatVectorOperations::clear (bufferLeft.get(), bufferLength);
    juce::FloatVectorOperations::clear (bufferRight.get(), bufferLength);
    dampingStateLeft = 0.0f;
    dampingStateRight = 0.0f;
    indexLeft = 0;
    indexRight = 0;
}

void Delay::setLengthLeft (int samples) noexcept  { lengthLeft.store (clampLength (samples), std::memory_order_relaxed); }
void Delay::setLengthRight (int samples) noexcept { lengthRight.store (clampLength (samples), std::memory_order_relaxed); }

int Delay::lengthForNoteRate (float noteRateHz) const noexcept
{
    // Same half-line bound as clampLength; the period 1 / rate times the sample rate gives
    // samples, e.g. 4 Hz at 48000 Hz gives 12000.
    const int longest = juce::jmax (1, bufferLength / 2);
    const double samples = (double) (1.0f / noteRateHz) * getSampleRate();

    // Written as a negated test so NaN also gives the longest length, and a rate of 0 gives 1 / 0
    // = infinity, which fails the test as well.
    if (! (samples < (double) longest))
        return longest;

    // Truncates, and a rate above the sample rate (under one sample) becomes 1.
    return juce::jmax (1, (int) samples);
}

void Delay::setDamping (float coefficient) noexcept
{
    const float c = stableCoefficient (coefficient);

    damping.store (c, std::memory_order_relaxed);
    // The per-channel copies are written too, so the new value reaches the loop at the next sample
    // rather than only at the next block.
    dampingLeft.store (c, std::memory_order_relaxed);
    dampingRight.store (c, std::memory_order_relaxed);
}

void Delay::setDampingFrequency (double hz) noexcept
{
    setDamping (onePoleCoefficient (hz, getSampleRate()));
}

void Delay::process (float* left, float* right, int numSamples)
{
    // Copies the shared value into both channels at block start, replacing any value written
    // directly into dampingLeft or dampingRight.
    const float blockDamping = damping.load (std::memory_order_relaxed);
    dampingLeft.store (blockDamping, std::memory_order_relaxed);
    dampingRight.store (blockDamping, std::memory_order_relaxed);

    // Lengths written straight into the fields still end inside the lines.
    const int lenLeft = juce::jlimit (1, bufferLength, lengthLeft.load (std::memory_order_relaxed));
    const int lenRight = juce::jlimit (1, bufferLength, lengthRight.load (std::memory_order_relaxed));

    if (numSamples < 1)
        return;

    float* const lineLeft = bufferLeft.get();
    float* const lineRight = bufferRight.get();

    // Working copies: the compiler cannot keep members in registers across stores to the channels.
    LinearRamp ramp = level.ramp;
    float stateLeft = dampingStateLeft;
    float stateRight = dampingStateRight;
    int posLeft = indexLeft;
    int posRight = indexRight;

    for (int i = 0; i < numSamples; ++i)
    {
        level.takeInto (ramp);
        const float g = ramp.next();
        // A sample that is not finite would circulate in the loop for ever: it enters as silence.
        const float xL = std::isfinite (left[i]) ? left[i] : 0.0f;
        const float xR = std::isfinite (right[i]) ? right[i] : 0.0f;

        // Read before the write at the same position: with an unchanged length, the value read was
        // written exactly that many samples earlier.
        const float a = lineLeft[posLeft];
        const float b = lineRight[posRight];

        left[i] = a * g;
        right[i] = b * g;

        const float vL = xL + feedbackLeft.load (std::memory_order_relaxed) * a;
        // One-pole low-pass, y = v + (y' − v) c, the same as (1 − c) v + c y': with c = 0.5, v = 1
        // and y' = 0 it gives 0.5; c = 0 passes v unchanged.
        stateLeft = vL + (stateLeft - vL) * dampingLeft.load (std::memory_order_relaxed);
        const float vR = xR + feedbackRight.load (std::memory_order_relaxed) * b;
        stateRight = vR + (stateRight - vR) * dampingRight.load (std::memory_order_relaxed);

        lineLeft[posLeft] = stateLeft;
        lineRight[posRight] = stateRight;

        // Wraps at the block's length, not at the end of the line; a position left beyond a length
        // shortened since the last block goes back to 0 after one sample.
        posLeft = posLeft + 1 < lenLeft ? posLeft + 1 : 0;
        posRight = posRight + 1 < lenRight ? posRight + 1 : 0;
    }

    // Only an overflow (inputs near the largest float) can leave a loop non-finite: it restarts
    // from silence rather than staying stuck.
    if (! std::isfinite (stateLeft))
    {
        stateLeft = 0.0f;
        juce::FloatVectorOperations::clear (lineLeft, bufferLength);
    }
    if (! std::isfinite (stateRight))
    {
        stateRight = 0.0f;
        juce::FloatVectorOperations::clear (lineRight, bufferLength);
    }

    // Stored back only after the loop, so the members hold the state as it is at the end of the
    // block.
    level.ramp = ramp;
    dampingStateLeft = stateLeft;
    dampingStateRight = stateRight;
    indexLeft = posLeft;
    indexRight = posRight;
}
} // namespace morvane
