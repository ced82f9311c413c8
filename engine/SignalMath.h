#pragma once

#include <algorithm>
#include <cmath>

namespace morvane
{
/** 10^(dB / 20), worked out as a power of two in double precision. */
inline double decibelsToGain (double decibels) noexcept
{
    return std::exp2 (decibels * 0.16609640474436813);
}

/** The same in single precision, which is how a delay line's output gain is defined; kept apart
    because its rounding differs from the double form's. */
inline float decibelsToGainInSinglePrecision (float decibels) noexcept
{
    return std::exp2 (decibels * 0.16609640474436813f);
}

/** A one-pole coefficient held within [0, 1): 0 passes everything and the largest float below 1
    still decays, whereas 1 would freeze the filter and a negative value would make it ring. */
inline float stableCoefficient (float coefficient) noexcept
{
    return coefficient > 0.0f ? std::min (coefficient, 0.99999994f) : 0.0f;
}

/** The one-pole coefficient 1 - 2f / rate for a frequency f in Hz, worked out in double and
    narrowed to float, held within [0, 1): below twice the frequency the plain form would leave
    that range. */
inline float onePoleCoefficient (double hz, double sampleRate) noexcept
{
    return stableCoefficient ((float) (1.0 + hz / (sampleRate * -0.5)));
}
} // namespace morvane
