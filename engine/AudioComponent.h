#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

namespace morvane
{
/** Modulation source a unit may be given. No unit of this product reads one. */
class ModulationMatrix
{
};

/** Base of every signal unit: the common processing entry points, a sample rate and preparation.

    Units are held by value by their owner and allocate only in their set-up calls, never while
    processing. The sample rate is atomic because value callbacks on other threads derive settings
    from it while preparation may be storing a new one.
*/
class AudioComponent
{
public:
    AudioComponent() = default;
    virtual ~AudioComponent() = default;

    /** One sample in, one sample out. */
    virtual float process (float input);
    /** One generated sample. */
    virtual float process();
    /** In place over one channel, sample by sample. */
    virtual void process (float* samples, int numSamples);
    /** In place over two channels; one per-sample state sees them interleaved, left first. */
    virtual void process (float* left, float* right, int numSamples);
    /** One channel or two; any other count is left alone. */
    virtual void process (juce::AudioBuffer<float>& buffer);
    /** Sample rate first (through setSampleRate), then block size and channel count. */
    virtual void prepare (double newSampleRate, int newBlockSize, int newNumChannels);
    virtual void setSampleRate (double newSampleRate);
    virtual void setModulationMatrix (ModulationMatrix* matrix);

    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    juce::String name;
    bool enabled = false;
    ModulationMatrix* modulationMatrix = nullptr;
    int numChannels = 2;
    int blockSize = 0;
    std::atomic<double> sampleRate { 44100.0 };

private:
    JUCE_DECLARE_NON_COPYABLE (AudioComponent)
};
} // namespace morvane
