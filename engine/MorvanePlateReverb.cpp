#include "MorvanePlateReverb.h"

#include <algorithm>

namespace
{
// The plate runs in chunks of up to 64 samples. The input side and the tank still run sample by
// sample, but the LFO, the taps and the output mix run as passes over the chunk. Every value is
// computed by the same operations in the same order as in the plain sample-by-sample form, so
// the result is the same to the last bit; the chunk is kept short enough that the passes read
// nothing that is written later in the chunk (see placeTaps).
//
// The line operations below are those of InterpolatedDelay::process, AllpassFilterDelay::process
// and InterpolatedDelay::setDelay, with the line's indices held in registers. The lines' output
// gain is always 1 here (their gainDb stays 0), so its multiplication is left out.
constexpr int maxChunk = 64;

inline float fractionOf (const morvane::InterpolatedDelay& line) noexcept
{
    return (float) (line.delaySamples - (double) (int) line.delaySamples);
}

inline float interpolate (float a, float b, float fraction) noexcept
{
    return (b - a) * fraction + a;
}

// A line's indices, taken from it for one chunk and written back at the end.
struct Cursor
{
    explicit Cursor (morvane::InterpolatedDelay& l) noexcept
        : line (l), buffer (l.buffer.get()), length (l.bufferLength), read (l.readIndex), write (l.writeIndex) {}

    ~Cursor()
    {
        line.readIndex = read;
        line.writeIndex = write;
    }

    float readAt (float fraction) const noexcept
    {
        return interpolate (buffer[read], buffer[(read > 0 ? read : length) - 1], fraction);
    }

    void put (int, float value) noexcept
    {
        buffer[write] = value;
        if (++write >= length) write = 0;
        if (++read >= length) read = 0;
    }

    float delay (int, float fraction, float x) noexcept
    {
        const auto y = readAt (fraction);
        put (0, x);
        return y;
    }

    float allpass (int, float fraction, float g, float x) noexcept
    {
        const auto v = readAt (fraction);
        const auto w = x + g * v;
        put (0, w);
        return v - g * w;
    }

    // setDelay's read position for a delay of whole + fraction samples, then one allpass step.
    float allpassMoved (int, int whole, float fraction, float g, float x) noexcept
    {
        read = write - whole;
        if (read < 0)
            read += length;
        return allpass (0, fraction, g, x);
    }

    // Room for a run in which neither index wraps (and the read has a sample before it).
    int fixedRoom() const noexcept    { return read == 0 ? 0 : std::min (length - read, length - write); }
    int writeRoom() const noexcept    { return length - write; }

    void advance (int m) noexcept
    {
        read += m;
        if (read >= length) read -= length;
        write += m;
        if (write >= length) write -= length;
    }

    morvane::InterpolatedDelay& line;
    float* const buffer;
    const int length;
    int read, write;

    JUCE_DECLARE_NON_COPYABLE (Cursor)
};

// A stretch of samples over which a cursor's indices do not wrap: the k-th sample of the run
// reads and writes at fixed offsets from where the run started.
struct Run
{
    explicit Run (const Cursor& c) noexcept
        : buffer (c.buffer), length (c.length), read (c.buffer + c.read), write (c.buffer + c.write), writeIndex (c.write) {}

    void put (int k, float value) noexcept { write[k] = value; }

    float delay (int k, float fraction, float x) noexcept
    {
        const auto y = interpolate (read[k], read[k - 1], fraction);
        write[k] = x;
        return y;
    }

    float allpass (int k, float fraction, float g, float x) noexcept
    {
        const auto v = interpolate (read[k], read[k - 1], fraction);
        const auto w = x + g * v;
        write[k] = w;
        return v - g * w;
    }

    float allpassMoved (int k, int whole, float fraction, float g, float x) noexcept
    {
        auto at = writeIndex + k - whole;
        if (at < 0)
            at += length;
        lastRead = at;
        const auto v = interpolate (buffer[at], buffer[(at > 0 ? at : length) - 1], fraction);
        const auto w = x + g * v;
        write[k] = w;
        return v - g * w;
    }

    // The read index a moved line is left with after the run.
    int readAfter() const noexcept { return lastRead + 1 >= length ? 0 : lastRead + 1; }

    float* const buffer;
    const int length;
    const float* const read;
    float* const write;
    const int writeIndex;
    int lastRead = 0;
};

// The delay of a modulated line for each sample of the chunk, as setDelay works it out from
// time + excursion milliseconds: whole samples and the fraction.
void movingDelay (double time, const float* excursion, double rate, int* whole, float* fraction, int n,
                  morvane::InterpolatedDelay& line) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        const auto samples = (time + (double) excursion[j]) * 0.001 * rate;
        whole[j] = (int) samples;
        fraction[j] = (float) (samples - (double) whole[j]);
    }
    line.delayMs = time + (double) excursion[n - 1];
    line.delaySamples = line.delayMs * 0.001 * rate;
}

// The fourteen taps over a chunk. For chunk sample j a tap reads its line as it stood after
// that sample's write: the position (write index after j) - whole, interpolated toward the one
// before it. Where no tap position wraps, the taps run side by side in vector registers.
struct TapStream
{
    const float* buffer;
    int length;
    int position;     // position read for the chunk's next sample
    float fraction;
};

inline float tapAt (const TapStream& t) noexcept
{
    const auto q = t.position == 0 ? t.length - 1 : t.position - 1;
    return t.buffer[t.position] + t.fraction * (t.buffer[q] - t.buffer[t.position]);
}

void sumTaps (TapStream (&t)[14], float* __restrict sumL, float* __restrict sumR, int n) noexcept
{
    for (int j = 0; j < n;)
    {
        auto m = n - j;
        for (const auto& s : t)
            m = s.position == 0 ? 0 : std::min (m, s.length - s.position);

        if (m == 0)
        {
            float v[14];
            for (int i = 0; i < 14; ++i)
                v[i] = tapAt (t[i]);
            sumL[j] = v[0] + v[1] - v[2] + v[3] - v[4] - v[5] - v[6];
            sumR[j] = v[7] + v[8] - v[9] + v[10] - v[11] - v[12] - v[13];
            for (auto& s : t)
                if (++s.position >= s.length)
                    s.position = 0;
            ++j;
            continue;
        }

        const float* a[14];
        float f[14];
        for (int i = 0; i < 14; ++i)
        {
            a[i] = t[i].buffer + t[i].position;
            f[i] = t[i].fraction;
        }

        float* __restrict outL = sumL + j;
        float* __restrict outR = sumR + j;
        for (int k = 0; k < m; ++k)
        {
            auto tap = [&] (int i) { return a[i][k] + f[i] * (a[i][k - 1] - a[i][k]); };
            outL[k] = tap (0) + tap (1) - tap (2) + tap (3) - tap (4) - tap (5) - tap (6);
            outR[k] = tap (7) + tap (8) - tap (9) + tap (10) - tap (11) - tap (12) - tap (13);
        }

        for (auto& s : t)
        {
            s.position += m;
            if (s.position >= s.length)
                s.position = 0;
        }
        j += m;
    }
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
    preDelaySetting.set (limited);
}

void MorvanePlateReverb::setHighCut (float coefficient)
{
    inputCoefficient.set (coefficient);
}

void MorvanePlateReverb::setDamping (float factor)
{
    dampingCoefficient.set (factor * factor);
}

void MorvanePlateReverb::setModulationDepth (double milliseconds)
{
    // A negative (or NaN) depth would size the modulated lines shorter than their delay.
    modulationDepth.store (milliseconds > 0.0 ? milliseconds : 0.0, std::memory_order_relaxed);
}

void MorvanePlateReverb::takeNewSettings() noexcept
{
    takeNewTargets();

    if (float preDelayMs; preDelaySetting.takeNew (preDelayMs))
        preDelayLine.setDelay ((double) preDelayMs);

    inputCoefficient.takeNew (inputFilter.coefficient);
    if (float damping; dampingCoefficient.takeNew (damping))
        dampingFilter1.coefficient = dampingFilter2.coefficient = damping;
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
    const auto rate = (float) getSampleRate();

    for (auto& tap : taps)
    {
        const auto ms = (float) ((double) tap.position / timeTable[0]);
        const auto k = (float) ((double) (ms * rate) * 0.001);
        tap.whole = (int) k;
        tap.fraction = k - (float) tap.whole;
    }

    // Within one chunk, the tank's input reads the last delay line before that line is written,
    // and the taps read every line after all of them were written. Both hold while the chunk is
    // no longer than the last line's delay, and while no sample a tap reads (the tap's position
    // and the one before it) is overwritten later in the chunk: for a tap `whole` samples back in
    // a line of `length`, the sample before the first sample's position is written again
    // length - whole samples later, so the chunk holds at most that many.
    auto limit = std::min (maxChunk, (int) tankDelay4.delaySamples);
    for (const auto& tap : taps)
        limit = tap.whole >= 1 ? std::min (limit, tap.line->bufferLength - tap.whole) : 1;
    chunkLimit = std::max (1, limit);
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
void MorvanePlateReverb::process (float* left, float* right, int numSamples)
{
    if (numSamples < 1)
        return;

    takeNewSettings();

    for (int done = 0; done < numSamples; done += chunkLimit)
        processChunk (left + done, right + done, std::min (chunkLimit, numSamples - done));
}

void MorvanePlateReverb::processChunk (float* left, float* right, int n) noexcept
{
    float x[maxChunk], decay[maxChunk], excursion[maxChunk], feedback[maxChunk + 1];
    float sumL[maxChunk], sumR[maxChunk];

    for (int j = 0; j < n; ++j)
        x[j] = (left[j] + right[j]) * 0.5f;
    fillRamp (decayRamp, decay, n);

    // The input side: pre-delay (bypassed while its delay is 0), input filter, four allpasses.
    {
        const auto preDelayed = preDelayLine.delaySamples > 0.0;
        const auto fp = fractionOf (preDelayLine);
        const float f1 = fractionOf (inputAllpass1), f2 = fractionOf (inputAllpass2),
                    f3 = fractionOf (inputAllpass3), f4 = fractionOf (inputAllpass4);
        const float g1 = inputAllpass1.coefficient, g2 = inputAllpass2.coefficient,
                    g3 = inputAllpass3.coefficient, g4 = inputAllpass4.coefficient;
        const auto c = inputFilter.coefficient;
        auto state = inputFilter.state;

        auto sample = [&] (int j, int k, auto& pre, auto& i1, auto& i2, auto& i3, auto& i4)
        {
            auto v = x[j];
            if (preDelayed)
                v = pre.delay (k, fp, v);
            v = v + c * (state - v);
            state = v;
            v = i1.allpass (k, f1, g1, v);
            v = i2.allpass (k, f2, g2, v);
            v = i3.allpass (k, f3, g3, v);
            x[j] = i4.allpass (k, f4, g4, v);
        };

        Cursor pre (preDelayLine), i1 (inputAllpass1), i2 (inputAllpass2), i3 (inputAllpass3), i4 (inputAllpass4);
        for (int j = 0; j < n;)
        {
            auto m = std::min ({ n - j, i1.fixedRoom(), i2.fixedRoom(), i3.fixedRoom(), i4.fixedRoom() });
            if (preDelayed)
                m = std::min (m, pre.fixedRoom());

            if (m == 0)
            {
                sample (j, 0, pre, i1, i2, i3, i4);
                ++j;
                continue;
            }

            Run rp (pre), r1 (i1), r2 (i2), r3 (i3), r4 (i4);
            for (int k = 0; k < m; ++k)
                sample (j + k, k, rp, r1, r2, r3, r4);

            if (preDelayed)
                pre.advance (m);
            for (auto* cursor : { &i1, &i2, &i3, &i4 })
                cursor->advance (m);
            j += m;
        }
        inputFilter.state = state;
    }

    const auto tankWriteAtStart = [this]
    {
        struct { int d1, d2, d3, d4, a2, a4; } w { tankDelay1.writeIndex, tankDelay2.writeIndex, tankDelay3.writeIndex,
                                                  tankDelay4.writeIndex, tankAllpass2.writeIndex, tankAllpass4.writeIndex };
        return w;
    }();

    // The modulation depth is narrowed to float, the span formed in double, and the product
    // with the LFO narrowed to float; the excursion never goes below 0. The modulated lines were
    // sized for the depth at the last rate change plus 30 ms: a depth raised further is held there.
    const auto depth = (float) modulationDepth.load (std::memory_order_relaxed);
    const auto span = juce::jlimit (-excursionLimitMs, excursionLimitMs, (double) depth + baseExcursion);

    // The LFO as SineLFO::process computes it: the phase steps first (a short serial
    // recurrence), then the rational sine of every angle, which runs in vector registers.
    {
        double angle[maxChunk];
        auto phase = lfo.phase;
        const auto increment = lfo.increment;
        const auto scale = lfo.phaseScale;
        for (int j = 0; j < n; ++j)
        {
            const auto p = phase + increment;
            phase = p < 1.0f ? p : p - 1.0f;
            angle[j] = (double) phase * scale - (double) juce::MathConstants<float>::pi;
        }
        lfo.phase = phase;

        for (int j = 0; j < n; ++j)
        {
            const auto s = (float) juce::dsp::FastMathApproximations::sin (angle[j]);
            excursion[j] = std::max (0.0f, (float) (span * (double) s));
        }
    }

    // The last tank line's output for every sample of the chunk, read before the chunk writes it;
    // the sample before the chunk's first comes from the previous chunk.
    feedback[0] = feedbackSample;
    {
        const auto fraction = fractionOf (tankDelay4);
        const float* buffer = tankDelay4.buffer.get();
        const auto length = tankDelay4.bufferLength;
        auto read = tankDelay4.readIndex;
        for (int j = 0; j < n; ++j)
        {
            feedback[j + 1] = interpolate (buffer[read], buffer[(read > 0 ? read : length) - 1], fraction);
            if (++read >= length) read = 0;
        }
    }
    feedbackSample = feedback[n];

    {
        const auto rate = getSampleRate();
        int whole1[maxChunk], whole3[maxChunk];
        float fraction1[maxChunk], fraction3[maxChunk];
        movingDelay (timeTable[tankAllpass1Entry], excursion, rate, whole1, fraction1, n, tankAllpass1);
        movingDelay (timeTable[tankAllpass3Entry], excursion, rate, whole3, fraction3, n, tankAllpass3);
        const float fd1 = fractionOf (tankDelay1), fd2 = fractionOf (tankDelay2), fd3 = fractionOf (tankDelay3),
                    fa2 = fractionOf (tankAllpass2), fa4 = fractionOf (tankAllpass4);
        const float g1 = tankAllpass1.coefficient, g2 = tankAllpass2.coefficient,
                    g3 = tankAllpass3.coefficient, g4 = tankAllpass4.coefficient;
        const auto cd1 = dampingFilter1.coefficient, cd2 = dampingFilter2.coefficient, ch = loopHighPass.coefficient;
        auto sd1 = dampingFilter1.state, sd2 = dampingFilter2.state, sh = loopHighPass.state;

        auto sample = [&] (int j, int k, auto& a1, auto& d1, auto& a2, auto& d2, auto& a3, auto& d3, auto& a4, auto& d4)
        {
            auto v = x[j] + decay[j] * feedback[j];

            v = a1.allpassMoved (k, whole1[j], fraction1[j], g1, v);
            v = d1.delay (k, fd1, v);
            v = v + cd1 * (sd1 - v);
            sd1 = v;
            const auto h = ch * (v - sh);
            sh = v - h;
            v = a2.allpass (k, fa2, g2, h);
            v = d2.delay (k, fd2, v);

            v = a3.allpassMoved (k, whole3[j], fraction3[j], g3, v);
            v = d3.delay (k, fd3, v);
            v = v + cd2 * (sd2 - v);
            sd2 = v;
            v = a4.allpass (k, fa4, g4, v);
            d4.put (k, v);
        };

        Cursor a1 (tankAllpass1), d1 (tankDelay1), a2 (tankAllpass2), d2 (tankDelay2),
               a3 (tankAllpass3), d3 (tankDelay3), a4 (tankAllpass4), d4 (tankDelay4);
        for (int j = 0; j < n;)
        {
            const auto m = std::min ({ n - j, a1.writeRoom(), a3.writeRoom(), d4.writeRoom(),
                                       d1.fixedRoom(), d2.fixedRoom(), d3.fixedRoom(), a2.fixedRoom(), a4.fixedRoom() });
            if (m == 0)
            {
                sample (j, 0, a1, d1, a2, d2, a3, d3, a4, d4);
                ++j;
                continue;
            }

            Run r1 (a1), s1 (d1), r2 (a2), s2 (d2), r3 (a3), s3 (d3), r4 (a4), s4 (d4);
            for (int k = 0; k < m; ++k)
                sample (j + k, k, r1, s1, r2, s2, r3, s3, r4, s4);

            for (auto* cursor : { &a1, &d1, &a2, &d2, &a3, &d3, &a4, &d4 })
                cursor->advance (m);
            a1.read = r1.readAfter();
            a3.read = r3.readAfter();
            j += m;
        }

        dampingFilter1.state = sd1;
        dampingFilter2.state = sd2;
        loopHighPass.state = sh;
    }

    {
        const auto w = tankWriteAtStart;
        const int writeAtStart[14] { w.d1, w.d1, w.a2, w.d2, w.d3, w.a4, w.d4, w.d3, w.d3, w.a4, w.d4, w.d1, w.a2, w.d2 };
        TapStream streams[14];
        for (size_t i = 0; i < 14; ++i)
        {
            const auto& line = *taps[i].line;
            auto p = writeAtStart[i] + 1 - taps[i].whole;
            while (p < 0) p += line.bufferLength;
            while (p >= line.bufferLength) p -= line.bufferLength;
            streams[i] = { line.buffer.get(), line.bufferLength, p, taps[i].fraction };
        }
        sumTaps (streams, sumL, sumR, n);
    }

    const auto tapGain = outputTapGain.load (std::memory_order_relaxed);
    float dry[maxChunk], same[maxChunk], cross[maxChunk];
    fillRamp (dryRamp, dry, n);
    fillRamp (sameSideWetRamp, same, n);
    fillRamp (crossWetRamp, cross, n);
    for (int j = 0; j < n; ++j)
    {
        const auto l = sumL[j] * tapGain;
        const auto r = sumR[j] * tapGain;
        left[j] = left[j] * dry[j] + same[j] * l + cross[j] * r;
        right[j] = right[j] * dry[j] + same[j] * r + cross[j] * l;
    }
}
