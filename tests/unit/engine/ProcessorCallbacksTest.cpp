// Parameter changes reaching the signal units: the linked masters, the note-value lengths,
// tempo changes, the unit settings each callback writes, and their bounds.
#include "ProcessorTestSupport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

namespace
{
// Maps a position in the rate list to its normalised value over 19 steps, 0 to 18. 0 gives "4/1",
// 18 gives "1/16", and 12 gives 0.6667, the "1/4" default.
constexpr float noteIndex (int index) { return (float) index / 18.0f; }

// Counts what the host is told about parameter values.
struct HostSpy : juce::AudioProcessorListener
{
    // Records the index of every parameter change the host is told of, in order and with repeats,
    // so a test can check exactly which parameters were announced.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.add (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Only notices that report a latency change are counted; every other processor change is
        // ignored.
        if (details.latencyChanged)
            ++latencyReports;
    }
    juce::Array<int> changed;
    int latencyReports = 0;
};
} // namespace

// The master "Rate" copies its value into both sides, yet the host hears only of index 0, so the
// side copies are written without a host notice. At the tempo where "1/4" is 22050 samples, "1/8"
// is 0.25 s, or 11025 samples, and the chorus sweeps once per eighth, at 4 Hz.
TEST (ProcessorCallbacks, RateMovesBothSidesAndTellsTheHostOnlyOfItself)
{
    ptest::Instance p;
    p->prepareToPlay (44100.0, 512);
    HostSpy spy;
    // The spy is attached after prepare, so every recorded index comes from the rate change alone.
    p->addListener (&spy);

    auto& rate = p.param (DELAY_SPEED);
    // The change is wrapped in a gesture as a host would send it, and the spy must still see one
    // index only.
    rate.beginChangeGesture();
    rate.setValueNotifyingHost (noteIndex (15)); // "1/8"
    rate.endChangeGesture();

    EXPECT_EQ (p.param (DELAY_LEFT_SPEED).getValue(), rate.getValue());
    EXPECT_EQ (p.param (DELAY_RIGHT_SPEED).getValue(), rate.getValue());
    EXPECT_EQ (p.param (DELAY_LEFT_SPEED).getText (p.param (DELAY_LEFT_SPEED).getValue(), 64), "1/8");
    EXPECT_EQ (p->delay.lengthLeft.load(), 11025);
    EXPECT_EQ (p->delay.lengthRight.load(), 11025);
    EXPECT_FLOAT_EQ (ptest::chorusRate (*p), 4.0f);
    EXPECT_EQ (spy.changed, juce::Array<int> { 0 });

    // The spy is declared after the instance and is destroyed first, so it must be detached before
    // the test ends.
    p->removeListener (&spy);
}

TEST (ProcessorCallbacks, SideRateMovesOnlyItsSide)
{
    ptest::Instance p;
    p->prepareToPlay (44100.0, 512);
    // "1/2" is one second, 44100 samples, on the left only. The right side keeps 22050, and the
    // master and the right parameter keep noteIndex (12).
    p.param (DELAY_LEFT_SPEED).setValue (noteIndex (9)); // "1/2"
    EXPECT_EQ (p->delay.lengthLeft.load(), 44100);
    EXPECT_EQ (p->delay.lengthRight.load(), 22050);
    // The chorus rate follows the left side, one cycle per left delay: 1 Hz for a one-second
    // delay.
    EXPECT_FLOAT_EQ (ptest::chorusRate (*p), 1.0f);
    EXPECT_FLOAT_EQ (p.param (DELAY_SPEED).getValue(), noteIndex (12));
    EXPECT_FLOAT_EQ (p.param (DELAY_RIGHT_SPEED).getValue(), noteIndex (12));

    const float chorusRate = ptest::chorusRate (*p);
    // "1/16" is 0.125 s, or 5512.5 samples, stored as 5512. The chorus rate must not move, because
    // it follows only the left side.
    p.param (DELAY_RIGHT_SPEED).setValue (noteIndex (18)); // "1/16"
    EXPECT_EQ (p->delay.lengthRight.load(), 5512);
    EXPECT_EQ (p->delay.lengthLeft.load(), 44100);
    EXPECT_EQ (ptest::chorusRate (*p), chorusRate);
}

TEST (ProcessorCallbacks, FeedbackMasterCopiesIntoBothSides)
{
    ptest::Instance p;
    // "Feedback" maps 0 to 1 onto a gain of 0 to 0.8, so 1.0 gives 0.8 on both sides. The master
    // also writes its normalised value into both side parameters.
    p.param (DELAY_FEED).setValue (1.0f);
    EXPECT_FLOAT_EQ (p->delay.feedbackLeft.load(), 0.8f);
    EXPECT_FLOAT_EQ (p->delay.feedbackRight.load(), 0.8f);
    EXPECT_EQ (p.param (DELAY_LEFT_FEED).getValue(), 1.0f);

    // A side change afterwards touches only its own gain; the master and the other side keep
    // theirs.
    p.param (DELAY_RIGHT_FEED).setValue (0.0f);
    EXPECT_FLOAT_EQ (p->delay.feedbackRight.load(), 0.0f);
    EXPECT_FLOAT_EQ (p->delay.feedbackLeft.load(), 0.8f);
    EXPECT_EQ (p.param (DELAY_FEED).getValue(), 1.0f);
}

TEST (ProcessorCallbacks, UnitSettingsFollowTheirParameters)
{
    ptest::Instance p;
    p->prepareToPlay (44100.0, 512);

    // Any value other than 0 switches "Bypass" and "Wet" on.
    p.param (BYPASS).setValue (0.3f);
    // "Bypass" is inverted into processingEnabled, so any nonzero value turns processing off.
    EXPECT_FALSE (p->processingEnabled.load());
    p.param (BYPASS).setValue (0.0f);
    EXPECT_TRUE (p->processingEnabled.load());
    p.param (WET_ON).setValue (0.3f);
    EXPECT_TRUE (p->delay.isWetOnly());

    p.param (DELAY_MIX).setValue (0.0f);
    // "Level" spans -24 dB to +3 dB. 0.0 gives a target gain of 10^(-24/20) ≈ 0.063096, and 1.0
    // gives 10^(3/20) ≈ 1.41254.
    EXPECT_NEAR (p->delay.level.getTarget(), 0.063096f, 1e-6);
    p.param (DELAY_MIX).setValue (1.0f);
    EXPECT_NEAR (p->delay.level.getTarget(), 1.41254f, 1e-5);

    p.param (DELAY_DAMPING).setValue (0.0f);
    // Damping stores 1 - 2f/rate for the "Damping" frequency f. 18 kHz at 44.1 kHz gives 1 -
    // 36000/44100 ≈ 0.183673, and 1.5 kHz gives 1 - 3000/44100 ≈ 0.931973.
    EXPECT_NEAR (p->delay.damping.load(), 0.183673f, 1e-6);
    p.param (DELAY_DAMPING).setValue (1.0f);
    EXPECT_NEAR (p->delay.damping.load(), 0.931973f, 1e-6);

    // Drive and compensation jump together, without a ramp.
    p.param (DELAY_DISTORTION).setValue (1.0f);
    ptest::settle (*p);
    EXPECT_FLOAT_EQ (p->saturation.amount.load(), 1.0f);
    // Full distortion means a drive of +12 dB (3.98107) and a compensation of -5 dB (0.562341).
    // After settling, both sit at those values with no ramp still running.
    EXPECT_NEAR (p->saturation.getDrive().getCurrentValue(), 3.98107f, 1e-5);
    EXPECT_NEAR (p->saturation.getCompensation().getCurrentValue(), 0.562341f, 1e-6);
    EXPECT_FALSE (p->saturation.getDrive().isSmoothing());

    p.param (SIDECHAIN_RELEASE).setValue (1.0f); // 0.5 s
    ptest::settle (*p);
    // A 0.5 s release gives a per-sample coefficient of exp(-0.99967.../(0.5 × 44100)) ≈
    // 0.99995466 on both detectors.
    EXPECT_NEAR (p->ducker.detectorLeft.releaseCoefficient, 0.99995466, 1e-8);
    EXPECT_NEAR (p->ducker.detectorRight.releaseCoefficient, 0.99995466, 1e-8);

    p.param (SIDECHAIN_THRESHOLD).setValue (1.0f);
    // The top of the "Threshold" range is 0 dB.
    EXPECT_FLOAT_EQ (p->ducker.threshold.getTarget(), 0.0f);

    p.param (DELAY_MODULATION).setValue (1.0f);
    ptest::settle (*p);
    // Full "Detune" gives a chorus mix of 0.5.
    EXPECT_FLOAT_EQ (p->chorus.getMix().getCurrentValue(), 0.5f);
}

TEST (ProcessorCallbacks, DelayLengthsStayWithinHalfTheLine)
{
    ptest::Instance p;
    ptest::FixedPlayHead head;
    head.bpm = 60.0;
    p->setPlayHead (&head);
    p->prepareToPlay (44100.0, 512);

    auto block = ptest::impulse (2, 64);
    juce::MidiBuffer midi;
    p->processBlock (block, midi);
    // Calling the tempo timer's callback directly carries the tempo read from the play head into
    // the delays, without waiting for the real timer.
    p->pluginState.bpmAndTimeSignature.timerCallback();

    // "4/1" at 60 BPM wants 705,600 samples; the line offers half of 882,000.
    p.param (DELAY_LEFT_SPEED).setValue (0.0f);
    EXPECT_EQ (p->delay.lengthLeft.load(), 441000);

    // The shortest note at a very fast tempo still leaves at least one sample.
    head.bpm = 1.0e9;
    p->processBlock (block, midi);
    p->pluginState.bpmAndTimeSignature.timerCallback();
    // At 10^9 BPM even "1/16" rounds to far less than one sample, so the length is held at its
    // floor of 1.
    p.param (DELAY_LEFT_SPEED).setValue (1.0f);
    EXPECT_EQ (p->delay.lengthLeft.load(), 1);
    // The right side still holds "1/4", which is also below one sample at this tempo. The timer
    // callback re-ran that side too, and it was clamped to 1.
    EXPECT_EQ (p->delay.lengthRight.load(), 1);
    // The play head is declared after the instance and is destroyed first, so the instance must
    // let go of it before the test ends.
    p->setPlayHead (nullptr);
}

TEST (ProcessorCallbacks, TempoChangeReachesTheSidesThroughTheTempoTimer)
{
    ptest::Instance p;
    ptest::FixedPlayHead head;
    p->setPlayHead (&head);
    p->prepareToPlay (44100.0, 512);

    auto block = ptest::impulse (2, 512);
    juce::MidiBuffer midi;
    p->processBlock (block, midi);
    // With the play head's tempo, "1/4" at 44.1 kHz starts as 22050 samples.
    EXPECT_EQ (p->delay.lengthLeft.load(), 22050);

    head.bpm = 60.0;
    p->processBlock (block, midi);
    // Here the real tempo timer must notice 60 BPM by itself, so the test polls until the left
    // length moves.
    ASSERT_TRUE (vtest::waitFor ("the tempo timer to re-run the left side", [&p] { return p->delay.lengthLeft.load() != 22050; }));
    // At 60 BPM "1/4" lasts one second: 44100 samples on both sides, and a 1 Hz chorus sweep.
    EXPECT_EQ (p->delay.lengthLeft.load(), 44100);
    EXPECT_EQ (p->delay.lengthRight.load(), 44100);
    EXPECT_FLOAT_EQ (ptest::chorusRate (*p), 1.0f);

    // The master's normalised value is unchanged; only the sides re-ran.
    EXPECT_FLOAT_EQ (p.param (DELAY_SPEED).getValue(), noteIndex (12));
    p->setPlayHead (nullptr);
}

TEST (ProcessorCallbacks, PrepareBringsRateDerivedSettingsToTheNewRate)
{
    ptest::Instance p;
    p.param (DELAY_LEFT_SPEED).setValue (noteIndex (15)); // "1/8"
    p.param (DELAY_DAMPING).setValue (1.0f);              // 1500 Hz
    p.param (SIDECHAIN_RELEASE).setValue (1.0f);          // 0.5 s
    p.param (DELAY_FEED).setValue (1.0f);
    // The master first copies 1.0 into both sides. The left side is then set to 0.25, which gives
    // a feedback of 0.25 × 0.8 = 0.2, and a later prepare must not overwrite it.
    p.param (DELAY_LEFT_FEED).setValue (0.25f);
    // The settings are made before the first prepare. The change to 48 kHz must then recompute
    // every value derived from the rate and leave the rest alone.
    p->prepareToPlay (44100.0, 512);
    const float chorusRate = ptest::chorusRate (*p);

    p->prepareToPlay (48000.0, 512);
    ptest::settle (*p);
    // At 48 kHz the left "1/8" is 0.25 × 48000 = 12000 samples, and the right "1/4" is 24000
    // samples.
    EXPECT_EQ (p->delay.lengthLeft.load(), 12000);
    EXPECT_EQ (p->delay.lengthRight.load(), 24000);
    EXPECT_NEAR (p->delay.damping.load(), 1.0f - 3000.0f / 48000.0f, 1e-6);
    EXPECT_NEAR (p->ducker.detectorLeft.releaseCoefficient, std::exp (-0.9996723408132061 / (0.5 * 48000.0)), 1e-9);
    EXPECT_EQ (p->filterSampleRate.load(), 48000.0);

    // Neither the masters' copies nor the chorus rate were touched.
    EXPECT_FLOAT_EQ (p.param (DELAY_LEFT_FEED).getValue(), 0.25f);
    EXPECT_FLOAT_EQ (p->delay.feedbackLeft.load(), 0.2f);
    EXPECT_EQ (ptest::chorusRate (*p), chorusRate);

    p->prepareToPlay (96000.0, 512);
    // At 96 kHz and the same tempo, "1/4" is 48000 samples.
    EXPECT_EQ (p->delay.lengthRight.load(), 48000);
}

TEST (ProcessorCallbacks, DampingStaysAPlainLowPassAtLowRates)
{
    ptest::Instance p;
    p.param (DELAY_DAMPING).setValue (0.0f); // 18 kHz
    p->prepareToPlay (22050.0, 512);
    // At 22.05 kHz the formula 1 - 2 × 18000/22050 would give about -0.63, and at 8 kHz about
    // -3.5. The stored damping must stay at or above 0 and below 1.
    EXPECT_GE (p->delay.damping.load(), 0.0f);
    EXPECT_LT (p->delay.damping.load(), 1.0f);
    p->prepareToPlay (8000.0, 512);
    EXPECT_GE (p->delay.damping.load(), 0.0f);
}
