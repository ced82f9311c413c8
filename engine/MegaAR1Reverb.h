#pragma once

#include <juce_dsp/juce_dsp.h>

#include "MorvanePlateReverb.h"
#include "ReverbBase.h"

// The product's reverb: two plates run fully wet side by side on copies of the block, their
// sum at a quarter each is thinned below 300 Hz by a ladder high-pass and mixed with the input
// by the shared dry / wet / width law.
//
// Blocks of any length are worked through in slices of the 4096-sample working copies.
class MegaAR1Reverb : public morvane::ReverbBase
{
public:
    static constexpr int maxSliceSamples = 4096;

    MegaAR1Reverb();
    ~MegaAR1Reverb() override;

    using morvane::ReverbBase::process;

    void process (float* left, float* right, int numSamples) override;
    void setSampleRate (double newRate) override;

    void setPreDelay (float milliseconds) override;
    void setHighCut (float hz) override;
    void setDecayTime (float gain) override;
    void setDamping (float hz) override;
    void setMix (float mix) override;
    void setModulationDepth (double milliseconds) override;
    void setWidth (float width) override;
    void reset() override;

    const MorvanePlateReverb& getPlate1() const noexcept { return plate1; }
    const MorvanePlateReverb& getPlate2() const noexcept { return plate2; }

    // One-pole coefficient 1 - 2f / rate for a frequency f in Hz at the present rate, held
    // inside [0, 1) so that the plates stay stable at any rate.
    float coefficientFor (float hz) const noexcept;

private:
    void processSlice (float* left, float* right, int numSamples) noexcept;

    juce::dsp::LadderFilter<float> ladder;

    float wetLeft[maxSliceSamples] {};
    float wetRight[maxSliceSamples] {};
    float plate1Left[maxSliceSamples] {};
    float plate1Right[maxSliceSamples] {};
    float* channels[2] { wetLeft, wetRight };
    float plate2Left[maxSliceSamples] {};
    float plate2Right[maxSliceSamples] {};

    MorvanePlateReverb plate1;
    MorvanePlateReverb plate2;

    JUCE_DECLARE_NON_COPYABLE (MegaAR1Reverb)
};
