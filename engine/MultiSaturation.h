#pragma once

#include "HandOver.h"
#include "LevelFollower.h"
#include "SignalMath.h"

#include <juce_dsp/juce_dsp.h>
#include <atomic>

/** Level-independent saturation at four times the sample rate: each oversampled sample is divided
    by a fast envelope of the louder channel, shaped by a fixed asymmetric curve at a drive that
    grows with the amount, and multiplied back by the envelope, a compensation gain and a trim.

    Drive and compensation only ever hold constants (a new amount replaces both whole). The amount
    may be set from any thread; the pair is handed over together and applies from the next block. */
class MultiSaturation
{
public:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    static constexpr int maximumBlockSize = 16384;

    MultiSaturation();

    /** Selects the curve; 3 is the only curve of this product (-5 dB per unit, +1 dB trim). */
    void setDistortionType (int type);

    /** Amount 0 to 1, any thread: drive 0 to +12 dB, compensation 0 to -5 dB. */
    void setAmount (float newAmount) noexcept;

    /** Detector coefficients at the new rate, oversampler memory cleared, gains at their targets. */
    void prepare (double sampleRate);

    /** In place on the two wet channels; longer blocks than the oversampler holds run in slices. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** Curve 3: 0.28 clamp(a, -1, 1) + 0.72 tanh(a + 0.08), with JUCE's rational tanh. */
    static float curve (float a) noexcept
    {
        return 0.28f * std::min (std::max (a, -1.0f), 1.0f)
             + 0.72f * juce::dsp::FastMathApproximations::tanh (a + 0.08f);
    }

    /** The gains as the audio thread holds them (audio thread or tests). */
    const Smoother& getDrive() const noexcept        { return drive; }
    const Smoother& getCompensation() const noexcept { return compensation; }

    std::atomic<float> amount { 0.0f };
    float compensationDbPerUnit = -5.0f;
    float trim = 1.1220185f;
    juce::HeapBlock<float> envelopeScratch;
    juce::dsp::Oversampling<float> oversampler;
    LevelFollower detector;

private:
    struct Gains
    {
        float drive = 1.0f, compensation = 1.0f;
    };

    void takeGains() noexcept;
    void processSlice (float* left, float* right, int numSamples) noexcept;

    // Owned by the audio thread: a new amount reaches them only through the hand-over.
    Smoother drive { 1.0f };
    Smoother compensation { 1.0f };
    morvane::HandOver<Gains> gainsSetting;
};
