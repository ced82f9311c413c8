/*
 * Base for the reverb units: setters, which may run on any thread, turn mix, width and decay into
 * ramp targets and store them in RampTarget objects. The audio side moves those targets into the
 * four LinearRamps through takeNewTargets, sizes the ramps with setRampLengths and reads them per
 * sample or per block through fillRamp.
 */
#include "ReverbBase.h"

#include <algorithm>
#include <cmath>

namespace morvane
{
ReverbBase::ReverbBase()
{
    // Every ramp starts at 0 and stays there until the first setMix or setWidth: silence.
    for (auto* ramp : { &decayRamp, &dryRamp, &sameSideWetRamp, &crossWetRamp })
    {
        ramp->current = 0.0f;
        ramp->target = 0.0f;
        ramp->step = 0.0f;
        ramp->countdown = 0;
        ramp->stepsToTarget = 0;
    }
}

ReverbBase::~ReverbBase() = default;

void ReverbBase::takeNewTargets() noexcept
{
    decayTarget.takeInto (decayRamp);
    dryTarget.takeInto (dryRamp);
    sameSideTarget.takeInto (sameSideWetRamp);
    crossTarget.takeInto (crossWetRamp);
}

void ReverbBase::setRampLengths (double rate) noexcept
{
    // Thirty milliseconds in whole samples, rounded down: at 48000 Hz this gives 1440.
    const auto samples = (int) std::floor (0.03 * rate);

    for (auto* ramp : { &decayRamp, &dryRamp, &sameSideWetRamp, &crossWetRamp })
        ramp->setRampLength (samples);
}

void ReverbBase::fillRamp (LinearRamp& ramp, float* out, int n) noexcept
{
    // A ramp at rest returns its target on every step, so one fill replaces n calls to next.
    if (ramp.countdown <= 0)
    {
        std::fill (out, out + n, ramp.target);
        return;
    }
    for (int j = 0; j < n; ++j)
        out[j] = ramp.next();
}

void ReverbBase::setDecayTime (float gain)
{
    decayTarget.set (gain);
}

void ReverbBase::handOverMixTargets (float dry, float wet, float w) noexcept
{
    // Worked example: mix 0.5 and width 0.5 give dry 0.5 and wet 0.5, so the dry gain is 1.0, the
    // same-side gain 0.75 and the cross gain 0.25.
    dryTarget.set (2.0f * dry);
    sameSideTarget.set ((1.0f + w) * wet);
    crossTarget.set ((1.0f - w) * wet);
}

void ReverbBase::setMix (float mix)
{
    // Written as min first, then max, so that a NaN mix ends at 0.
    const auto limited = std::max (0.0f, std::min (mix, 1.0f));
    // Both halves are capped at 0.5. Mix 0 gives dry 0.5 and wet 0; mix 0.25 gives dry 0.5 and wet
    // 0.25.
    const auto dry = std::min (1.0f - limited, 0.5f);
    const auto wet = std::min (limited, 0.5f);

    dryHalf.store (dry, std::memory_order_relaxed);
    wetHalf.store (wet, std::memory_order_relaxed);
    // Each setter rebuilds all three mix targets from the latest stored width and halves, so the
    // order of setMix and setWidth calls doesn't matter.
    handOverMixTargets (dry, wet, width.load (std::memory_order_relaxed));
}

void ReverbBase::setWidth (float newWidth)
{
    width.store (newWidth, std::memory_order_relaxed);
    handOverMixTargets (dryHalf.load (std::memory_order_relaxed),
                        wetHalf.load (std::memory_order_relaxed),
                        newWidth);
}

void ReverbBase::loadImpulseResponse (const juce::File&, bool, unsigned long)
{
}
} // namespace morvane
