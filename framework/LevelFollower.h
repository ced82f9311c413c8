#pragma once

#include <cmath>

/** Attack/release envelope follower: a plain record of four doubles.

    A time t in seconds becomes the coefficient exp(ln(0.368) / (t * rate)), so that after t seconds
    of a step the envelope has covered 63.2 % of it; a time of 0 gives 0 (the envelope jumps).
    The coefficients are computed with the rate held at the moment of the call; changing `rate`
    later does not recompute them.
*/
struct LevelFollower
{
    static constexpr double lnOf0368 = -0.9996723408132061;

    double rate = 44100.0;           // updates per second the coefficients are computed for
    double attackCoefficient = 0.0;  // used while the input is above the envelope
    double releaseCoefficient = 0.0; // used while the input is at or below the envelope
    double envelope = 0.0;           // the followed level

    static double coefficientFor (double seconds, double updatesPerSecond) noexcept
    {
        return std::exp (lnOf0368 / (seconds * updatesPerSecond));
    }

    void setAttack (double seconds) noexcept  { attackCoefficient  = coefficientFor (seconds, rate); }
    void setRelease (double seconds) noexcept { releaseCoefficient = coefficientFor (seconds, rate); }

    /** Follows one input value and returns the new envelope. A non-finite result (a NaN or an
        infinite input) restarts the follower from 0 rather than leaving it stuck for ever. */
    double process (double x) noexcept
    {
        envelope = x + (envelope - x) * (x > envelope ? attackCoefficient : releaseCoefficient);

        if (! std::isfinite (envelope))
            envelope = 0.0;

        return envelope;
    }
};
