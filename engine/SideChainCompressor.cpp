#include "SideChainCompressor.h"

#include "SignalMath.h"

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
        releaseSetting.set (coefficient);
}

void SideChainCompressor::duck (const float* keyLeft, const float* keyRight,
                                float* wetLeft, float* wetRight, int numSamples) noexcept
{
    if (double release; releaseSetting.takeNew (release))
    {
        detectorLeft.releaseCoefficient = release;
        detectorRight.releaseCoefficient = release;
    }

    float* const ringLeft = lookAheadRing.getWritePointer (0);
    float* const ringRight = lookAheadRing.getWritePointer (1);
    const int length = lookAheadLength > 0 ? lookAheadLength : 1;

    // Working copies, so that the envelopes and ramps stay in registers.
    LevelFollower left = detectorLeft, right = detectorRight;
    LinearRamp ratioRamp = ratio, thresholdRamp = threshold.ramp;
    int position = ringIndex;
    float cachedFor = linearThresholdFor;
    double cachedLinear = linearThreshold;

    // Each chunk runs in three passes: the recursions (envelopes, ramps), then the gains, whose
    // maths calls would otherwise force the recursions out of registers, then the ring. Every
    // sample still sees exactly the values of the one-sample-at-a-time order.
    constexpr int chunk = 64;
    double keyLevel[chunk], gain[chunk];
    float thresholdDb[chunk], slope[chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min (chunk, numSamples - start);

        for (int j = 0; j < n; ++j)
        {
            const double e1 = left.process (std::abs ((double) keyLeft[start + j]));
            const double e2 = right.process (std::abs ((double) keyRight[start + j]));
            keyLevel[j] = (e1 + e2) * 0.5;

            const float r = ratioRamp.next();
            threshold.takeInto (thresholdRamp);
            thresholdDb[j] = thresholdRamp.next();
            slope[j] = 1.0f - 1.0f / juce::jlimit (1.0f, 40.0f, r);
        }

        for (int j = 0; j < n; ++j)
        {
            const double m = keyLevel[j];
            const float t = thresholdDb[j];

            // Below the threshold the reduction is exactly 0 and the gain exactly 1: a key clearly
            // under the threshold's linear value needs neither the logarithm nor the power.
            if (t != cachedFor)
            {
                cachedFor = t;
                cachedLinear = morvane::decibelsToGain ((double) t) * (1.0 - 1e-6);
            }

            double g = 1.0;
            if (! (m > 0.0 && m < cachedLinear))
            {
                const double level = m > 0.0 ? 20.0 * std::log10 (m) : -96.0;
                const double reduction = std::min (0.0, ((double) t - level) * (double) slope[j]);
                if (reduction != 0.0)
                    g = morvane::decibelsToGain (reduction);
            }
            gain[j] = g;
        }

        for (int j = 0; j < n; ++j)
        {
            float wl = wetLeft[start + j];
            float wr = wetRight[start + j];
            // A sample that is not finite would come out of the ring one look-ahead later.
            if (! std::isfinite (wl)) wl = 0.0f;
            if (! std::isfinite (wr)) wr = 0.0f;

            wetLeft[start + j] = (float) ((double) ringLeft[position] * gain[j]);
            wetRight[start + j] = (float) ((double) ringRight[position] * gain[j]);

            ringLeft[position] = wl;
            ringRight[position] = wr;
            if (++position >= length)
                position = 0;
        }
    }

    detectorLeft = left;
    detectorRight = right;
    ratio = ratioRamp;
    threshold.ramp = thresholdRamp;
    ringIndex = position;
    linearThresholdFor = cachedFor;
    linearThreshold = cachedLinear;
}
