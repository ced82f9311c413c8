#include "MultiSaturation.h"

#include <cmath>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
// The shaping of one oversampled block with constant drive and compensation. Four samples at a
// time where SSE is there, operation for operation the same single-precision arithmetic as
// MultiSaturation::curve, so the result is bit for bit the scalar one; an oversampled block is
// four times the host's, so it always holds whole groups of four.
void shapeBlock (float* upLeft, float* upRight, const float* env, int n, float d, float c, float trim) noexcept
{
    jassert (n % 4 == 0);

   #if defined (__SSE2__)
    const __m128 drive = _mm_set1_ps (d), comp = _mm_set1_ps (c), t = _mm_set1_ps (trim);
    const __m128 minusOne = _mm_set1_ps (-1.0f), one = _mm_set1_ps (1.0f);
    const __m128 offset = _mm_set1_ps (0.08f), linear = _mm_set1_ps (0.28f), shaped = _mm_set1_ps (0.72f);
    const __m128 n0 = _mm_set1_ps (135135.0f), n1 = _mm_set1_ps (17325.0f), n2 = _mm_set1_ps (378.0f);
    const __m128 d1 = _mm_set1_ps (62370.0f), d2 = _mm_set1_ps (3150.0f), d3 = _mm_set1_ps (28.0f);

    auto curve = [&] (__m128 a) noexcept
    {
        // std::min (std::max (a, -1), 1): max (-1, a) is (-1 > a ? -1 : a), min (1, v) is (1 < v ? 1 : v)
        const __m128 clamped = _mm_min_ps (one, _mm_max_ps (minusOne, a));
        const __m128 x = _mm_add_ps (a, offset);
        const __m128 x2 = _mm_mul_ps (x, x);
        const __m128 num = _mm_mul_ps (x, _mm_add_ps (n0, _mm_mul_ps (x2, _mm_add_ps (n1, _mm_mul_ps (x2, _mm_add_ps (n2, x2))))));
        const __m128 den = _mm_add_ps (n0, _mm_mul_ps (x2, _mm_add_ps (d1, _mm_mul_ps (x2, _mm_add_ps (d2, _mm_mul_ps (d3, x2))))));
        return _mm_add_ps (_mm_mul_ps (linear, clamped), _mm_mul_ps (shaped, _mm_div_ps (num, den)));
    };

    for (int k = 0; k < n; k += 4)
    {
        const __m128 e = _mm_loadu_ps (env + k);
        const __m128 g = _mm_mul_ps (_mm_mul_ps (comp, e), t);
        const __m128 l = curve (_mm_mul_ps (_mm_div_ps (_mm_loadu_ps (upLeft + k), e), drive));
        const __m128 r = curve (_mm_mul_ps (_mm_div_ps (_mm_loadu_ps (upRight + k), e), drive));
        _mm_storeu_ps (upLeft + k, _mm_mul_ps (l, g));
        _mm_storeu_ps (upRight + k, _mm_mul_ps (r, g));
    }
   #else
    for (int k = 0; k < n; ++k)
    {
        const float g = c * env[k] * trim;
        upLeft[k] = MultiSaturation::curve ((upLeft[k] / env[k]) * d) * g;
        upRight[k] = MultiSaturation::curve ((upRight[k] / env[k]) * d) * g;
    }
   #endif
}

// Non-finite samples become silence.
void clearNonFinite (float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
}
} // namespace

MultiSaturation::MultiSaturation()
    : oversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
{
    envelopeScratch.allocate ((size_t) (2 * 4 * maximumBlockSize), true);
    oversampler.initProcessing ((size_t) maximumBlockSize);
}

void MultiSaturation::setDistortionType (int type)
{
    if (type != 3)
        return;

    compensationDbPerUnit = -5.0f;
    trim = 1.1220185f;

    auto gains = gainsSetting.get();
    gains.compensation = (float) morvane::decibelsToGain ((double) (compensationDbPerUnit * amount.load (std::memory_order_relaxed)));
    gainsSetting.set (gains);
}

void MultiSaturation::setAmount (float newAmount) noexcept
{
    if (! std::isfinite (newAmount))
        return;

    amount.store (newAmount, std::memory_order_relaxed);
    gainsSetting.set (Gains { (float) morvane::decibelsToGain ((double) (12.0f * newAmount)),
                              (float) morvane::decibelsToGain ((double) (compensationDbPerUnit * newAmount)) });
}

void MultiSaturation::prepare (double sampleRate)
{
    detector.rate = (double) (float) sampleRate;
    detector.setAttack (4.9999998882412909e-06);
    detector.setRelease (0.1);

    oversampler.reset();

    takeGains();
    compensation.reset ((int) std::floor (0.1 * sampleRate));
    drive.reset ((int) std::floor (0.04 * sampleRate));
}

void MultiSaturation::takeGains() noexcept
{
    Gains gains;
    if (! gainsSetting.takeNew (gains))
        return;

    if (gains.drive != drive.getTargetValue())
        drive = Smoother (gains.drive);
    if (gains.compensation != compensation.getTargetValue())
        compensation = Smoother (gains.compensation);
}

void MultiSaturation::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    takeGains();

    for (int start = 0; start < numSamples; start += maximumBlockSize)
        processSlice (left + start, right + start, std::min (maximumBlockSize, numSamples - start));
}

void MultiSaturation::processSlice (float* left, float* right, int numSamples) noexcept
{
    // A sample that is not finite would stay in the oversampling filters for ever.
    clearNonFinite (left, numSamples);
    clearNonFinite (right, numSamples);

    float* channels[] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);

    auto up = oversampler.processSamplesUp (block);
    float* const upLeft = up.getChannelPointer (0);
    float* const upRight = up.getChannelPointer (1);
    const int n = (int) up.getNumSamples();
    float* const env = envelopeScratch.get();

    // The envelope is the only recursion: it runs first, in double precision, and leaves one
    // common normaliser per oversampled sample so that the shaping below runs freely.
    {
        const double attack = detector.attackCoefficient;
        const double release = detector.releaseCoefficient;
        double e = detector.envelope;

        for (int k = 0; k < n; ++k)
        {
            const double x = (double) std::max (std::abs (upLeft[k]), std::abs (upRight[k]));
            e = x + (e - x) * (x > e ? attack : release);
            env[k] = (float) std::max (e, 1e-7);
        }

        // An envelope that became non-finite restarts from silence.
        detector.envelope = std::isfinite (e) ? e : 0.0;
    }

    // Drive and compensation only ever hold constants (nothing starts a ramp on them), so a step
    // of either gives its target.
    shapeBlock (upLeft, upRight, env, n, drive.getTargetValue(), compensation.getTargetValue(), trim);

    oversampler.processSamplesDown (block);

    // Filters left holding a non-finite value (an overflow) would never recover on their own.
    if (! std::isfinite (left[numSamples - 1]) || ! std::isfinite (right[numSamples - 1]))
    {
        oversampler.reset();
        detector.envelope = 0.0;
        clearNonFinite (left, numSamples);
        clearNonFinite (right, numSamples);
    }
}
