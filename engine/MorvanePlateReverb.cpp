#include "MorvanePlateReverb.h"

#include <algorithm>

namespace
{
inline float lowPass (MorvanePlateReverb::OnePole& f, float x) noexcept
{
    const auto y = x + f.coefficient * (f.state - x);
    f.state = y;
    return y;
}

inline float highPass (MorvanePlateReverb::OnePole& f, float x) noexcept
{
    const auto h = f.coefficient * (x - f.state);
    f.state = x - h;
    return h;
}

// Tap positions at 88.2 samples per millisecond, in the order they are summed.
constexpr int leftTapPositions[7]  { 394, 4401, 2831, 2954, 2945, 277, 1578 };
constexpr int rightTapPositions[7] { 522, 5368, 1817, 3956, 3124, 496, 179 };
} // namespace

MorvanePlateReverb::MorvanePlateReverb()
{
    timeTable[0] = tapReference;
    timeTable[tankDelay1Entry]    = 6241.0 / 88.2;
    timeTable[tankDelay2Entry]    = 4641.0 / 88.2;
    timeTable[tankDelay3Entry]    = 6590.0 / 88.2;
    timeTable[tankDelay4Entry]    = 5505.0 / 88.2;
    timeTable[inputAllpass1Entry] = 210.0 / 88.2;
    timeTable[inputAllpass2Entry] = 158.0 / 88.2;
    timeTable[inputAllpass3Entry] = 561.0 / 88.2;
    timeTable[inputAllpass4Entry] = 410.0 / 88.2;
    timeTable[tankAllpass2Entry]  = 3931.0 / 88.2;
    timeTable[tankAllpass4Entry]  = 2664.0 / 88.2;
    timeTable[tankAllpass1Entry]  = 1343.0 / 88.2;
    timeTable[tankAllpass3Entry]  = 995.0 / 88.2;

    inputAllpass1.coefficient = 0.9f;
    inputAllpass2.coefficient = 0.9f;
    inputAllpass3.coefficient = 0.625f;
    inputAllpass4.coefficient = 0.625f;
    tankAllpass2.coefficient = 0.5f;
    tankAllpass4.coefficient = 0.5f;
    tankAllpass1.coefficient = 0.7f;
    tankAllpass3.coefficient = 0.75f;

    const morvane::InterpolatedDelay* leftLines[7]  { &tankDelay1, &tankDelay1, &tankAllpass2, &tankDelay2,
                                                      &tankDelay3, &tankAllpass4, &tankDelay4 };
    const morvane::InterpolatedDelay* rightLines[7] { &tankDelay3, &tankDelay3, &tankAllpass4, &tankDelay4,
                                                      &tankDelay1, &tankAllpass2, &tankDelay2 };
    for (size_t i = 0; i < 7; ++i)
    {
        taps[i].line = leftLines[i];
        taps[i].position = leftTapPositions[i];
        taps[i + 7].line = rightLines[i];
        taps[i + 7].position = rightTapPositions[i];
    }

    MorvanePlateReverb::setSampleRate (44100.0);
}

MorvanePlateReverb::~MorvanePlateReverb() = default;

morvane::InterpolatedDelay& MorvanePlateReverb::element (int entry) noexcept
{
    switch (entry)
    {
        case tankDelay1Entry:    return tankDelay1;
        case tankDelay2Entry:    return tankDelay2;
        case tankDelay3Entry:    return tankDelay3;
        case tankDelay4Entry:    return tankDelay4;
        case inputAllpass1Entry: return inputAllpass1;
        case inputAllpass2Entry: return inputAllpass2;
        case inputAllpass3Entry: return inputAllpass3;
        case inputAllpass4Entry: return inputAllpass4;
        case tankAllpass2Entry:  return tankAllpass2;
        case tankAllpass4Entry:  return tankAllpass4;
        case tankAllpass1Entry:  return tankAllpass1;
        case tankAllpass3Entry:  return tankAllpass3;
        default:                 break;
    }
    jassertfalse;
    return tankDelay1;
}

const morvane::InterpolatedDelay& MorvanePlateReverb::getElement (int entry) const noexcept
{
    return const_cast<MorvanePlateReverb*> (this)->element (entry);
}

//==============================================================================
void MorvanePlateReverb::setPreDelay (float milliseconds)
{
    // The line holds half a second; a longer (or NaN) time would read outside it.
    const auto limited = milliseconds >= 0.0f ? std::min (milliseconds, maxPreDelayMs) : 0.0f;
    pendingPreDelayMs.store (limited, std::memory_order_relaxed);
    preDelayChanged.store (true, std::memory_order_release);
}

void MorvanePlateReverb::setHighCut (float coefficient)
{
    inputCoefficient.store (coefficient, std::memory_order_relaxed);
}

void MorvanePlateReverb::setDamping (float factor)
{
    dampingCoefficient.store (factor * factor, std::memory_order_relaxed);
}

void MorvanePlateReverb::setModulationDepth (double milliseconds)
{
    modulationDepth.store (milliseconds, std::memory_order_relaxed);
}

void MorvanePlateReverb::takeNewSettings() noexcept
{
    takeNewTargets();

    if (preDelayChanged.exchange (false, std::memory_order_acquire))
        preDelayLine.setDelay ((double) pendingPreDelayMs.load (std::memory_order_relaxed));

    inputFilter.coefficient = inputCoefficient.load (std::memory_order_relaxed);
    const auto damping = dampingCoefficient.load (std::memory_order_relaxed);
    dampingFilter1.coefficient = damping;
    dampingFilter2.coefficient = damping;
}

//==============================================================================
void MorvanePlateReverb::setSampleRate (double newRate)
{
    takeNewSettings();

    morvane::AudioComponent::setSampleRate (newRate);
    setRampLengths (newRate);

    lfo.setSampleRate (newRate);
    lfo.frequency = (double) lfoRate.load (std::memory_order_relaxed);
    lfo.updateIncrement();

    preDelayLine.setSampleRate (newRate);
    for (int entry = 1; entry <= numElements; ++entry)
        element (entry).setSampleRate (newRate);

    const auto depth = modulationDepth.load (std::memory_order_relaxed);
    excursionLimitMs = std::max (0.0, depth + modulatedHeadroomMs);

    preDelayLine.setMaximumDelay (preDelayCapacitySeconds);
    for (int entry = 1; entry <= numElements; ++entry)
    {
        const auto modulated = entry == tankAllpass1Entry || entry == tankAllpass3Entry;
        const auto span = modulated ? timeTable[(size_t) entry] + modulatedHeadroomMs + depth
                                    : timeTable[(size_t) entry];
        element (entry).setMaximumDelay (span * 0.001);
    }

    for (int entry = 1; entry <= numElements; ++entry)
    {
        const auto modulated = entry == tankAllpass1Entry || entry == tankAllpass3Entry;
        element (entry).setDelay (modulated ? timeTable[(size_t) entry] + depth : timeTable[(size_t) entry]);
    }

    placeTaps();
    reset();
}

void MorvanePlateReverb::placeTaps() noexcept
{
    const auto rate = (float) sampleRate;

    for (auto& tap : taps)
    {
        const auto ms = (float) ((double) tap.position / timeTable[0]);
        const auto k = (float) ((double) (ms * rate) * 0.001);
        tap.whole = (int) k;
        tap.fraction = k - (float) tap.whole;
    }
}

void MorvanePlateReverb::reset()
{
    takeNewSettings();

    lfo.phase = 0.0f;
    inputFilter.state = 0.0f;
    dampingFilter1.state = 0.0f;
    dampingFilter2.state = 0.0f;
    loopHighPass.state = 0.0f;
    feedbackSample = 0.0f;

    preDelayLine.reset();
    inputAllpass1.reset();
    inputAllpass2.reset();
    inputAllpass3.reset();
    inputAllpass4.reset();
    tankAllpass2.reset();
    tankAllpass4.reset();
    tankAllpass1.reset();
    tankAllpass3.reset();
    tankDelay1.reset();
    tankDelay2.reset();
    tankDelay3.reset();
    tankDelay4.reset();
}

//==============================================================================
float MorvanePlateReverb::readTap (const Tap& tap) const noexcept
{
    const auto& line = *tap.line;
    auto p = line.writeIndex - tap.whole;
    if (p < 0)
        p += line.bufferLength;
    const auto q = p == 0 ? line.bufferLength - 1 : p - 1;
    return line.buffer[p] + tap.fraction * (line.buffer[q] - line.buffer[p]);
}

void MorvanePlateReverb::process (float* left, float* right, int numSamples)
{
    if (numSamples < 1)
        return;

    takeNewSettings();

    const auto depth = (float) modulationDepth.load (std::memory_order_relaxed);
    // The modulated lines were sized for the depth at the last rate change plus 30 ms; a depth
    // raised further is held inside them.
    const auto excursionSpan = juce::jlimit (-excursionLimitMs, excursionLimitMs, (double) depth + baseExcursion);
    const auto tapGain = outputTapGain.load (std::memory_order_relaxed);
    const auto allpass1Time = timeTable[tankAllpass1Entry];
    const auto allpass3Time = timeTable[tankAllpass3Entry];

    for (int i = 0; i < numSamples; ++i)
    {
        auto x = (left[i] + right[i]) * 0.5f;
        const auto decay = decayRamp.next();

        x = preDelayLine.process (x);
        x = lowPass (inputFilter, x);
        x = inputAllpass1.process (x);
        x = inputAllpass2.process (x);
        x = inputAllpass3.process (x);
        x = inputAllpass4.process (x);

        auto t = x + decay * feedbackSample;

        const auto s = lfo.process();
        const auto excursion = std::max (0.0f, (float) (excursionSpan * (double) s));

        tankAllpass1.setDelay (allpass1Time + (double) excursion);
        t = tankAllpass1.process (t);
        t = tankDelay1.process (t);
        t = lowPass (dampingFilter1, t);
        t = highPass (loopHighPass, t);
        t = tankAllpass2.process (t);
        t = tankDelay2.process (t);

        tankAllpass3.setDelay (allpass3Time + (double) excursion);
        t = tankAllpass3.process (t);
        t = tankDelay3.process (t);
        t = lowPass (dampingFilter2, t);
        t = tankAllpass4.process (t);
        feedbackSample = tankDelay4.process (t);

        const auto sumL = (readTap (taps[0]) + readTap (taps[1]) - readTap (taps[2]) + readTap (taps[3])
                           - readTap (taps[4]) - readTap (taps[5]) - readTap (taps[6])) * tapGain;
        const auto sumR = (readTap (taps[7]) + readTap (taps[8]) - readTap (taps[9]) + readTap (taps[10])
                           - readTap (taps[11]) - readTap (taps[12]) - readTap (taps[13])) * tapGain;

        const auto dry = dryRamp.next();
        const auto same = sameSideWetRamp.next();
        const auto cross = crossWetRamp.next();

        left[i] = left[i] * dry + same * sumL + cross * sumR;
        right[i] = right[i] * dry + same * sumR + cross * sumL;
    }
}
