#pragma once

#include <atomic>
#include <cmath>

/** Linear smoothing of a setting: a new target restarts a straight ramp over a fixed number of
    samples. The last step yields current + step (which may miss the target in the last bits);
    from the next call on the target itself comes out. A new ramp length ends a running ramp at
    once without moving `current`, so the next ramp starts from that stale value.
    A plain record, for one thread; SharedLinearRamp hands targets over from other threads. */
struct LinearRamp
{
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int countdown = 0;
    int stepsToTarget = 0;

    void setTarget (float value) noexcept
    {
        if (value == target)
            return;

        target = value;
        countdown = stepsToTarget;

        if (stepsToTarget > 0)
            step = (target - current) / (float) stepsToTarget;
        else
            current = value;
    }

    float next() noexcept
    {
        if (countdown > 0)
        {
            --countdown;
            current += step;
            return current;
        }

        return target;
    }

    void setRampLength (int samples) noexcept
    {
        stepsToTarget = samples;
        countdown = 0;
    }
};

/** A LinearRamp whose target may be written from any thread while the audio thread steps it.

    setTarget only publishes the value; the audio thread takes it into the ramp right before its
    next step, so a change still ramps from the next sample on. Set-up calls that run while no
    block is processed (setRampLength, setCurrentAndTarget) take a published target first, so the
    ramp sees the same order of events as if the value had been written straight into it.
    Targets that are not finite are ignored. */
class SharedLinearRamp
{
public:
    /** Any thread. */
    void setTarget (float value) noexcept
    {
        if (std::isfinite (value))
            pending.store (value, std::memory_order_relaxed);
    }

    /** The last target handed over (any thread). */
    float getTarget() const noexcept { return pending.load (std::memory_order_relaxed); }

    /** Audio thread. */
    float next() noexcept
    {
        ramp.setTarget (pending.load (std::memory_order_relaxed));
        return ramp.next();
    }

    /** Set-up only, while no block is processed. */
    void setRampLength (int samples) noexcept
    {
        ramp.setTarget (pending.load (std::memory_order_relaxed));
        ramp.setRampLength (samples);
    }

    /** Set-up only: the value holds at once, without a ramp. */
    void setCurrentAndTarget (float value) noexcept
    {
        pending.store (value, std::memory_order_relaxed);
        ramp.current = ramp.target = value;
        ramp.countdown = 0;
    }

    /** Audio thread, or set-up. */
    void takePending() noexcept { ramp.setTarget (pending.load (std::memory_order_relaxed)); }

    LinearRamp ramp;

private:
    std::atomic<float> pending { 0.0f };
};
