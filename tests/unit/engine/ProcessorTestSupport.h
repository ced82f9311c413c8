#pragma once

// Helpers shared by the delay processor's tests: an instance in a temporary data folder,
// parameter access by identifier, a play head with a chosen tempo and block-wise processing.

#include "DualChannelDelayAudioProcessor.h"
#include "ParameterIdentifiers.h"
#include "TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <vector>

namespace ptest
{
// One processor whose data folder is a fresh temporary folder.
struct Instance
{
    Instance() : processor (std::make_unique<DualChannelDelayAudioProcessor>()) {}
    ~Instance() { processor.reset(); }

    DualChannelDelayAudioProcessor& operator*() { return *processor; }
    DualChannelDelayAudioProcessor* operator->() { return processor.get(); }

    morvane::DrelAudioParameter& param (const juce::String& id)
    {
        return *processor->pluginState.getParameter (id);
    }

    vtest::ScopedDataHome home; // first: the processor finds its data folder through it
    std::unique_ptr<DualChannelDelayAudioProcessor> processor;
};

// A host transport that reports a fixed tempo and metre.
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { numerator, denominator });
        return info;
    }

    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;
};

// Runs the input through the processor in blocks of the given size and returns the output.
inline juce::AudioBuffer<float> run (DualChannelDelayAudioProcessor& p, const juce::AudioBuffer<float>& input, int blockSize)
{
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, out.getNumSamples() - start);
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        p.processBlock (block, midi);
    }
    return out;
}

// Processes one sample of silence, so that settings handed over to the units from other
// threads are taken into them. The instance must have been prepared.
inline void settle (DualChannelDelayAudioProcessor& p)
{
    juce::AudioBuffer<float> one (2, 1);
    one.clear();
    juce::MidiBuffer midi;
    p.processBlock (one, midi);
}

// The sweep rate the chorus runs at, once it has taken its settings.
inline float chorusRate (DualChannelDelayAudioProcessor& p)
{
    settle (p);
    return p.chorus.getRateHz().getTargetValue();
}

inline juce::AudioBuffer<float> impulse (int channels, int length, float amplitude = 1.0f, int at = 0)
{
    juce::AudioBuffer<float> b (channels, length);
    b.clear();
    for (int c = 0; c < channels; ++c)
        b.setSample (c, at, amplitude);
    return b;
}

// Deterministic white noise in -amplitude..amplitude.
inline juce::AudioBuffer<float> noise (int channels, int length, float amplitude = 0.5f, juce::int64 seed = 1234)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return b;
}

// Index of the largest magnitude within [from, to).
inline int peakIndex (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs (b.getSample (channel, i)) > std::abs (b.getSample (channel, best)))
            best = i;
    return best;
}

inline float maxAbs (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    float m = 0.0f;
    for (int i = from; i < to; ++i)
        m = std::max (m, std::abs (b.getSample (channel, i)));
    return m;
}

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

using vtest::identical;

} // namespace ptest
