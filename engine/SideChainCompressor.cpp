#include "SideChainCompressor.h"

#include <cmath>

SideChainCompressor::SideChainCompressor()
{
    for (auto* detector : { &detectorLeft, &detectorRight })
    {
        detector->rate = 44100.0;
        detector->setAttack (0.001);
        detector->setRelease (0.05);
    }

    lookAheadRing.clear();
    ratio.current = ratio.target = 4.0f;
}

int SideChainCompressor::prepareDucking (double newSampleRate)
{
    const float rate = (float) newSampleRate;

    sampleRate.store ((double) rate, std::memory_order_relaxed);
    detectorLeft.rate = (double) rate;
    detectorRight.rate = (double) rate;
    detectorRate.store ((double) rate, std::memory_order_relaxed);

    const int rampLength = (int) std::floor (0.01 * newSampleRate);
    threshold.setRampLength (rampLength);
    ratio.setRampLength (rampLength);

    lookAheadRing.clear();   // does nothing when the ring is already flagged clear
    ringIndex = 0;

    // The ring is fixed in size: rates above about 4 MHz keep the longest look-ahead it holds.
    lookAheadLength = juce::jlimit (1, ringSize, (int) (rate * 0.001f));
    return lookAheadLength;
}

void SideChainCompressor::setRelease (double seconds) noexcept
{
    const double coefficient = LevelFollower::coefficientFor (seconds, detectorRate.load (std::memory_order_relaxed));

    if (coefficient >= 0.0)   // not NaN
        pendingRelease.store (coefficient, std::memory_order_relaxed);
}

void SideChainCompressor::duck (const float* keyLeft, const float* keyRight,
                                float* wetLeft, float* wetRight, int numSamples) noexcept
{
    const double release = pendingRelease.exchange (noPendingRelease, std::memory_order_relaxed);
    if (release != noPendingRelease)
    {
        detectorLeft.releaseCoefficient = release;
        detectorRight.releaseCoefficient = release;
    }

    float* const ringLeft = lookAheadRing.getWritePointer (0);
    float* const ringRight = lookAheadRing.getWritePointer (1);
    const int length = lookAheadLength > 0 ? lookAheadLength : 1;

    // Working copies, so that the envelopes and ramps stay in registers across the maths calls.
    LevelFollower left = detectorLeft, right = detectorRight;
    LinearRamp ratioRamp = ratio, thresholdRamp = threshold.ramp;
    int position = ringIndex;
    float cachedFor = linearThresholdFor;
    double cachedLinear = linearThreshold;

    for (int i = 0; i < numSamples; ++i)
    {
        const double x1 = std::abs ((double) keyLeft[i]);
        const double x2 = std::abs ((double) keyRight[i]);
        float wl = wetLeft[i];
        float wr = wetRight[i];
        // A sample that is not finite would come out of the ring one look-ahead later.
        if (! std::isfinite (wl)) wl = 0.0f;
        if (! std::isfinite (wr)) wr = 0.0f;

        const double e1 = left.process (x1);
        const double e2 = right.process (x2);
        const double m = (e1 + e2) * 0.5;

        float r = ratioRamp.next();
        thresholdRamp.setTarget (threshold.getTarget());
        const float t = thresholdRamp.next();
        r = juce::jlimit (1.0f, 40.0f, r);

        // Below the threshold the reduction is exactly 0 and the gain exactly 1: a key clearly
        // under the threshold's linear value needs neither the logarithm nor the power.
        if (t != cachedFor)
        {
            cachedFor = t;
            cachedLinear = std::exp2 ((double) t * 0.16609640474436813) * (1.0 - 1e-6);
        }

        double g = 1.0;
        if (! (m > 0.0 && m < cachedLinear))
        {
            const double level = m > 0.0 ? 20.0 * std::log10 (m) : -96.0;
            const double reduction = std::min (0.0, ((double) t - level) * (double) (1.0f - 1.0f / r));
            if (reduction != 0.0)
                g = std::exp2 (reduction * 0.16609640474436813);
        }

        wetLeft[i] = (float) ((double) ringLeft[position] * g);
        wetRight[i] = (float) ((double) ringRight[position] * g);

        ringLeft[position] = wl;
        ringRight[position] = wr;
        if (++position >= length)
            position = 0;
    }

    detectorLeft = left;
    detectorRight = right;
    ratio = ratioRamp;
    threshold.ramp = thresholdRamp;
    ringIndex = position;
    linearThresholdFor = cachedFor;
    linearThreshold = cachedLinear;
}
