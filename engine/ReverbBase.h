#pragma once

#include <atomic>

#include <juce_core/juce_core.h>

#include "AudioComponent.h"
#include "LinearRamp.h"

namespace morvane
{
// The reverb interface of the signal units and the dry / wet / width law they share.
//
// Setters may run on any thread (parameter callbacks) while the audio thread processes.
// They never touch what the audio thread reads: each one hands its value over through an
// atomic, and the audio side takes the new values at the start of every processing call
// (takeNewTargets). Between blocks the result is exactly that of setting the ramps directly.
class ReverbBase : public AudioComponent
{
public:
    ReverbBase();
    ~ReverbBase() override;

    using AudioComponent::process;

    virtual void setPreDelay (float milliseconds) = 0;
    virtual void setHighCut (float value) = 0;
    virtual void setDecayTime (float gain);
    virtual void setDamping (float value) = 0;
    virtual void setMix (float mix);
    virtual void setModulationDepth (double milliseconds) = 0;
    virtual void setWidth (float width);
    virtual void loadImpulseResponse (const juce::File& file, bool flag, unsigned long size);
    virtual void reset() = 0;

    float getWidth() const noexcept   { return width.load (std::memory_order_relaxed); }
    float getWetHalf() const noexcept { return wetHalf.load (std::memory_order_relaxed); }
    float getDryHalf() const noexcept { return dryHalf.load (std::memory_order_relaxed); }

    // Audio side. Ramps are read once per sample by the processing loops.
    LinearRamp decayRamp;
    LinearRamp dryRamp;
    LinearRamp sameSideWetRamp;
    LinearRamp crossWetRamp;

protected:
    // Audio side (or set-up while nothing processes): applies the targets handed over since
    // the last call, as the setters would have applied them on the spot.
    void takeNewTargets() noexcept;

    // 30 ms ramps at the given rate; a running ramp ends on its target.
    void setRampLengths (double rate) noexcept;

    // The values LinearRamp::next gives over n samples; a ramp at rest gives its target.
    static void fillRamp (LinearRamp& ramp, float* out, int n) noexcept;

private:
    void handOverMixTargets (float dry, float wet, float w) noexcept;

    std::atomic<float> width { 0.5f };
    std::atomic<float> wetHalf { 0.5f };
    std::atomic<float> dryHalf { 0.5f };

    RampTarget decayTarget, dryTarget, sameSideTarget, crossTarget;
};
} // namespace morvane
