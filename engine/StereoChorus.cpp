#include "StereoChorus.h"

#include <cmath>

namespace morvane
{
namespace
{
template <typename T>
void takeInto (StereoChorus::Smoother& smoother, const std::atomic<T>& pending) noexcept
{
    const float value = pending.load (std::memory_order_relaxed);
    if (value != smoother.getTargetValue())
        smoother = StereoChorus::Smoother (value);
}
} // namespace

StereoChorus::StereoChorus()
{
    for (auto* line : { &leftLine, &rightLine, &centreLine })
    {
        line->setSampleRate (44100.0);
        line->setMaximumDelay (0.2);
    }
}

void StereoChorus::setSampleRate (double newSampleRate)
{
    for (auto* line : { &leftLine, &rightLine, &centreLine })
        line->setSampleRate (newSampleRate);

    const int rampLength = (int) std::floor (0.04 * newSampleRate);
    takeSettings();
    rateHz.reset (rampLength);
    depthMs.reset (rampLength);
    mix.reset (rampLength);

    sideLfo.setSampleRate (newSampleRate);
    centreLfo.setSampleRate (newSampleRate);
    lastRate = -1.0f;
}

void StereoChorus::setRate (float hz) noexcept
{
    pendingRate.store (std::isfinite (hz) && hz > 0.0f ? hz : 0.0f, std::memory_order_relaxed);
}

void StereoChorus::setMix (float amount) noexcept
{
    if (std::isfinite (amount))
        pendingMix.store (amount, std::memory_order_relaxed);
}

void StereoChorus::setDepth (float ms) noexcept
{
    if (std::isfinite (ms))
        pendingDepth.store (ms, std::memory_order_relaxed);
}

void StereoChorus::setBaseDelay (float ms) noexcept
{
    if (std::isfinite (ms))
        baseDelayMs.store (ms, std::memory_order_relaxed);
}

void StereoChorus::takeSettings() noexcept
{
    takeInto (rateHz, pendingRate);
    takeInto (depthMs, pendingDepth);
    takeInto (mix, pendingMix);
}

void StereoChorus::process (float* left, float* right, int numSamples)
{
    if (numSamples < 1)
        return;

    // The lines' rates change only while no block is processed.
    const float rateLeft = (float) leftLine.getSampleRate();
    const float rateRight = (float) rightLine.getSampleRate();
    const float rateCentre = (float) centreLine.getSampleRate();

    // Every line shares one length and one write position.
    const int length = leftLine.bufferLength;
    const float longestTap = (float) (length - 2);
    int writeIndex = leftLine.writeIndex;
    float* const lineL = leftLine.buffer.get();
    float* const lineR = rightLine.buffer.get();
    float* const lineC = centreLine.buffer.get();

    // A tap time outside the line (a wild depth or rate) is held at its ends.
    auto readTap = [length, longestTap, &writeIndex] (const float* line, float tapMs, float lineRate) noexcept
    {
        float d = (float) ((double) (tapMs * lineRate) * 0.001);
        if (! (d >= 0.0f))
            d = 0.0f;
        else if (d > longestTap)
            d = longestTap;

        const int k = (int) d;
        int r = writeIndex - k;
        if (r < 0) r += length;
        const float a = line[r];
        const int p = r > 0 ? r : length;
        const float b = line[p - 1];
        return (b - a) * (d - (float) k) + a;
    };

    // The smoothers only ever hold constants, so each sample's value is the one handed over last;
    // a smoother that does glide (nothing in this product starts one) is stepped sample by sample.
    const bool constantSettings = ! rateHz.isSmoothing() && ! depthMs.isSmoothing() && ! mix.isSmoothing();

    // Oscillator states as working copies, so that they live in registers.
    const double sideRate = sideLfo.rate, centreRate = centreLfo.rate;
    const double sideScale = sideLfo.phaseScale, centreScale = centreLfo.phaseScale;
    float sidePhase = sideLfo.phase, centrePhase = centreLfo.phase;
    float sideIncrement = sideLfo.increment, centreIncrement = centreLfo.increment;
    float lastSeenRate = lastRate;

    auto sine = [] (float& phase, float increment, double scale) noexcept
    {
        const float p = phase + increment;
        phase = p < 1.0f ? p : p - 1.0f;
        const double x = (double) phase * scale - (double) juce::MathConstants<float>::pi;
        return (float) juce::dsp::FastMathApproximations::sin (x);
    };

    for (int i = 0; i < numSamples; ++i)
    {
        float rate, depth, m;
        if (constantSettings)
        {
            rate = pendingRate.load (std::memory_order_relaxed);
            depth = pendingDepth.load (std::memory_order_relaxed);
            m = pendingMix.load (std::memory_order_relaxed);
        }
        else
        {
            takeSettings();
            rate = rateHz.getNextValue();
            depth = depthMs.getNextValue();
            m = mix.getNextValue();
        }

        float xL = left[i];
        float xR = right[i];
        // A sample that is not finite would sit in the lines for their whole length.
        if (! std::isfinite (xL)) xL = 0.0f;
        if (! std::isfinite (xR)) xR = 0.0f;

        if (rate != lastSeenRate)   // the same rate gives the same increments
        {
            sideIncrement = (float) ((double) rate / sideRate);
            centreIncrement = (float) (0.75 * (double) rate / centreRate);
            lastSeenRate = rate;
        }

        const float s1 = sine (sidePhase, sideIncrement, sideScale);
        const float s2 = sine (centrePhase, centreIncrement, centreScale);
        const float h = 0.5f * s1;

        const float o = baseDelayMs.load (std::memory_order_relaxed) + 1.0f;
        const float t1 = (h + 0.5f) * depth + o;
        const float t2 = (0.5f - h) * depth + o;
        const float t3 = (0.5f * s2 + 0.5f) * depth + o;

        const float y1 = readTap (lineL, t1, rateLeft);
        const float y2 = readTap (lineR, t2, rateRight);
        const float y3 = readTap (lineC, t3, rateCentre);

        lineL[writeIndex] = xL;
        lineR[writeIndex] = xR;
        lineC[writeIndex] = (xL + xR) * 0.5f;
        if (++writeIndex >= length)
            writeIndex = 0;

        left[i] = (y1 + 0.8f * y3) * m + xL * (1.0f - m);
        right[i] = (y2 + 0.8f * y3) * m + xR * (1.0f - m);
    }

    if (constantSettings)
        takeSettings();

    sideLfo.phase = sidePhase;
    centreLfo.phase = centrePhase;
    sideLfo.increment = sideIncrement;
    centreLfo.increment = centreIncrement;
    if (lastSeenRate != lastRate)
    {
        sideLfo.frequency = lastSeenRate;
        centreLfo.frequency = 0.75 * (double) lastSeenRate;
        lastRate = lastSeenRate;
    }

    for (auto* line : { &leftLine, &rightLine, &centreLine })
    {
        line->readIndex = (line->readIndex + numSamples) % length;
        line->writeIndex = writeIndex;
    }
}
} // namespace morvane
