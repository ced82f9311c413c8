#pragma once

#include <cmath>

#include "HandOver.h"

/** Linear smoothing of a setting: a new target restarts a straight ramp over a fixed number of
    samples. The last step yields current + step (which may miss the target in the last bits);
    from the next call on the target itself comes out. A new ramp length ends a running ramp at
    once without moving `current`, so the next ramp starts from that stale value.
    A plain record, for one thread; RampTarget hands targets over from other threads. */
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

/** The target of a LinearRamp, handed from whichever thread sets it to the audio thread, which
    applies it to the ramp (or to its working copy of the ramp) at its next step. The ramp ends up
    exactly as if every target had been set on it directly between those steps, also when a target
    changed and came back in between (the ramp then restarts from where it stands). Targets that
    are not finite are ignored. */
class RampTarget
{
public:
    /** Any thread. A value equal to the target set last changes nothing, as on the ramp itself. */
    void set (float value) noexcept
    {
        if (std::isfinite (value) && value != target.get())
            target.set (value);
    }

    /** The target set last (any thread). */
    float get() const noexcept { return target.get(); }

    /** Audio thread, or set-up while nothing processes. */
    void takeInto (LinearRamp& ramp) noexcept
    {
        float newTarget;
        if (! target.takeNew (newTarget))
            return;

        if (ramp.target != newTarget)
        {
            ramp.setTarget (newTarget);
            return;
        }

        // The target changed and came back since the last step: the ramp restarts toward it.
        ramp.countdown = ramp.stepsToTarget;
        if (ramp.stepsToTarget > 0)
            ramp.step = (ramp.target - ramp.current) / (float) ramp.stepsToTarget;
        else
            ramp.current = newTarget;
    }

private:
    morvane::HandOver<float> target;
};

/** A LinearRamp with its target handed over from any thread (see RampTarget). Set-up calls that
    run while no block is processed take a target set before them first, so the ramp sees the same
    order of events as if the value had been written straight into it. */
class SharedLinearRamp
{
public:
    /** Any thread. */
    void setTarget (float value) noexcept { target.set (value); }
    /** The target set last (any thread). */
    float getTarget() const noexcept { return target.get(); }

    /** Audio thread: takes a new target, then steps. Loops that keep a working copy of the ramp
        call takeInto on the copy instead. */
    float next() noexcept
    {
        target.takeInto (ramp);
        return ramp.next();
    }

    void takeInto (LinearRamp& working) noexcept { target.takeInto (working); }

    /** Set-up only, while no block is processed. */
    void setRampLength (int samples) noexcept
    {
        target.takeInto (ramp);
        ramp.setRampLength (samples);
    }

    LinearRamp ramp;

private:
    RampTarget target;
};
