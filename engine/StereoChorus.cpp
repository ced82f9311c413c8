#include "StereoChorus.h"

#include <cmath>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace morvane
{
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

void StereoChorus::clearLines()
{
    for (auto* line : { &leftLine, &rightLine, &centreLine })
        line->reset();
}

void StereoChorus::setRate (float hz) noexcept
{
    rateSetting.set (std::isfinite (hz) && hz > 0.0f ? hz : 0.0f);
}

void StereoChorus::setMix (float amount) noexcept
{
    if (std::isfinite (amount))
        mixSetting.set (amount);
}

void StereoChorus::setDepth (float ms) noexcept
{
    if (std::isfinite (ms))
        depthSetting.set (ms);
}

void StereoChorus::setBaseDelay (float ms) noexcept
{
    if (std::isfinite (ms))
        baseDelayMs.store (ms, std::memory_order_relaxed);
}

bool StereoChorus::takeSettings() noexcept
{
    bool taken = false;
    float value;
    if (rateSetting.takeNew (value))  { rateHz = Smoother (value);  taken = true; }
    if (depthSetting.takeNew (value)) { depthMs = Smoother (value); taken = true; }
    if (mixSetting.takeNew (value))   { mix = Smoother (value);     taken = true; }
    return taken;
}

namespace
{
struct TapPositions
{
    int read;        // r: the sample k = (int) d back from the write position
    int before;      // p - 1: the sample one further back, wrapping below 0 to the end
    float fraction;  // d - k
};

/** Where a tap of the given time reads, for a write position; a time outside the line (a wild
    depth or rate) is held at its ends. */
inline TapPositions tapPositions (float tapMs, float lineRate, int writeIndex, int length, float longestTap) noexcept
{
    float d = (float) ((double) (tapMs * lineRate) * 0.001);
    if (! (d >= 0.0f))
        d = 0.0f;
    else if (d > longestTap)
        d = longestTap;

    const int k = (int) d;
    int r = writeIndex - k;
    if (r < 0) r += length;
    const int p = r > 0 ? r : length;
    return { r, p - 1, d - (float) k };
}

/** The same for consecutive samples of a chunk, four at a time where SSE is there, with the same
    single- and double-precision steps, so the positions are exactly those of tapPositions. */
void chunkTapPositions (const float* tapMs, float lineRate, int firstWriteIndex, int length, float longestTap,
                        int n, int* read, int* before, float* fraction) noexcept
{
    int j = 0;

   #if defined (__SSE2__)
    const __m128 rate = _mm_set1_ps (lineRate), longest = _mm_set1_ps (longestTap), zero = _mm_setzero_ps();
    const __m128d milli = _mm_set1_pd (0.001);
    const __m128i len = _mm_set1_epi32 (length), lastIndex = _mm_set1_epi32 (length - 1);
    const __m128i zeroInt = _mm_setzero_si128(), one = _mm_set1_epi32 (1), steps = _mm_set_epi32 (3, 2, 1, 0);

    for (; j + 4 <= n; j += 4)
    {
        const __m128 product = _mm_mul_ps (_mm_loadu_ps (tapMs + j), rate);
        const __m128d low = _mm_mul_pd (_mm_cvtps_pd (product), milli);
        const __m128d high = _mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (product, product)), milli);
        __m128 d = _mm_movelh_ps (_mm_cvtpd_ps (low), _mm_cvtpd_ps (high));
        d = _mm_and_ps (_mm_cmpge_ps (d, zero), d);          // !(d >= 0) -> 0
        d = _mm_min_ps (d, longest);                          // d < longest ? d : longest
        const __m128i k = _mm_cvttps_epi32 (d);

        __m128i w = _mm_add_epi32 (_mm_set1_epi32 (firstWriteIndex + j), steps);
        w = _mm_sub_epi32 (w, _mm_and_si128 (_mm_cmpgt_epi32 (w, lastIndex), len));
        __m128i r = _mm_sub_epi32 (w, k);
        r = _mm_add_epi32 (r, _mm_and_si128 (_mm_cmplt_epi32 (r, zeroInt), len));
        const __m128i positive = _mm_cmpgt_epi32 (r, zeroInt);
        const __m128i p = _mm_or_si128 (_mm_and_si128 (positive, r), _mm_andnot_si128 (positive, len));

        _mm_storeu_si128 (reinterpret_cast<__m128i*> (read + j), r);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (before + j), _mm_sub_epi32 (p, one));
        _mm_storeu_ps (fraction + j, _mm_sub_ps (d, _mm_cvtepi32_ps (k)));
    }
   #endif

    for (; j < n; ++j)
    {
        int w = firstWriteIndex + j;
        if (w >= length) w -= length;
        const auto t = tapPositions (tapMs[j], lineRate, w, length, longestTap);
        read[j] = t.read;
        before[j] = t.before;
        fraction[j] = t.fraction;
    }
}
} // namespace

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

    // The smoothers only ever hold constants: a step of one gives its target.
    float rate = rateHz.getTargetValue(), depth = depthMs.getTargetValue(), currentMix = mix.getTargetValue();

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

    // Chunks in three passes: the sweep (settings, oscillators, tap times), the read positions of
    // each tap, then reads, writes and the mix in sample order. Every sample sees exactly what the
    // one-sample-at-a-time order gives it.
    constexpr int chunk = 64;
    float inLeft[chunk], inRight[chunk], mixes[chunk];
    float tapTimes[3][chunk], fractions[3][chunk];
    int reads[3][chunk], befores[3][chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min (chunk, numSamples - start);

        for (int j = 0; j < n; ++j)
        {
            if ((rateSetting.hasNew() || depthSetting.hasNew() || mixSetting.hasNew()) && takeSettings())
            {
                rate = rateHz.getTargetValue();
                depth = depthMs.getTargetValue();
                currentMix = mix.getTargetValue();
            }
            mixes[j] = currentMix;

            float xL = left[start + j];
            float xR = right[start + j];
            // A sample that is not finite would sit in the lines for their whole length.
            if (! std::isfinite (xL)) xL = 0.0f;
            if (! std::isfinite (xR)) xR = 0.0f;
            inLeft[j] = xL;
            inRight[j] = xR;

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
            tapTimes[0][j] = (h + 0.5f) * depth + o;
            tapTimes[1][j] = (0.5f - h) * depth + o;
            tapTimes[2][j] = (0.5f * s2 + 0.5f) * depth + o;
        }

        const float lineRates[] = { rateLeft, rateRight, rateCentre };
        for (int tap = 0; tap < 3; ++tap)
            chunkTapPositions (tapTimes[tap], lineRates[tap], writeIndex, length, longestTap, n,
                               reads[tap], befores[tap], fractions[tap]);

        for (int j = 0; j < n; ++j)
        {
            // All three reads happen before this sample's writes.
            const float a1 = lineL[reads[0][j]], b1 = lineL[befores[0][j]];
            const float a2 = lineR[reads[1][j]], b2 = lineR[befores[1][j]];
            const float a3 = lineC[reads[2][j]], b3 = lineC[befores[2][j]];
            const float y1 = (b1 - a1) * fractions[0][j] + a1;
            const float y2 = (b2 - a2) * fractions[1][j] + a2;
            const float y3 = (b3 - a3) * fractions[2][j] + a3;

            const float xL = inLeft[j], xR = inRight[j], m = mixes[j];
            lineL[writeIndex] = xL;
            lineR[writeIndex] = xR;
            lineC[writeIndex] = (xL + xR) * 0.5f;
            if (++writeIndex >= length)
                writeIndex = 0;

            left[start + j] = (y1 + 0.8f * y3) * m + xL * (1.0f - m);
            right[start + j] = (y2 + 0.8f * y3) * m + xR * (1.0f - m);
        }
    }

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
