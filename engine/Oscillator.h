#pragma once

#include "AudioComponent.h"

namespace morvane
{
/** Phase accumulator: phase runs from 0 to 1 by `increment` per sample.
    Owners change the frequency by writing `frequency` and then calling updateIncrement(). */
class Oscillator : public AudioComponent
{
public:
    using AudioComponent::process;

    void setSampleRate (double newSampleRate) override;
    virtual void updateIncrement();

    double phaseScale = juce::MathConstants<double>::twoPi;
    float increment = 0.0f;
    float phase = 0.0f;
    double frequency = 440.0;
    double rate = 44100.0;
};
} // namespace morvane
