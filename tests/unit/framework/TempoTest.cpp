/*
 * Checks the tempo holder and the note-value rate type that reads it. The first tests turn a rate
 * parameter's index into its note name and its Hz at a given tempo and metre. The TempoHolder
 * tests check the holder's rules: update() stores host values, drops bad ones field by field, and
 * sets changed only when a value differs. Listeners hear nothing until a timerCallback() tick
 * reports the change and clears the flag. The tests also cover listener order, listeners that
 * remove themselves, and updates from another thread racing with the ticks.
 */
#include <gtest/gtest.h>

#include "CustomBeatFractionParameterType.h"
#include "DrelAudioParameter.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

using namespace morvane;

namespace
{
// Records every notification in order; onCall lets a test act from inside the callback, for
// example by updating the tempo again or removing a listener.
struct RecordingListener : BPMAndTimeSignature::Listener
{
    void BPMOrTimeSigChanged (double bpm, int numerator, int denominator) override
    {
        calls.push_back ({ bpm, numerator, denominator });
        if (onCall)
            onCall();
    }

    struct Call
    {
        double bpm;
        int numerator, denominator;
        // Compares bpm exactly, so expected lists use the same literals the tests pass to
        // update().
        bool operator== (const Call& o) const { return bpm == o.bpm && numerator == o.numerator && denominator == o.denominator; }
    };

    std::vector<Call> calls;
    std::function<void()> onCall;
};

// With position left empty, getPosition() reports no position, as a host that gives none would.
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

// A rate parameter as the product builds it: 0..18 in steps of 1, default "1/4".
struct RateParameter
{
    // The listen flag goes straight to the type; the ListeningTypes test shows that only a
    // listening type reruns the parameter's callbacks when the tempo changes.
    RateParameter (BPMAndTimeSignature& tempo, bool listen)
        : parameter ("dLSpe", "Left Rate", 12.0f, 0.0f, 18.0f, 1.0f, 1.0f)
    {
        type = new CustomBeatFractionParameterType (tempo, listen);
        // This range matches the parameter's 0..18 in steps of 1, so each whole index selects one
        // note name.
        type->range = juce::NormalisableRange<float> (0.0f, 18.0f, 1.0f);
        parameter.setParameterType (type);
        // Each Hz value the parameter delivers is kept so tests can compare the sequence.
        parameter.valueCallbacks.add ([this] (float hz) { rates.push_back (hz); });
    }

    // The index is turned into the parameter's normalised value, e.g. index 12 of 0..18 gives
    // 12/18 ≈ 0.667.
    float atIndex (int index) const { return parameter.range.convertTo0to1 ((float) index); }

    DrelAudioParameter parameter;
    CustomBeatFractionParameterType* type = nullptr;
    std::vector<float> rates;
};

// Whole-note length of a note name: "a/b" is a/b, "D" adds half, "T" takes two thirds.
double lengthFromName (const juce::String& name)
{
    // For example, "1/8D" is 1/8 = 0.125, then ×1.5 = 0.1875; "1/1T" is 1 × 2/3; "4/1" is 4.
    auto length = name.upToFirstOccurrenceOf ("/", false, false).getDoubleValue()
                / name.fromFirstOccurrenceOf ("/", false, false).getDoubleValue();
    if (name.endsWith ("D")) length *= 1.5;
    if (name.endsWith ("T")) length *= 2.0 / 3.0;
    return length;
}
} // namespace

TEST (TempoNoteValues, RatesAtSeveralTemposAndMetres)
{
    struct Case
    {
        double bpm;
        int numerator, denominator, index;
        const char* name;
        float hz;
    };

    // The Hz values follow bpm / (60 × denominator × length). For "1/4" at 120 in 6/8 that is 120
    // / (60 × 8 × 0.25) = 1; for "1/8D" at 120 in 4/4 it is 120 / (240 × 0.1875) = 8/3.
    const Case cases[] = {
        { 120.0, 4, 4, 12, "1/4", 2.0f },
        { 120.0, 4, 4, 8, "1/1T", 0.75f },
        { 120.0, 4, 4, 0, "4/1", 0.125f },
        { 120.0, 4, 4, 6, "1/1", 0.5f },
        { 120.0, 4, 4, 18, "1/16", 8.0f },
        { 120.0, 4, 4, 13, "1/8D", 8.0f / 3.0f },
        { 90.0, 4, 4, 15, "1/8", 3.0f },
        { 120.0, 6, 8, 12, "1/4", 1.0f },
        { 120.0, 6, 8, 15, "1/8", 2.0f },
        { 60.0, 3, 4, 12, "1/4", 1.0f },
        { 174.0, 7, 16, 9, "1/2", 174.0f / (60.0f * 16.0f * 0.5f) },
    };

    for (const auto& c : cases)
    {
        BPMAndTimeSignature tempo;
        tempo.update (c.bpm, c.numerator, c.denominator);
        RateParameter rate (tempo, false);

        const auto normalised = rate.atIndex (c.index);
        EXPECT_EQ (rate.parameter.getText (normalised, 1024), c.name);
        EXPECT_FLOAT_EQ (rate.parameter.getRangedValueFor (normalised), c.hz) << c.name << " at " << c.bpm;
    }
}

TEST (TempoNoteValues, WholeTableFallsInLengthAndMatchesItsNames)
{
    BPMAndTimeSignature tempo;
    CustomBeatFractionParameterType type (tempo, false);
    type.range = juce::NormalisableRange<float> (0.0f, 28.0f, 1.0f);

    // The table holds 29 names, from index 0 to 28. The range above is widened to 0..28 so that
    // i/28 lands on each entry exactly once.
    ASSERT_EQ (type.noteNames.size(), 29);
    EXPECT_EQ (type.noteNames[0], "4/1");
    EXPECT_EQ (type.noteNames[28], "1/256");

    auto previousRate = 0.0;
    for (int i = 0; i < 29; ++i)
    {
        const auto normalised = (float) i / 28.0f;
        const auto name = type.getTextFor (normalised);
        const auto rate = (double) type.getRangedValueFor (normalised);

        EXPECT_NEAR (rate, 120.0 / (60.0 * 4.0 * lengthFromName (name)), rate * 1.0e-6) << name;
        // Each rate must be strictly higher than the one before it, so the names run from the
        // longest note to the shortest.
        EXPECT_GT (rate, previousRate) << name;
        previousRate = rate;
    }
}

TEST (TempoNoteValues, IndexRoundsHalfToEvenAndStaysInTheTable)
{
    BPMAndTimeSignature tempo;
    CustomBeatFractionParameterType type (tempo, false); // range 0..32, wider than the table

    // With the 0..32 range, 12.5 rounds down to 12 and 13.5 rounds up to 14, i.e. halves go to the
    // even index.
    EXPECT_EQ (type.getNoteIndex (12.5f / 32.0f), 12);
    EXPECT_EQ (type.getNoteIndex (13.5f / 32.0f), 14);
    // A normalised 1.0 is 32 on this range, which is past the table, so it clamps to the last
    // index, 28. Values above 1, below 0 or NaN clamp the same way.
    EXPECT_EQ (type.getNoteIndex (1.0f), 28);
    EXPECT_EQ (type.getNoteIndex (5.0f), 28);
    EXPECT_EQ (type.getNoteIndex (-1.0f), 0);
    EXPECT_EQ (type.getNoteIndex (std::numeric_limits<float>::quiet_NaN()), 0);

    // Values past the table still give the last name and a finite rate above zero.
    for (const auto v : { 1.0f, 30.0f / 32.0f, 2.0f })
    {
        const auto rate = type.getRangedValueFor (v);
        EXPECT_TRUE (std::isfinite (rate) && rate > 0.0f);
        EXPECT_EQ (type.getTextFor (v), "1/256");
    }
}

TEST (TempoHolder, StartsAt120In4Over4WithoutAChange)
{
    BPMAndTimeSignature tempo;
    EXPECT_EQ (tempo.getBpm(), 120.0);
    EXPECT_EQ (tempo.getNumerator(), 4);
    EXPECT_EQ (tempo.getDenominator(), 4);
    EXPECT_FALSE (tempo.changed.load());
    EXPECT_TRUE (tempo.isTimerRunning());
    EXPECT_EQ (tempo.getTimerInterval(), 250);
}

TEST (TempoHolder, ChangesAreReportedOnceOnTheNextTick)
{
    BPMAndTimeSignature tempo;
    RecordingListener listener;
    tempo.addListener (&listener);

    // Storing values equal to the defaults is not a change.
    tempo.update (120.0, 4, 4);
    EXPECT_FALSE (tempo.changed.load());

    tempo.update (140.0, 4, 4);
    EXPECT_TRUE (tempo.changed.load());
    // A repeated value and a second tick add nothing, so the listener hears 140 only once.
    tempo.update (140.0, 4, 4);
    tempo.timerCallback();
    tempo.timerCallback();

    tempo.update (140.0, 3, 4); // the numerator alone counts as a change
    tempo.timerCallback();

    const std::vector<RecordingListener::Call> expected { { 140.0, 4, 4 }, { 140.0, 3, 4 } };
    EXPECT_EQ (listener.calls, expected);
    EXPECT_FALSE (tempo.changed.load());
}

TEST (TempoHolder, BadHostValuesKeepTheLastGoodOnes)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        double bpm;
        int numerator, denominator;
        double expectedBpm;
        int expectedNumerator, expectedDenominator;
        bool changes;
    };

    // A bpm that is NaN, zero, negative or infinite is dropped, as is any metre part that is zero
    // or less. The two fields are judged on their own, so a good metre is taken even when the
    // tempo is bad, and the other way round.
    const Case cases[] = {
        { nan, 5, 8, 100.0, 5, 8, false },
        { 0.0, 5, 8, 100.0, 5, 8, false },
        { -60.0, 5, 8, 100.0, 5, 8, false },
        { inf, 5, 8, 100.0, 5, 8, false },
        { nan, 3, 4, 100.0, 3, 4, true },  // metre taken, tempo kept
        { 100.0, 3, 0, 100.0, 5, 8, false },
        { 100.0, 0, 4, 100.0, 5, 8, false },
        { 100.0, -3, 4, 100.0, 5, 8, false },
        { 90.0, 0, 8, 90.0, 5, 8, true },  // tempo taken, metre kept
    };

    for (const auto& c : cases)
    {
        BPMAndTimeSignature tempo;
        // Each case starts from 100 BPM in 5/8 with the flag cleared, so only the case's own
        // update can set it.
        tempo.update (100.0, 5, 8);
        tempo.changed = false;

        tempo.update (c.bpm, c.numerator, c.denominator);
        EXPECT_EQ (tempo.getBpm(), c.expectedBpm);
        EXPECT_EQ (tempo.getNumerator(), c.expectedNumerator);
        EXPECT_EQ (tempo.getDenominator(), c.expectedDenominator);
        EXPECT_EQ (tempo.changed.load(), c.changes) << c.bpm << " " << c.numerator << "/" << c.denominator;
    }
}

TEST (TempoHolder, ReadsTheHostPosition)
{
    BPMAndTimeSignature tempo;
    // A null play head is ignored.
    tempo.update (nullptr);
    EXPECT_FALSE (tempo.changed.load());

    FakePlayHead host;
    tempo.update (&host); // no position at all
    EXPECT_FALSE (tempo.changed.load());

    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (97.5);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    host.position = info;
    tempo.update (&host);
    EXPECT_EQ (tempo.getBpm(), 97.5);
    EXPECT_EQ (tempo.getNumerator(), 7);
    EXPECT_EQ (tempo.getDenominator(), 8);
    // exchange() clears the flag so the next step starts without a pending change.
    EXPECT_TRUE (tempo.changed.exchange (false));

    // Fields the host leaves out count as the defaults.
    host.position = juce::AudioPlayHead::PositionInfo {};
    // Moving from 97.5 BPM in 7/8 to the defaults counts as a change.
    tempo.update (&host);
    EXPECT_EQ (tempo.getBpm(), 120.0);
    EXPECT_EQ (tempo.getNumerator(), 4);
    EXPECT_EQ (tempo.getDenominator(), 4);
    EXPECT_TRUE (tempo.changed.load());
}

TEST (TempoHolder, AChangeDuringTheListenersIsReportedOnTheNextTick)
{
    BPMAndTimeSignature tempo;
    RecordingListener listener;
    tempo.addListener (&listener);
    // The update runs during the first notification, while the first tick is still reporting.
    listener.onCall = [&]
    {
        if (listener.calls.size() == 1)
            tempo.update (150.0, 4, 4); // the audio thread stores while the listeners run
    };

    tempo.update (140.0, 4, 4);
    tempo.timerCallback();
    // The change stored during that tick leaves the flag set, so it is reported on the next tick
    // instead of being lost.
    EXPECT_TRUE (tempo.changed.load());
    tempo.timerCallback();

    const std::vector<RecordingListener::Call> expected { { 140.0, 4, 4 }, { 150.0, 4, 4 } };
    EXPECT_EQ (listener.calls, expected);
}

TEST (TempoHolder, ListenersAreToldLastFirstAndMayRemoveThemselves)
{
    BPMAndTimeSignature tempo;
    std::vector<int> order;
    RecordingListener a, b, c;
    a.onCall = [&] { order.push_back (0); };
    b.onCall = [&] { order.push_back (1); };
    // Listener c removes itself in the middle of a notification.
    c.onCall = [&] { order.push_back (2); tempo.removeListener (&c); };

    tempo.addListener (&a);
    tempo.addListener (&b);
    tempo.addListener (&b); // not added twice
    tempo.addListener (&c);

    tempo.update (130.0, 4, 4);
    tempo.timerCallback();
    // Listeners are told in reverse order of adding, and b appears once even though it was added
    // twice.
    EXPECT_EQ (order, (std::vector<int> { 2, 1, 0 }));

    tempo.update (131.0, 4, 4);
    tempo.timerCallback();
    // On the second tick c is gone, so only b and a are told.
    EXPECT_EQ (order, (std::vector<int> { 2, 1, 0, 1, 0 }));
}

TEST (TempoHolder, ListeningTypesRerunTheirParametersCallbacks)
{
    BPMAndTimeSignature tempo;
    RateParameter listening (tempo, true);
    RateParameter deaf (tempo, false);

    tempo.update (60.0, 4, 4);
    tempo.timerCallback();

    // "1/4" at 60 BPM in 4/4 is 60 / (60 × 4 × 0.25) = 1 Hz.
    EXPECT_EQ (listening.rates, std::vector<float> { 1.0f }); // "1/4" at 60 BPM
    EXPECT_TRUE (deaf.rates.empty());
    // The deaf type reruns no callback, but reading its value still uses the current tempo.
    EXPECT_FLOAT_EQ (deaf.parameter.getRangedValue(), 1.0f); // still reads the current tempo
}

TEST (TempoHolder, TimerReportsAChangeOnItsOwn)
{
    BPMAndTimeSignature tempo;
    RateParameter rate (tempo, true);
    tempo.update (90.0, 4, 4);

    // No tick is called by hand here; the holder's own 250 ms timer has to deliver 90 BPM, which
    // gives 1.5 Hz for "1/4".
    ASSERT_TRUE (vtest::waitFor ("the tempo timer's report", [&rate] { return ! rate.rates.empty(); }));
    EXPECT_EQ (rate.rates, std::vector<float> { 1.5f });
}

TEST (TempoHolder, TwoThreadStressLosesNoChange)
{
    BPMAndTimeSignature tempo;
    RateParameter rate (tempo, true);
    std::atomic<bool> done { false };

    // The audio thread cycles through good and bad host values; the last one stored is good.
    std::thread audio ([&]
    {
        const double tempi[] = { 100.0, std::numeric_limits<double>::quiet_NaN(), 133.0, 0.0, 87.0 };
        for (int i = 0; i < 4000; ++i)
        {
            // Numerators cycle 3 to 6 and denominators alternate 4 (4<<0) and 8 (4<<1). Every
            // seventh update has a denominator of 0, and bpm cycles through NaN and 0, so some
            // updates carry bad values.
            tempo.update (tempi[i % 5], 3 + i % 4, i % 7 == 0 ? 0 : 4 << (i % 2));
            if (i % 64 == 0)
                std::this_thread::yield();
        }
        tempo.update (111.0, 4, 4);
        done = true;
    });

    auto allUsable = true;
    while (! done.load())
    {
        // The main thread plays the message thread, ticking and reading the rate at the same time
        // as the stores.
        tempo.timerCallback();
        const auto hz = rate.parameter.getRangedValue();
        allUsable = allUsable && std::isfinite (hz) && hz > 0.0f;
    }

    audio.join();
    EXPECT_TRUE (allUsable);
    // One last tick after join() delivers 111 BPM in 4/4, which gives 111/60 = 1.85 Hz for "1/4".
    tempo.timerCallback();

    ASSERT_FALSE (rate.rates.empty());
    EXPECT_FLOAT_EQ (rate.rates.back(), (float) (111.0 / 60.0));
    for (const auto hz : rate.rates)
        EXPECT_TRUE (std::isfinite (hz) && hz > 0.0f);
}
