// The reverbs take short cuts for speed (tap positions worked out when the rate is set, line
// reads inlined, the unity output gain of the lines skipped). These tests hold them to the
// straightforward form, sample for sample and bit for bit: the reference below runs every
// line through its own setDelay and process calls and works out every tap on each sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "AllpassFilterDelay.h"
#include "InterpolatedDelay.h"
#include "LinearRamp.h"
#include "MegaAR1Reverb.h"
#include "MorvanePlateReverb.h"
#include "SineLFO.h"

namespace
{
// Plate reverb written the plain way: every line is driven through its own setDelay and process
// calls, and every output tap is worked out on each sample. Lengths are given as sample counts at
// 88.2 kHz divided by 88.2, i.e. in milliseconds, so they scale with the rate.
struct ReferencePlate
{
    // c is the filter coefficient and s the one sample of state it keeps.
    struct OnePole { float c, s; };

    double sr = 44100.0;
    LinearRamp decay, dry, same, cross;
    float width = 0.5f, wetHalf = 0.5f, dryHalf = 0.5f;
    float lfoRate = 0.8f;
    double depth = 0.0;
    // Base excursion in ms of the modulated allpasses a1 and a3, before the depth is added.
    const double base = 24.0 / 88.2;
    float tapGain = 0.6f;
    float feedback = 0.0f;
    morvane::SineLFO lfo;
    morvane::InterpolatedDelay pre;
    OnePole input { 0.99f, 0 }, damp1 { 0.8f, 0 }, damp2 { 0.8f, 0 }, hp { 0.96f, 0 };
    morvane::InterpolatedDelay d1, d2, d3, d4;
    morvane::AllpassFilterDelay i1, i2, i3, i4, a2, a4, a1, a3;

    ReferencePlate()
    {
        i1.coefficient = 0.9f; i2.coefficient = 0.9f; i3.coefficient = 0.625f; i4.coefficient = 0.625f;
        a2.coefficient = 0.5f; a4.coefficient = 0.5f; a1.coefficient = 0.7f; a3.coefficient = 0.75f;
        setSampleRate (44100.0);
    }

    // Each line with its nominal length in ms; a1 and a3 are the two whose length the LFO moves.
    std::vector<std::pair<morvane::InterpolatedDelay*, double>> elements()
    {
        return { { &d1, 6241 / 88.2 }, { &d2, 4641 / 88.2 }, { &d3, 6590 / 88.2 }, { &d4, 5505 / 88.2 },
                 { &i1, 210 / 88.2 }, { &i2, 158 / 88.2 }, { &i3, 561 / 88.2 }, { &i4, 410 / 88.2 },
                 { &a2, 3931 / 88.2 }, { &a4, 2664 / 88.2 }, { &a1, 1343 / 88.2 }, { &a3, 995 / 88.2 } };
    }

    void setSampleRate (double rate)
    {
        sr = rate;
        for (auto* r : { &decay, &dry, &same, &cross })
            r->setRampLength ((int) std::floor (0.03 * rate));
        lfo.setSampleRate (rate);
        lfo.frequency = lfoRate;
        lfo.updateIncrement();
        pre.setSampleRate (rate);
        for (auto& e : elements())
            e.first->setSampleRate (rate);
        pre.setMaximumDelay (0.5);
        for (auto& e : elements())
            e.first->setMaximumDelay (((e.first == &a1 || e.first == &a3) ? e.second + 30.0 + depth : e.second) * 0.001);
        for (auto& e : elements())
            e.first->setDelay ((e.first == &a1 || e.first == &a3) ? e.second + depth : e.second);
        // Clears all state, so a rate change always starts from silence.
        reset();
    }

    void reset()
    {
        lfo.phase = 0.0f;
        input.s = damp1.s = damp2.s = hp.s = 0.0f;
        feedback = 0.0f;
        for (auto* l : std::initializer_list<morvane::InterpolatedDelay*> { &pre, &i1, &i2, &i3, &i4, &a2, &a4, &a1, &a3, &d1, &d2, &d3, &d4 })
            l->reset();
    }

    // Mix and width become three ramp targets: dry, each side's own wet sum, and the other side's
    // sum.
    void targets()
    {
        dry.setTarget (2.0f * dryHalf);
        same.setTarget ((1.0f + width) * wetHalf);
        cross.setTarget ((1.0f - width) * wetHalf);
    }

    // Example: m = 0.7 gives dryHalf 0.3 and wetHalf 0.5, so dry ramps to 0.6, and with width 1
    // same ramps to 1.0 and cross to 0.
    void setMix (float m)
    {
        const auto mc = std::max (0.0f, std::min (m, 1.0f));
        dryHalf = std::min (1.0f - mc, 0.5f);
        wetHalf = std::min (mc, 0.5f);
        targets();
    }

    void setWidth (float w) { width = w; targets(); }
    void setDecayTime (float g) { decay.setTarget (g); }
    void setPreDelay (float ms) { pre.setDelay (ms); }
    void setHighCut (float c) { input.c = c; }
    // The damping coefficient is squared before use.
    void setDamping (float f) { damp1.c = damp2.c = f * f; }

    // Reads line l m samples (at 88.2 kHz) back, scaled to the current rate, with linear
    // interpolation towards the slot one below p. Example: m = 394 at 1 kHz gives k ≈ 4.467, so it
    // reads 4 slots back and moves 0.467 of the way to the next.
    float tap (const morvane::InterpolatedDelay& l, int m) const
    {
        // The float and double casts fix where each step rounds; the comparison is bit for bit, so
        // a different order of rounding would fail it.
        const auto k = (float) ((double) ((float) (m / 88.2) * (float) sr) * 0.001);
        const auto whole = (int) k;
        auto p = l.writeIndex - whole;
        if (p < 0) p += l.bufferLength;
        // At p = 0 the neighbour wraps to the last slot of the buffer.
        const auto q = p == 0 ? l.bufferLength - 1 : p - 1;
        return l.buffer[p] + (k - (float) whole) * (l.buffer[q] - l.buffer[p]);
    }

    // One-pole lowpass: y = (1 - c)·x + c·s; a larger c keeps more of the previous output.
    static float lp (OnePole& f, float x) { const auto y = x + f.c * (f.s - x); f.s = y; return y; }
    // Returns c·(x - s) and keeps x minus that result as the state.
    static float hpf (OnePole& f, float x) { const auto h = f.c * (x - f.s); f.s = x - h; return h; }

    // Works in place, one sample at a time: mono input, pre-delay, input lowpass, four input
    // allpasses, then the tank, whose last line's output feeds back on the next sample.
    void process (float* left, float* right, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // Both channels are summed to one input at half level.
            auto x = (left[i] + right[i]) * 0.5f;
            const auto g = decay.next();
            x = pre.process (x);
            x = lp (input, x);
            x = i4.process (i3.process (i2.process (i1.process (x))));
            // feedback still holds the previous sample's d4 output, scaled by this sample's decay
            // ramp value.
            auto t = x + g * feedback;
            const auto s = lfo.process();
            // Clamped at zero, so the LFO only ever lengthens a1 and a3 beyond their nominal
            // length.
            const auto e = std::max (0.0f, (float) (((double) (float) depth + base) * s));
            a1.setDelay (1343 / 88.2 + e);
            t = a1.process (t);
            t = d1.process (t);
            t = lp (damp1, t);
            t = hpf (hp, t);
            t = a2.process (t);
            t = d2.process (t);
            a3.setDelay (995 / 88.2 + e);
            t = a3.process (t);
            t = d3.process (t);
            t = lp (damp2, t);
            t = a4.process (t);
            feedback = d4.process (t);
            // Taps are read after this sample's writes, so they see the lines' new contents; each
            // side subtracts some taps and adds others before the common gain.
            const auto sumL = (tap (d1, 394) + tap (d1, 4401) - tap (a2, 2831) + tap (d2, 2954)
                               - tap (d3, 2945) - tap (a4, 277) - tap (d4, 1578)) * tapGain;
            const auto sumR = (tap (d3, 522) + tap (d3, 5368) - tap (a4, 1817) + tap (d4, 3956)
                               - tap (d1, 3124) - tap (a2, 496) - tap (d2, 179)) * tapGain;
            const auto gd = dry.next(), gs = same.next(), gc = cross.next();
            // The dry input keeps its place; each side adds its own wet sum and the opposite
            // side's sum through the cross ramp.
            left[i] = left[i] * gd + gs * sumL + gc * sumR;
            right[i] = right[i] * gd + gs * sumR + gc * sumL;
        }
    }
};

// Two reference plates in parallel on copies of the input, summed, high-passed by a ladder filter
// and mixed with the dry signal by the network's own ramps.
struct ReferenceNetwork
{
    double sr = 44100.0;
    LinearRamp dry, same, cross;
    float width = 0.5f, wetHalf = 0.5f, dryHalf = 0.5f;
    juce::dsp::LadderFilter<float> ladder;
    ReferencePlate p1, p2;

    // p1's taps are louder than p2's.
    ReferenceNetwork() { p1.tapGain = 0.8f; setSampleRate (44100.0); }

    void targets()
    {
        dry.setTarget (2.0f * dryHalf);
        same.setTarget ((1.0f + width) * wetHalf);
        cross.setTarget ((1.0f - width) * wetHalf);
    }

    // 1 - 2f / rate, held within [0, 1) so that the plates stay stable at low rates.
    static float stable (float c) { return c <= 0.0f ? 0.0f : (c < 1.0f ? c : 0.99999994f); }
    // 1 - 2f/rate: 15000 Hz at 44100 gives about 0.32; at 8000 Hz it would be -2.75 and clamps to
    // 0.
    float coefficient (float f) const { return stable ((float) (1.0 + (double) f / (sr * -0.5))); }

    void setMix (float m)
    {
        const auto mc = std::max (0.0f, std::min (m, 1.0f));
        dryHalf = std::min (1.0f - mc, 0.5f);
        wetHalf = std::min (mc, 0.5f);
        targets();
        // The plates run fully wet (dry target 0); all dry/wet balance is done by this network's
        // ramps.
        p1.setMix (1.0f);
        p2.setMix (1.0f);
    }

    // The second plate gets half the width, 5 ms more pre-delay (capped at 300 ms) and a high-cut
    // coefficient of at most 0.95.
    void setWidth (float w) { width = w; targets(); p1.setWidth (w); p2.setWidth (0.5f * w); }
    void setPreDelay (float v) { p1.setPreDelay (v); p2.setPreDelay (std::min (v + 5.0f, 300.0f)); }
    void setHighCut (float f) { const auto c = coefficient (f); p1.setHighCut (c); p2.setHighCut (std::min (c, 0.95f)); }
    void setDecayTime (float g) { p1.setDecayTime (g); p2.setDecayTime (g); }
    // p2's damping sits just above p1's, kept below 1 by stable.
    void setDamping (float f) { const auto c = coefficient (f); p1.setDamping (c); p2.setDamping (stable (c + 0.001f)); }
    // depth is read per sample in process, but a1 and a3 are only sized for it in setSampleRate.
    void setModulationDepth (double d) { p1.lfoRate = 0.8f; p1.depth = d + (double) 0.001f; p2.depth = d; }

    void setSampleRate (double rate)
    {
        sr = rate;
        for (auto* r : { &dry, &same, &cross })
            r->setRampLength ((int) std::floor (0.03 * rate));
        p2.setSampleRate (rate);
        p1.setSampleRate (rate);
        // Prepared for at most 4096 samples per block, the largest block the tests feed.
        ladder.prepare ({ rate, 4096, 2 });
        ladder.setMode (juce::dsp::LadderFilterMode::HPF12);
        ladder.setDrive (3.0f);
        ladder.setEnabled (true);
        ladder.setCutoffFrequencyHz (300.0f);
        ladder.setResonance (0.0f);
        ladder.reset();
        p2.reset();
        p1.reset();
    }

    void process (float* left, float* right, int n)
    {
        std::vector<float> wl (left, left + n), wr (right, right + n);
        auto l1 = wl, r1 = wr, l2 = wl, r2 = wr;
        // Each plate processes its own copy, so neither sees the other's output.
        p2.process (l2.data(), r2.data(), n);
        p1.process (l1.data(), r1.data(), n);
        for (int i = 0; i < n; ++i)
        {
            // The two plates' outputs are summed at a quarter level.
            wl[(size_t) i] = (l1[(size_t) i] + l2[(size_t) i]) * 0.25f;
            wr[(size_t) i] = (r1[(size_t) i] + r2[(size_t) i]) * 0.25f;
        }
        float* channels[] { wl.data(), wr.data() };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
        ladder.process (juce::dsp::ProcessContextReplacing<float> (block));
        for (int i = 0; i < n; ++i)
        {
            const auto gd = dry.next(), gs = same.next(), gc = cross.next();
            const auto l = left[i], r = right[i];
            // left[i] and right[i] still hold the untouched input here; the wet signal lives in wl
            // and wr.
            left[i] = l * gd + gs * wl[(size_t) i] + gc * wr[(size_t) i];
            right[i] = r * gd + gs * wr[(size_t) i] + gc * wl[(size_t) i];
        }
    }
};

// Seeded uniform noise in [-1, 1), so unit and reference receive identical input.
std::vector<float> noise (size_t n, juce::int64 seed)
{
    std::vector<float> v (n);
    juce::Random random (seed);
    for (auto& x : v)
        x = random.nextFloat() * 2.0f - 1.0f;
    return v;
}

// memcmp compares bit patterns, which also tells apart +0 and -0 where == would not.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

template <typename Unit, typename Reference>
void expectSameOutput (Unit& unit, Reference& reference, juce::int64 seed, int blocks, int blockSize)
{
    for (int b = 0; b < blocks; ++b)
    {
        // Each block gets fresh noise: seed + 2b for left, seed + 2b + 1 for right.
        auto l = noise ((size_t) blockSize, seed + 2 * b), r = noise ((size_t) blockSize, seed + 2 * b + 1);
        auto lr = l, rr = r;
        unit.process (l.data(), r.data(), blockSize);
        reference.process (lr.data(), rr.data(), blockSize);
        ASSERT_TRUE (sameBits (l, lr)) << "block " << b;
        ASSERT_TRUE (sameBits (r, rr)) << "block " << b;
    }
}
} // namespace

TEST (ReverbExactness, PlateMatchesTheStraightforwardForm)
{
    struct Case { double rate; float preDelay; double depth; float width; };
    // Down to 1 kHz, where the lines are only a few samples long and the chunks the plate works
    // in come closest to the taps.
    for (const auto c : { Case { 1000.0, 5.0f, 0.001, 1.0f }, Case { 2000.0, 0.0f, 2.5, 0.5f },
                          Case { 4000.0, 7.3f, 0.0, 1.0f }, Case { 8000.0, 5.0f, 0.001, 0.3f },
                          Case { 11025.0, 0.0f, 0.0, 1.0f }, Case { 44100.0, 0.0f, 0.001, 1.0f },
                          Case { 48000.0, 5.0f, 0.0, 0.5f }, Case { 96000.0, 7.3f, 2.5, 0.3f } })
    {
        SCOPED_TRACE (c.rate);
        auto plate = std::make_unique<MorvanePlateReverb>();
        auto reference = std::make_unique<ReferencePlate>();

        // Depth goes in before the rate, because the reference sizes the modulated lines from it
        // in setSampleRate.
        plate->setModulationDepth (c.depth);
        reference->depth = c.depth;
        plate->setSampleRate (c.rate);
        reference->setSampleRate (c.rate);

        plate->setPreDelay (c.preDelay);      reference->setPreDelay (c.preDelay);
        plate->setHighCut (0.4f);             reference->setHighCut (0.4f);
        plate->setDamping (0.3f);             reference->setDamping (0.3f);
        plate->setDecayTime (0.6f);           reference->setDecayTime (0.6f);
        plate->setMix (0.7f);                 reference->setMix (0.7f);
        plate->setWidth (c.width);            reference->setWidth (c.width);

        // Twelve blocks of 777 samples, a size that lines up with neither the rates nor the taps.
        expectSameOutput (*plate, *reference, 100, 12, 777);

        // Settings changed between blocks ramp the same way.
        plate->setMix (0.2f);                 reference->setMix (0.2f);
        // The 30 ms ramps now span several 256-sample blocks at the higher rates, so block ends
        // fall mid-ramp.
        plate->setDecayTime (0.2f);           reference->setDecayTime (0.2f);
        plate->setModulationDepth (c.depth * 0.5); reference->depth = c.depth * 0.5;
        expectSameOutput (*plate, *reference, 200, 8, 256);
    }
}

TEST (ReverbExactness, NetworkMatchesTheStraightforwardForm)
{
    for (const double rate : { 1000.0, 2000.0, 4000.0, 8000.0, 11025.0, 44100.0, 48000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        auto unit = std::make_unique<MegaAR1Reverb>();
        auto reference = std::make_unique<ReferenceNetwork>();

        unit->setMix (0.0f); unit->setPreDelay (0.0f); unit->setDecayTime (0.3f);
        unit->setDamping (18000.0f); unit->setHighCut (15000.0f);
        unit->setModulationDepth (0.0); unit->setWidth (1.0f);
        reference->setMix (0.0f); reference->setPreDelay (0.0f); reference->setDecayTime (0.3f);
        reference->setDamping (18000.0f); reference->setHighCut (15000.0f);
        reference->setModulationDepth (0.0); reference->setWidth (1.0f);

        // Damping and high cut are set again after the rate, since coefficient reads sr and the
        // earlier values were worked out at 44.1 kHz.
        unit->setSampleRate (rate);           reference->setSampleRate (rate);
        unit->setDamping (18000.0f);          reference->setDamping (18000.0f);
        unit->setHighCut (15000.0f);          reference->setHighCut (15000.0f);

        // The mix ramps from the value set before the rate towards 0.45, so the first blocks run
        // through a ramp.
        unit->setMix (0.45f);                 reference->setMix (0.45f);
        expectSameOutput (*unit, *reference, 300, 10, 512);
        unit->setMix (0.6f);                  reference->setMix (0.6f);
        // Three blocks at the ladder's prepared maximum of 4096 samples.
        expectSameOutput (*unit, *reference, 400, 3, 4096);
    }
}
