/*
 * Checks the registry side of the plugin state. It covers the defaults a new processor's state
 * starts with, exact parameter lookup with its inert fallback, value bindings, the listener and
 * string parameter lists, the host answers of the processor base, and teardown from a host thread.
 * Each test builds a StateTestProcessor inside a ScopedDataHome, so the state finds its folders
 * under a temporary home. The last test destroys the processor from a second thread while a probe
 * meter holds the message thread inside its timer callback. It then reads what happened from flags
 * that outlive the meter.
 */
#include <gtest/gtest.h>

#include "LevelMeter.h"
#include "SarrowDefaultLookAndFeel.h"
#include "StateTestProcessor.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <atomic>
#include <thread>

using vtest::StateTestProcessor;

TEST (StateRegistry, NewStateHoldsItsDefaults)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    auto& s = p.pluginState;

    EXPECT_EQ (s.presetName, "Init");
    EXPECT_EQ (s.bankName, "Arps");
    EXPECT_EQ (s.presetExtension, "sarrow");
    EXPECT_EQ (s.currentPresetIndex, 0);
    EXPECT_EQ (s.currentPresetFile, juce::File());
    EXPECT_EQ (s.presetVersion, 0);
    EXPECT_TRUE (s.useExpansionsFolder);
    EXPECT_FLOAT_EQ (s.uiScale, 1.0f);
    // The scale is kept in two places: uiScale, and a double entry in properties. Both start at
    // 1.0.
    ASSERT_TRUE (s.properties.contains (morvane::UI_SCALE_RATIO));
    EXPECT_TRUE (s.properties[morvane::UI_SCALE_RATIO].isDouble());
    EXPECT_DOUBLE_EQ ((double) s.properties[morvane::UI_SCALE_RATIO], 1.0);
    EXPECT_EQ (s.sequencerSteps.version, 2);
    EXPECT_EQ (s.sequencerSteps.numSteps, 16);
    EXPECT_EQ (s.sequencerSteps.name, "---");
    EXPECT_EQ (s.processor, &p);
    ASSERT_NE (s.lookAndFeel, nullptr);
    EXPECT_EQ (s.lookAndFeel->pluginState, &s);
    EXPECT_TRUE (s.bpmAndTimeSignature.isTimerRunning());
    EXPECT_EQ (s.bpmAndTimeSignature.getTimerInterval(), 250);
    // A new state already holds one listener of its own, which is why the listener test below
    // starts counting from one.
    EXPECT_EQ (s.listeners.size(), 1);
    EXPECT_EQ (p.UIWidth, 0);
    EXPECT_EQ (p.UIHeight, 0);

    // The maker folder lives under the user's data home; the data folder starts there too.
    EXPECT_EQ (s.makerFolder, home.folder.getChildFile ("Morvane Audio"));
    EXPECT_EQ (s.dataFolder, s.makerFolder);
}

TEST (StateRegistry, LookupIsExactAndFallsBackToTheInertDummy)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();
    // This registers a second parameter under an identifier already taken; lookup below must still
    // return the first one, named "Rate".
    auto* second = new morvane::DrelAudioParameter ("dspe", "Rate again", 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    p.pluginState.addAudioParameter (second);

    auto& s = p.pluginState;
    EXPECT_EQ (s.getParameter ("dspe")->name, "Rate");
    // Lookup is case-sensitive, so "DSPE" misses. Any miss returns the shared dummy instead of
    // null, and the dummy is never in the registered list, so the host never sees it.
    EXPECT_EQ (s.getParameter ("DSPE"), s.dummyParameter.get());
    EXPECT_EQ (s.getParameter ("nothing"), s.dummyParameter.get());
    EXPECT_EQ (s.dummyParameter->identifier, "dummy");
    EXPECT_EQ (s.dummyParameter->name, "dum");
    EXPECT_FALSE (s.parameters.contains (s.dummyParameter.get()));

    // Registration hands each parameter to the host processor in the same order.
    ASSERT_EQ (p.getParameters().size(), s.parameters.size());

    // Registration order matches the host's list, each parameter's own index matches its position,
    // and the state listens to each one.
    for (int i = 0; i < s.parameters.size(); ++i)
    {
        EXPECT_EQ (p.getParameters()[i], s.parameters[i]);
        EXPECT_EQ (s.parameters[i]->getParameterIndex(), i);
        EXPECT_TRUE (s.parameters[i]->listeners.contains (&s));
    }
}

TEST (StateRegistry, BindToFunctionRunsNowOrOnTheNextChange)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();
    std::vector<float> now, later, dummy;

    // With true, the callback runs at once with the current value; with false, it waits for the
    // next change. An unknown identifier binds to the dummy, which runs the callback with 0 and
    // keeps it in its valueCallbacks.
    p.pluginState.bindToFunction ("dmix", [&] (float v) { now.push_back (v); }, true);
    p.pluginState.bindToFunction ("dmix", [&] (float v) { later.push_back (v); }, false);
    p.pluginState.bindToFunction ("missing", [&] (float v) { dummy.push_back (v); }, true);

    ASSERT_EQ (now.size(), 1u);
    EXPECT_FLOAT_EQ (now[0], 0.0f);   // "Level" at its default of 0 dB
    EXPECT_TRUE (later.empty());
    ASSERT_EQ (dummy.size(), 1u);
    EXPECT_FLOAT_EQ (dummy[0], 0.0f);
    EXPECT_EQ (p.pluginState.dummyParameter->valueCallbacks.size(), 1);

    // Normalised 0.5 on "Level" (-24..0 dB) is -24 + 0.5 × 24 = -12 dB. This is the first call for
    // the deferred binding and the second for the immediate one.
    p.parameter ("dmix").setValue (0.5f);
    EXPECT_EQ (now.size(), 2u);
    ASSERT_EQ (later.size(), 1u);
    EXPECT_FLOAT_EQ (later[0], -12.0f);
}

TEST (StateRegistry, ListenersAndStringParametersKeepTheirEntries)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    auto& s = p.pluginState;
    vtest::LoggingStateListener a (p.log, "a");
    vtest::LoggingStateListener b (p.log, "b");

    s.addListener (&a);
    // The state's own listener plus a and b gives 3, so the second add of a is dropped. Removing b
    // twice leaves 2, so removing an absent listener changes nothing.
    s.addListener (&a);
    s.addListener (&b);
    EXPECT_EQ (s.listeners.size(), 3);
    s.removeListener (&b);
    s.removeListener (&b);
    EXPECT_EQ (s.listeners.size(), 2);
    s.removeListener (&a);

    // String parameters are not deduplicated: both "UIWidth" entries stay, and the second keeps
    // its own default "1000".
    s.addStringParameter ("UIWidth", "800");
    s.addStringParameter ("UIWidth", "1000");
    ASSERT_EQ (s.stringParameters.size(), 2);
    EXPECT_EQ (s.stringParameters[1]->defaultValue, "1000");
    EXPECT_EQ (s.stringParameters[1]->identifier.toString(), "UIWidth");
}

TEST (StateRegistry, HostAnswersOfTheBase)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.pluginState.presetName = "Dub";

    EXPECT_EQ (p.getName(), "Morvane Vantrel");
    // The program name is the preset name whatever index is asked. The base reports one program
    // and stays at 0 after setCurrentProgram.
    EXPECT_EQ (p.getProgramName (5), "Dub");
    EXPECT_EQ (p.getNumPrograms(), 1);
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Channel names are one-based: input 0 is "1" and output 1 is "2".
    EXPECT_EQ (p.getInputChannelName (0), "1");
    EXPECT_EQ (p.getOutputChannelName (1), "2");
    EXPECT_TRUE (p.isInputChannelStereoPair (0));
    EXPECT_FALSE (p.silenceInProducesSilenceOut());
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_TRUE (p.hasEditor());
}

namespace
{
// A meter that can hold the message thread inside its timer callback, and tells what happened
// to its timer meanwhile and by the time it goes. The flags outlive it.
struct ProbeMeter : morvane::LevelMeter
{
    // The flags are atomic because the message thread writes them inside the callback while the
    // test and host threads read them. A hostThread of 0 means the host has not published its id
    // yet.
    struct Record
    {
        std::atomic<bool> holdNextCallback { false };
        std::atomic<bool> inCallback { false };
        std::atomic<pid_t> hostThread { 0 };
        std::atomic<bool> stoppedDuringCallback { false };
        std::atomic<bool> hostSeenWaiting { false };
        std::atomic<bool> destroyed { false };
        std::atomic<bool> runningWhenDestroyed { false };
    };

    explicit ProbeMeter (Record& r) : LevelMeter ("Input"), record (r) {}

    // The test expects the timer to be stopped before the meter is destroyed, so
    // runningWhenDestroyed must stay false.
    ~ProbeMeter() override
    {
        record.runningWhenDestroyed = isTimerRunning();
        record.destroyed = true;
    }

    // Held until the destroying host thread is seen asleep (waiting for this thread), or until
    // the timer is stopped under this callback's feet.
    void timerCallback() override
    {
        LevelMeter::timerCallback();

        // exchange(false) arms only the first callback after the test sets the flag; every later
        // tick just runs the base meter.
        if (! record.holdNextCallback.exchange (false))
            return;

        record.inCallback = true;
        // The hold ends at the shared wait deadline, so a teardown that never waits cannot keep
        // the message thread here indefinitely.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + vtest::waitDeadlineSeconds * 1000.0;

        while (juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            // If another thread stops the timer while this callback runs, the hold ends and the
            // case is recorded as a failure.
            if (! isTimerRunning())
            {
                record.stoppedDuringCallback = true;
                return;
            }

            // The host thread asleep on a futex is taken as it waiting for this thread; only then
            // is the hold released.
            if (const auto host = record.hostThread.load(); host != 0 && vtest::isWaitingOnFutex (host))
            {
                record.hostSeenWaiting = true;
                break;
            }

            juce::Thread::sleep (1);
        }

        record.inCallback = false;
    }

    // This refers to a Record owned by the test body, so the results stay readable after the
    // processor deletes the meter.
    Record& record;
};
} // namespace

TEST (StateRegistry, DestructionFromAHostThreadStopsTheMessageThreadTimers)
{
    vtest::ScopedDataHome home;
    auto p = std::make_unique<StateTestProcessor>();
    p->addProductLikeParameters();
    ProbeMeter::Record meter;
    // The state's meter list owns the probe, so destroying the processor deletes it.
    p->pluginState.levelMeters.add (new ProbeMeter (meter));
    p->parameter ("dspe").setValue (0.3f);   // leaves a control refresh pending

    // The host destroys the processor while the message thread is inside the meter's timer
    // callback: it must wait for the message thread instead of stopping the timer meanwhile.
    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        // Past the deadline it goes on, and the test fails: the host was never seen waiting.
        (void) vtest::waitWithoutTheLoop ([&meter] { return meter.inCallback.load(); });

        meter.hostThread = vtest::threadId();
        p.reset();
        done = true;
    });

    // Armed after the host thread has started, so the next meter tick on the message thread is the
    // one held.
    meter.holdNextCallback = true;
    // This fails if destruction does not return within the wait deadline.
    EXPECT_TRUE (vtest::waitFor ("the host thread's destruction", [&done] { return done.load(); }));
    host.join();

    EXPECT_TRUE (meter.destroyed.load());
    EXPECT_FALSE (meter.stoppedDuringCallback.load()) << "the timer was stopped while its callback ran";
    EXPECT_TRUE (meter.hostSeenWaiting.load()) << "the host thread was never seen waiting for the message thread";
    EXPECT_FALSE (meter.runningWhenDestroyed.load()) << "the timer was left to stop as its meter went";
    // Messages posted before or during teardown, including the refresh left by setting dspe, must
    // still drain.
    EXPECT_TRUE (vtest::waitForPostedMessages());
}
