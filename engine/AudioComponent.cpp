/*
 * Default bodies for the base unit: the single-sample forms return silence, and every block form
 * loops over the virtual one-sample process, so a unit that overrides only process (float) gets
 * every block form from it. Preparation stores its values and touches no buffer.
 */
#include "AudioComponent.h"

namespace morvane
{
float AudioComponent::process (float) { return 0.0f; }

float AudioComponent::process() { return 0.0f; }

void AudioComponent::process (float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = process (samples[i]);
}

void AudioComponent::process (float* left, float* right, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = process (left[i]);
        right[i] = process (right[i]);
    }
}

void AudioComponent::process (juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    if (channels > 0)
        buffer.getWritePointer (0);   // the buffer is no longer flagged as clear

    if (channels == 1)
        process (buffer.getWritePointer (0), n);
    else if (channels == 2)
        process (buffer.getWritePointer (0), buffer.getWritePointer (1), n);
}

// Goes through the virtual setSampleRate, so an override such as Delay's, which also resizes its
// level ramp, runs here too.
void AudioComponent::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    setSampleRate (newSampleRate);
    blockSize = newBlockSize;
    numChannels = newNumChannels;
}

void AudioComponent::setSampleRate (double newSampleRate)
{
    sampleRate.store (newSampleRate, std::memory_order_relaxed);
}

void AudioComponent::setModulationMatrix (ModulationMatrix* matrix) { modulationMatrix = matrix; }
} // namespace morvane
