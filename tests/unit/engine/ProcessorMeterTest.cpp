// What the processor hands to its "Input" and "Output" meters: the absolute input samples before
// the chain and the absolute output samples after the mix, both channels (the one channel twice
// in mono), and nothing at all for a bypassed or an empty block.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The samples a meter has collected since it was last handed a full block, per channel.
std::vector<float> collected (const morvane::LevelMeter& meter, int channel)
{
    return { meter.collect.getReadPointer (channel), meter.collect.getReadPointer (channel) + meter.writeIndex };
}

std::vector<float> magnitudes (const juce::AudioBuffer<float>& b, int channel)
{
    std::vector<float> m;
    for (int i = 0; i < b.getNumSamples(); ++i)
        m.push_back (std::abs (b.getSample (channel, i)));
    return m;
}
} // namespace

TEST (ProcessorMeters, FedWithTheInputBeforeAndTheOutputAfterTheChain)
{
    struct Case { const char* name; int channels; int samples; bool bypassed; };
    const Case cases[] = { { "stereo", 2, 100, false }, { "mono", 1, 100, false },
                           { "bypassed", 2, 100, true }, { "empty block", 2, 0, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ptest::Instance p;
        p.param (BYPASS).setValue (c.bypassed ? 1.0f : 0.0f);
        p.param (WET_ON).setValue (1.0f);   // the output is then not the input
        p->prepareToPlay (48000.0, 512);

        auto input = ptest::noise (c.channels, c.samples, 0.5f);
        const auto output = ptest::run (*p, input, 512);
        const auto& in = *p->inputMeter;
        const auto& out = *p->outputMeter;

        if (c.bypassed || c.samples == 0)
        {
            EXPECT_EQ (in.writeIndex, 0);
            EXPECT_EQ (out.writeIndex, 0);
            continue;
        }

        ASSERT_EQ (in.writeIndex, c.samples);
        ASSERT_EQ (out.writeIndex, c.samples);
        const int right = c.channels - 1;
        EXPECT_EQ (collected (in, 0), magnitudes (input, 0));
        EXPECT_EQ (collected (in, 1), magnitudes (input, right));
        EXPECT_EQ (collected (out, 0), magnitudes (output, 0));
        EXPECT_EQ (collected (out, 1), magnitudes (output, right));
        EXPECT_NE (collected (out, 0), collected (in, 0));
    }
}
