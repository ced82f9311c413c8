#pragma once

#include "Oscillator.h"
#include <juce_dsp/juce_dsp.h>

namespace morvane
{
/** Sine oscillator built on a rational approximation: -sin(2 pi phase), starting at 0 and first
    moving negative. The phase advances before the value is taken. */
class SineLFO : public Oscillator
{
public:
    using Oscillator::process;

    float process() override;

    /** One step of the oscillator without the virtual call. */
    float next() noexcept
    {
        const float p = phase + increment;
        phase = p < 1.0f ? p : p - 1.0f;

        const double x = (double) phase * phaseScale - (double) juce::MathConstants<float>::pi;
        return (float) juce::dsp::FastMathApproximations::sin (x);
    }
};
} // namespace morvane
