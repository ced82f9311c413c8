// The low and high cut: their Butterworth designs at the processor's rate, stability where the
// "High cut" range passes half the rate, and the fused cascade against JUCE's own filters.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

void expectSameCoefficients (Coefficients& actual, const Coefficients& expected)
{
    ASSERT_EQ (actual.coefficients.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (actual.coefficients[i], expected.coefficients[i]) << i;
}

// A second-order section is stable when its poles lie inside the unit circle.
bool stable (const Coefficients& c)
{
    const float a1 = c.coefficients[3], a2 = c.coefficients[4];
    return std::abs (a2) < 1.0f && std::abs (a1) < 1.0f + a2;
}
} // namespace

TEST (ProcessorCutFilters, DesignsAreJucesButterworthSectionsAtThePreparedRate)
{
    ptest::Instance p;

    auto lowCut = [&p] { return p.param (DELAY_LOWCUT).getRangedValue(); };
    auto highCut = [&p] { return p.param (DELAY_HIGHCUT).getRangedValue(); };

    // After construction: 20 Hz and 21 kHz at 44.1 kHz.
    EXPECT_NEAR (lowCut(), 20.0f, 1e-3);
    EXPECT_NEAR (highCut(), 21000.0f, 1e-2);
    expectSameCoefficients (*p->lowCut1.state, *Coefficients::makeHighPass (44100.0, lowCut()));
    expectSameCoefficients (*p->lowCut2.state, *Coefficients::makeHighPass (44100.0, lowCut()));
    expectSameCoefficients (*p->highCut1.state, *Coefficients::makeLowPass (44100.0, highCut()));
    expectSameCoefficients (*p->highCut2.state, *Coefficients::makeLowPass (44100.0, highCut()));

    // A new value and a new rate are both followed.
    p.param (DELAY_LOWCUT).setValue (1.0f);   // 2000 Hz
    p.param (DELAY_HIGHCUT).setValue (0.0f);  // 1000 Hz
    p->prepareToPlay (96000.0, 512);
    expectSameCoefficients (*p->lowCut2.state, *Coefficients::makeHighPass (96000.0, lowCut()));
    expectSameCoefficients (*p->highCut2.state, *Coefficients::makeLowPass (96000.0, highCut()));

    // Changes while playing are designed by the next block.
    p.param (DELAY_HIGHCUT).setValue (1.0f);
    ptest::settle (*p);
    expectSameCoefficients (*p->highCut1.state, *Coefficients::makeLowPass (96000.0, highCut()));
}

TEST (ProcessorCutFilters, HighCutStaysStableBelowFortyTwoKilohertz)
{
    for (const double rate : { 8000.0, 22050.0, 32000.0, 41000.0 })
    {
        SCOPED_TRACE (rate);
        ptest::Instance p;
        p.param (DELAY_LOWCUT).setValue (1.0f); // 2000 Hz, above a quarter of 8 kHz
        p->prepareToPlay (rate, 512);
        EXPECT_TRUE (stable (*p->highCut1.state));
        EXPECT_TRUE (stable (*p->lowCut1.state));

        const auto out = ptest::run (*p, ptest::noise (2, 20000, 1.0f), 512);
        EXPECT_TRUE (ptest::allFinite (out));
        EXPECT_LT (ptest::maxAbs (out, 0, 0, out.getNumSamples()), 50.0f);
    }
}

TEST (ProcessorCutFilters, FusedCascadeMatchesJucesFiltersSampleForSample)
{
    // Full-scale noise, and an impulse whose tail decays through ever smaller filter memories
    // (where snapping small states to zero at the end of a stretch would show).
    struct Case { const char* name; juce::AudioBuffer<float> input; };
    const Case cases[] = { { "noise", ptest::noise (2, 12000, 1.0f) }, { "impulse", ptest::impulse (2, 12000) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ptest::Instance p;
        p.param (DELAY_LOWCUT).setValue (0.6f);
        p.param (DELAY_HIGHCUT).setValue (0.3f);
        p->prepareToPlay (48000.0, 4096);
        juce::AudioBuffer<float> reference (c.input);

        // Stretches of several lengths, so that the filter memory carries over between them.
        for (int start = 0, length = 4096; start < c.input.getNumSamples(); start += length, length = 1000)
        {
            length = std::min (length, c.input.getNumSamples() - start);
            std::copy (c.input.getReadPointer (0, start), c.input.getReadPointer (0, start) + length, p->wetLeft);
            std::copy (c.input.getReadPointer (1, start), c.input.getReadPointer (1, start) + length, p->wetRight);
            p->applyCutFilters (length);

            juce::dsp::AudioBlock<float> block (reference.getArrayOfWritePointers(), 2, (size_t) start, (size_t) length);
            juce::dsp::ProcessContextReplacing<float> context (block);
            p->lowCut1.process (context);
            p->lowCut2.process (context);
            p->highCut1.process (context);
            p->highCut2.process (context);

            for (int i = 0; i < length; ++i)
            {
                ASSERT_EQ (p->wetLeft[i], reference.getSample (0, start + i)) << start + i;
                ASSERT_EQ (p->wetRight[i], reference.getSample (1, start + i)) << start + i;
            }
        }

        // The quiet tail really went below where snapping would have cut it.
        if (c.input.getSample (0, 100) == 0.0f)
        {
            const auto tail = std::abs (reference.getSample (0, reference.getNumSamples() - 1));
            EXPECT_GT (tail, 0.0f);
            EXPECT_LT (tail, 1.0e-8f);
        }
    }
}
