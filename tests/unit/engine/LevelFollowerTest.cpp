/*
 * Checks LevelFollower, a one-pole envelope follower. Coefficients come from times as exp(−1 /
 * (rate × seconds)). process moves the envelope toward its input using the attack coefficient when
 * the input is above it and the release coefficient otherwise. Non-finite input or state is reset
 * instead of being passed on.
 */
#include <gtest/gtest.h>

#include "LevelFollower.h"

#include <cmath>
#include <limits>

TEST (LevelFollower, CoefficientsFromTimes)
{
    struct Case { double rate, seconds, expected; };
    // For example 44100 Hz and 1 ms give exp(−1/44.1) ≈ 0.97759; a time of 0 gives coefficient 0,
    // so the envelope follows the input at once.
    const Case cases[] = {
        { 44100.0, 0.001, 0.9775866886167367 },
        { 44100.0, 0.01, 0.9977357366156703 },
        { 24.0, 0.02, 0.12459949694113394 },
        { 44100.0, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        LevelFollower f;
        f.rate = c.rate;
        f.setAttack (c.seconds);
        f.setRelease (c.seconds);
        EXPECT_NEAR (f.attackCoefficient, c.expected, 1e-15) << c.rate << " " << c.seconds;
        EXPECT_EQ (f.attackCoefficient, f.releaseCoefficient);
    }
}

TEST (LevelFollower, RateChangeDoesNotRecomputeCoefficients)
{
    LevelFollower f;
    f.rate = 44100.0;
    f.setRelease (0.01);
    const double before = f.releaseCoefficient;
    // Coefficients are fixed when setAttack or setRelease runs, so a new rate needs those calls
    // repeated.
    f.rate = 96000.0;
    EXPECT_EQ (f.releaseCoefficient, before);
}

TEST (LevelFollower, AttackAboveReleaseAtOrBelow)
{
    LevelFollower f;
    f.attackCoefficient = 0.5;
    f.releaseCoefficient = 0.25;

    EXPECT_DOUBLE_EQ (f.process (1.0), 0.5);        // 1 + (0 - 1) * 0.5
    EXPECT_DOUBLE_EQ (f.process (0.5), 0.5);        // equal input takes the release path: unchanged
    EXPECT_DOUBLE_EQ (f.process (0.0), 0.125);      // 0 + 0.5 * 0.25
    EXPECT_DOUBLE_EQ (f.envelope, 0.125);

    LevelFollower jump;                             // coefficient 0: the envelope jumps to the input
    EXPECT_EQ (jump.process (0.7), 0.7);
    EXPECT_EQ (jump.process (0.2), 0.2);
}

TEST (LevelFollower, RecoversFromNonFiniteInput)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity() };

    for (double x : bad)
    {
        LevelFollower f;
        f.setAttack (0.001);
        f.setRelease (0.01);
        f.process (0.5);
        // A NaN or infinite input returns 0 and leaves a finite envelope, and the next normal
        // input is tracked again.
        EXPECT_EQ (f.process (x), 0.0);
        EXPECT_TRUE (std::isfinite (f.envelope));
        EXPECT_GT (f.process (0.5), 0.0);
    }

    LevelFollower stuck;
    stuck.envelope = std::numeric_limits<double>::quiet_NaN();
    // A NaN envelope is cleared on the first call, which returns 0; with the default coefficient 0
    // the next call jumps straight to 0.25.
    EXPECT_EQ (stuck.process (0.25), 0.0);
    EXPECT_EQ (stuck.process (0.25), 0.25);
}
