// The whole chain on real signals: echo times, latency, the mix laws, both bypasses,
// block sizes, state recall and stability over the built-in presets and sample rates.
#include "ProcessorTestSupport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

namespace
{
struct LatencySpy : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++reports;
    }
    int reports = 0;
};

// Loads a built-in preset the way the preset menu does.
void loadBuiltIn (DualChannelDelayAudioProcessor& p, int index)
{
    auto* preset = p.pluginState.factoryPresets[index];
    auto xml = juce::parseXML (juce::String::fromUTF8 (preset->xmlText, preset->length));
    ASSERT_NE (xml, nullptr);
    p.pluginState.updateStateFromXML (xml.get());
    p.pluginState.presetName = preset->name;
}

// The cut filters and the oversampler's half-band filters delay the wet path's peak by a
// few samples more than the reported latency, which only covers the ducker's look-ahead.
constexpr int filterSlack = 12;
} // namespace

TEST (ProcessorSignal, ImpulseReturnsAfterTheQuarterNotePlusTheLatency)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        ptest::Instance p;
        p.param (DELAY_FEED).setValue (0.0f); // a single echo
        p->prepareToPlay (rate, 512);

        const int quarter = (int) (rate / 2.0);
        const int latency = (int) ((float) rate * 0.001f);
        EXPECT_EQ (p->getLatencySamples(), latency);

        const auto out = ptest::run (*p, ptest::impulse (2, quarter + latency + 2000), 512);

        // Before the echo only the untouched dry impulse sounds.
        EXPECT_EQ (out.getSample (0, 0), 1.0f);
        EXPECT_EQ (ptest::maxAbs (out, 0, 1, quarter + latency), 0.0f);
        EXPECT_NE (out.getSample (0, quarter + latency + 1), 0.0f);

        for (int ch = 0; ch < 2; ++ch)
        {
            const int peak = ptest::peakIndex (out, ch, 1, out.getNumSamples());
            EXPECT_GE (peak, quarter + latency);
            EXPECT_LE (peak, quarter + latency + filterSlack);
            EXPECT_GT (std::abs (out.getSample (ch, peak)), 0.1f);
        }
    }
}

TEST (ProcessorSignal, SixtyBeatsPerMinuteDoublesTheEchoTime)
{
    ptest::Instance p;
    ptest::FixedPlayHead head;
    head.bpm = 60.0;
    p->setPlayHead (&head);
    p.param (DELAY_FEED).setValue (0.0f);
    p->prepareToPlay (44100.0, 512);

    // The first block brings the tempo; the timer's tick moves the lengths.
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    ptest::run (*p, silence, 512);
    ASSERT_TRUE (vtest::waitFor ("the tempo timer to move the lengths", [&p]
    {
        return p->delay.lengthLeft.load() == 44100 && p->delay.lengthRight.load() == 44100;
    }));

    const auto out = ptest::run (*p, ptest::impulse (2, 44100 + 2000), 512);
    const int peak = ptest::peakIndex (out, 0, 1, out.getNumSamples());
    EXPECT_GE (peak, 44100 + 44);
    EXPECT_LE (peak, 44100 + 44 + filterSlack);
    p->setPlayHead (nullptr);
}

TEST (ProcessorSignal, LatencyIsReportedPerRateAndOnlyWhenItChanges)
{
    ptest::Instance p;
    LatencySpy spy;
    p->addListener (&spy);

    const std::pair<double, int> table[] = { { 22050.0, 22 }, { 44100.0, 44 }, { 48000.0, 48 }, { 88200.0, 88 }, { 96000.0, 96 } };
    int expectedReports = 0;
    for (const auto& [rate, latency] : table)
    {
        p->prepareToPlay (rate, 256);
        EXPECT_EQ (p->getLatencySamples(), latency) << rate;
        EXPECT_EQ (spy.reports, ++expectedReports) << rate;

        p->prepareToPlay (rate, 256);
        EXPECT_EQ (spy.reports, expectedReports) << "second prepare at " << rate;
    }
    p->removeListener (&spy);
}

TEST (ProcessorSignal, StereoMixLaw)
{
    const auto input = ptest::noise (2, 30000);

    ptest::Instance dryAndWet, wetOnly;
    wetOnly.param (WET_ON).setValue (1.0f);
    for (auto* p : { dryAndWet.processor.get(), wetOnly.processor.get() })
    {
        p->pluginState.getParameter (DELAY_LEFT_SPEED)->setValue (15.0f / 18.0f);
        p->prepareToPlay (44100.0, 1024);
    }

    const auto mixed = ptest::run (*dryAndWet, input, 1024);
    const auto wet = ptest::run (*wetOnly, input, 1024);

    // Each output channel is its own input plus its own wet channel.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (mixed.getSample (ch, i), input.getSample (ch, i) + wet.getSample (ch, i)) << ch << " " << i;

    // "Wet" drops the dry signal: nothing sounds before the first echo but the look-ahead's silence.
    EXPECT_LT (ptest::maxAbs (wet, 0, 0, 11025), 1.0e-3f);
    EXPECT_GT (ptest::maxAbs (wet, 0, 11025 + 44, 30000), 0.05f);
}

TEST (ProcessorSignal, MonoTakesBothWetChannels)
{
    auto monoInput = ptest::noise (1, 30000);
    juce::AudioBuffer<float> stereoInput (2, monoInput.getNumSamples());
    stereoInput.copyFrom (0, 0, monoInput, 0, 0, monoInput.getNumSamples());
    stereoInput.copyFrom (1, 0, monoInput, 0, 0, monoInput.getNumSamples());

    auto setUp = [] (ptest::Instance& p, bool wet)
    {
        p.param (WET_ON).setValue (wet ? 1.0f : 0.0f);
        p.param (DELAY_RIGHT_SPEED).setValue (15.0f / 18.0f); // unequal sides
        p.param (DELAY_REVERB).setValue (0.5f);
        p->prepareToPlay (48000.0, 512);
    };

    ptest::Instance stereoWet, monoWet, monoMixed;
    setUp (stereoWet, true);
    setUp (monoWet, true);
    setUp (monoMixed, false);

    const auto wet = ptest::run (*stereoWet, stereoInput, 512);
    const auto monoWetOut = ptest::run (*monoWet, monoInput, 512);
    const auto monoMixedOut = ptest::run (*monoMixed, monoInput, 512);

    for (int i = 0; i < monoInput.getNumSamples(); ++i)
    {
        const float wetSum = wet.getSample (1, i) + wet.getSample (0, i);
        ASSERT_EQ (monoWetOut.getSample (0, i), wetSum) << i;
        ASSERT_EQ (monoMixedOut.getSample (0, i), wetSum + monoInput.getSample (0, i)) << i;
    }
}

TEST (ProcessorSignal, BypassPassesTheInputAndEchoesResumeAfterwards)
{
    ptest::Instance p;
    p.param (DELAY_FEED).setValue (0.0f);
    p->prepareToPlay (44100.0, 512);

    // An impulse, then 10,000 processed samples, then a bypassed stretch, then the rest.
    auto first = ptest::run (*p, ptest::impulse (2, 10000), 500);
    juce::ignoreUnused (first);

    p.param (BYPASS).setValue (1.0f);
    const auto noise = ptest::noise (2, 20000);
    const auto bypassed = ptest::run (*p, noise, 500);
    EXPECT_TRUE (ptest::identical (bypassed, noise));

    p.param (BYPASS).setValue (0.0f);
    juce::AudioBuffer<float> silence (2, 15000);
    silence.clear();
    const auto after = ptest::run (*p, silence, 500);

    // The echo is due 22050 + 44 processed samples after the impulse; 10,000 went before.
    const int peak = ptest::peakIndex (after, 0, 0, after.getNumSamples());
    EXPECT_GE (peak, 22050 + 44 - 10000);
    EXPECT_LE (peak, 22050 + 44 - 10000 + filterSlack);
    EXPECT_GT (std::abs (after.getSample (0, peak)), 0.1f);
}

TEST (ProcessorSignal, BlockSizeDoesNotChangeTheOutput)
{
    // Every host block size gives exactly what one pass over the whole signal gives: on noise, and
    // on an impulse followed by silence, whose tails become so quiet that anything rounding small
    // values away at block or slice ends would show.
    struct Case { const char* name; double rate; juce::AudioBuffer<float> input; };
    const Case cases[] = { { "noise", 44100.0, ptest::noise (2, 20000, 0.8f) },
                           { "impulse", 48000.0, ptest::impulse (2, 96000) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto render = [&c] (int blockSize)
        {
            ptest::Instance p;
            p.param (DELAY_LEFT_SPEED).setValue (17.0f / 18.0f);
            p.param (DELAY_REVERB).setValue (0.8f);
            p.param (DELAY_MODULATION).setValue (0.6f);
            p.param (DELAY_DISTORTION).setValue (0.5f);
            p.param (SIDECHAIN_THRESHOLD).setValue (0.2f);
            p->prepareToPlay (c.rate, blockSize);
            return ptest::run (*p, c.input, blockSize);
        };

        const auto onePass = render (c.input.getNumSamples());
        ASSERT_TRUE (ptest::allFinite (onePass));
        for (const int blockSize : { 1, 13, 256, 512, 1000, 4096, 8192, 65536 })
            EXPECT_TRUE (ptest::identical (render (blockSize), onePass)) << "blocks of " << blockSize;
    }
}

TEST (ProcessorSignal, SubnormalInputGivesNoSubnormalOutput)
{
    // Input around 1e-40 (below the smallest normal float), with every stage busy. Subnormal
    // numbers cost many times a normal one on common processors; the chain must not make or pass
    // any, mixed with the dry input or not, in stereo or mono.
    struct Case { int channels; bool wetOnly; };
    for (const auto c : { Case { 2, false }, Case { 2, true }, Case { 1, false } })
    {
        SCOPED_TRACE (juce::String (c.channels) + (c.wetOnly ? " wet" : " mixed"));
        ptest::Instance p;
        p.param (WET_ON).setValue (c.wetOnly ? 1.0f : 0.0f);
        p.param (DELAY_REVERB).setValue (0.8f);
        p.param (DELAY_MODULATION).setValue (0.6f);
        p.param (DELAY_DISTORTION).setValue (0.5f);
        p.param (DELAY_LEFT_SPEED).setValue (1.0f);
        p->prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> input (c.channels, 48000);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (ch, i, ((i + ch) % 3 == 0 ? -1.0e-40f : 1.0e-40f) * (float) (1 + i % 50));
        ASSERT_EQ (std::fpclassify (input.getSample (0, 0)), FP_SUBNORMAL);

        const auto out = ptest::run (*p, input, 512);
        int subnormal = 0;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                subnormal += std::fpclassify (out.getSample (ch, i)) == FP_SUBNORMAL ? 1 : 0;
        EXPECT_EQ (subnormal, 0);
    }
}

TEST (ProcessorSignal, PreparingAgainLeavesNoOldAudioBehind)
{
    // The wet path alone, with "Detune" fully up: until the first echo (half a second away) only
    // what the units still hold from before the preparation could sound.
    for (const double secondRate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (secondRate);
        ptest::Instance p;
        p.param (WET_ON).setValue (1.0f);
        p.param (DELAY_MODULATION).setValue (1.0f);
        p->prepareToPlay (48000.0, 512);
        ptest::run (*p, ptest::noise (2, 48000, 0.8f), 512);

        p->prepareToPlay (secondRate, 512);
        juce::AudioBuffer<float> silence (2, (int) (0.4 * secondRate));
        silence.clear();
        const auto out = ptest::run (*p, silence, 512);
        EXPECT_EQ (ptest::maxAbs (out, 0, 0, out.getNumSamples()), 0.0f);
        EXPECT_EQ (ptest::maxAbs (out, 1, 0, out.getNumSamples()), 0.0f);
    }
}

TEST (ProcessorSignal, EmptyBlockChangesNothing)
{
    ptest::Instance p;
    p->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p->processBlock (empty, midi);

    // The chain is where it was: an impulse now still returns on time.
    p.param (DELAY_FEED).setValue (0.0f);
    const auto out = ptest::run (*p, ptest::impulse (2, 24000), 512);
    const int peak = ptest::peakIndex (out, 0, 1, out.getNumSamples());
    EXPECT_GE (peak, 22050 + 44);
    EXPECT_LE (peak, 22050 + 44 + filterSlack);
}

TEST (ProcessorSignal, StateRestoredIntoAFreshInstanceGivesTheSameXmlAndSound)
{
    ptest::Instance original;
    original.param (DELAY_SPEED).setValue (15.0f / 18.0f);
    original.param (DELAY_RIGHT_SPEED).setValue (10.0f / 18.0f);
    original.param (DELAY_LEFT_FEED).setValue (0.9f);
    original.param (DELAY_DAMPING).setValue (0.3f);
    original.param (DELAY_REVERB).setValue (0.7f);
    original.param (DELAY_LOWCUT).setValue (0.4f);
    original.param (DELAY_HIGHCUT).setValue (0.5f);
    original.param (DELAY_DISTORTION).setValue (0.25f);
    original.param (SIDECHAIN_THRESHOLD).setValue (0.6f);

    juce::MemoryBlock blob;
    original->getStateInformation (blob);

    ptest::Instance restored;
    restored->setStateInformation (blob.getData(), (int) blob.getSize());

    std::unique_ptr<juce::XmlElement> a (original->pluginState.convertStateToXml());
    std::unique_ptr<juce::XmlElement> b (restored->pluginState.convertStateToXml());
    EXPECT_EQ (a->toString(), b->toString());

    original->prepareToPlay (44100.0, 512);
    restored->prepareToPlay (44100.0, 512);
    const auto input = ptest::noise (2, 40000);
    EXPECT_TRUE (ptest::identical (ptest::run (*original, input, 512), ptest::run (*restored, input, 512)));
}

TEST (ProcessorSignal, EveryBuiltInPresetStaysFiniteAtEveryRate)
{
    auto input = ptest::noise (2, 4096, 1.0f);
    for (int i = 0; i < input.getNumSamples(); i += 700)
        input.setSample (0, i, 1.0f); // some clicks on top

    for (const double rate : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        ptest::Instance p;
        for (int preset = 0; preset < p->pluginState.factoryPresets.size(); ++preset)
        {
            SCOPED_TRACE (juce::String (rate) + " " + p->pluginState.factoryPresets[preset]->name);
            loadBuiltIn (*p, preset);
            p->prepareToPlay (rate, 512);

            float peak = 0.0f;
            for (int pass = 0; pass < 4; ++pass)
            {
                const auto out = ptest::run (*p, input, 512);
                ASSERT_TRUE (ptest::allFinite (out));
                peak = std::max (peak, ptest::maxAbs (out, 0, 0, out.getNumSamples()));
            }
            EXPECT_LT (peak, 100.0f);
        }
    }
}
