/*
 * Recomputes the phase step whenever the sample rate changes.
 */
#include "Oscillator.h"

namespace morvane
{
void Oscillator::setSampleRate (double newSampleRate)
{
    AudioComponent::setSampleRate (newSampleRate);
    rate = newSampleRate;
    // Runs after rate is stored, so the step uses the new rate.
    updateIncrement();
}

void Oscillator::updateIncrement()
{
    // 440 Hz at 44100 Hz gives about 0.00998 per sample.
    increment = (float) (frequency / rate);
}
} // namespace morvane
