/*
 * Sizes, positions and runs the circular line. setMaximumDelay allocates zeroed storage at the
 * present rate, setDelay puts the read index delaySamples behind the write index, and process
 * reads before it writes, so sizing must come first.
 */
#include "InterpolatedDelay.h"

#include "SignalMath.h"

namespace morvane
{
void InterpolatedDelay::setMaximumDelay (double seconds)
{
    const int n = (int) (seconds * getSampleRate()) + 10;

    if (n == bufferLength)
        return;

    buffer.free();
    buffer.allocate ((size_t) n, true);
    bufferLength = n;
    readIndex = 0;
    writeIndex = 0;
}

void InterpolatedDelay::setDelay (double ms)
{
    delayMs = ms;
    outputGain = decibelsToGainInSinglePrecision (gainDb);
    delaySamples = ms * 0.001 * getSampleRate();

    // Only whole samples are used here. For 10.5 samples with writeIndex 3 and length 100, read
    // becomes -7 + 100 = 93, and readInterpolated adds the 0.5.
    readIndex = writeIndex - (int) delaySamples;
    if (readIndex < 0)
        readIndex += bufferLength;
}

void InterpolatedDelay::reset()
{
    writeIndex = 0;
    if (bufferLength > 0)
        juce::FloatVectorOperations::clear (buffer.get(), bufferLength);
    setDelay (delayMs);
}

float InterpolatedDelay::process (float input)
{
    if (delaySamples <= 0.0)
        return input * outputGain;

    const float y = readInterpolated();
    writeAndAdvance (input);
    return y * outputGain;
}
} // namespace morvane
