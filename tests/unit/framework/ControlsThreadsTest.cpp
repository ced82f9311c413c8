// Control refreshes when parameter changes come from other threads. Also built into the
// thread-sanitizer suite.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "DrelComboBox.h"
#include "ImageToggleButton.h"
#include "Knob.h"

#include <atomic>
#include <thread>

using namespace morvane;
using vtest::ControlsState;

namespace
{
// Counts each parameterChanged call on one parameter, so the test can check that three writes from
// another thread end in a single control refresh.
struct RefreshCounter : DrelAudioParameter::Listener
{
    void parameterChanged (DrelAudioParameter&) override { ++refreshes; }
    void popupMenuResult (DrelAudioParameter&, int) override {}
    int refreshes = 0;
};
} // namespace

TEST (ControlsThreads, ChangesFromAnotherThreadRefreshOnceAndNeverEcho)
{
    ControlsState s;
    Knob knob;
    ImageToggleButton button;
    DrelComboBox box;
    // The ids run from 1 to 19, so the selected id shows which value the rate parameter reached.
    for (int id = 1; id <= 19; ++id)
        box.addItem (juce::String (id), id);

    auto& feedback = s.parameter ("dfee");
    auto& wet = s.parameter ("wetOn");
    auto& rate = s.parameter ("dspe");
    // With ids starting at one, the last write of 6/18 becomes 6 × 18 / 18 = 6, which selects id 7
    // (checked at the end).
    rate.comboIdsStartAtOne = true;
    s.state().bind ("dfee", &knob, true);
    s.state().bind ("wetOn", &button, true);
    s.state().bind ("dspe", &box, true);
    // Settling before the counters are added keeps the refreshes caused by binding out of the
    // counts.
    ASSERT_TRUE (s.settle());

    DrelAudioParameter* parameters[] = { &feedback, &wet, &rate };
    RefreshCounter counters[3];
    std::vector<std::unique_ptr<vtest::HostRecorder>> hosts;
    for (int i = 0; i < 3; ++i)
    {
        parameters[i]->listeners.add (&counters[i]);
        // Each recorder captures what the parameter reports to the host; it must stay empty, or a
        // control refresh would have echoed the value back.
        hosts.push_back (std::make_unique<vtest::HostRecorder> (*parameters[i]));
    }

    // Three writes go to each parameter, and only the last one should reach the controls.
    std::thread automation ([&]
    {
        for (const float v : { 0.2f, 0.7f, 0.4f })
            feedback.setValue (v);
        for (const float v : { 1.0f, 0.0f, 1.0f })
            wet.setValue (v);
        for (const float v : { 3.0f, 9.0f, 6.0f })
            rate.setValue (v / 18.0f);
    });
    // Joining first ensures that every write has happened before the refresh marks are checked.
    automation.join();

    // The writes only mark the controls; the mark stays raised until the message thread refreshes
    // them.
    for (auto* p : parameters)
        EXPECT_TRUE (p->isControlRefreshMarked());

    ASSERT_TRUE (s.waitForRefreshes());
    ASSERT_TRUE (s.settle());

    for (int i = 0; i < 3; ++i)
    {
        // Three writes must collapse into one refresh.
        EXPECT_EQ (counters[i].refreshes, 1) << parameters[i]->identifier;
        EXPECT_FALSE (parameters[i]->isControlRefreshMarked());
        EXPECT_TRUE (hosts[(size_t) i]->take().empty()) << parameters[i]->identifier;
        // The counters are destroyed before the state, in reverse order of declaration, so they
        // are taken out of the lists first.
        parameters[i]->listeners.removeFirstMatchingValue (&counters[i]);
    }

    // These are the last values written: 0.4, then 1 (on), then 6/18, which gives id 7.
    EXPECT_FLOAT_EQ ((float) knob.getValue(), 0.4f);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (box.getSelectedId(), 7);
}

TEST (ControlsThreads, HostThreadsReadTheDisabledTextWhileTheEditorChangesIt)
{
    ControlsState s;
    juce::Component panel;
    Knob knob;
    panel.addAndMakeVisible (knob);
    auto& rate = s.parameter ("dspe");
    s.state().bind ("dspe", &knob, true);

    std::atomic<bool> running { true };
    std::atomic<int> disabledTexts { 0 };
    std::thread host ([&]
    {
        while (running.load())
        {
            if (rate.getText (rate.getValue(), 1024) == "Disabled")
                ++disabledTexts;
            // Each pass switches the value between 6/18 and 12/18, so every pass is a change and
            // refreshes keep being marked.
            rate.setValue (rate.getValue() > 0.5f ? 6.0f / 18.0f : 12.0f / 18.0f);
        }
    });

    // While the panel is disabled the refresh timer raises the flag, and the host reads it.
    for (int round = 0; round < 6; ++round)
    {
        // Even rounds enable the panel and odd rounds disable it; round 5 is last, so the panel
        // ends up disabled.
        const bool enabled = round % 2 == 0;
        panel.setEnabled (enabled);
        // The count is taken before waiting, so only a read made after this change counts.
        const auto seen = disabledTexts.load();

        const auto waited = enabled ? s.settle()
                                    : vtest::waitFor ("a host thread to read \"Disabled\"", [&] { return disabledTexts.load() > seen; });
        EXPECT_TRUE (waited);
        // After one timeout the later rounds would only wait again.
        if (! waited)
            break;
    }

    // The host thread stops first, so the value no longer changes while the final text is checked.
    running = false;
    host.join();
    ASSERT_TRUE (s.settle());

    EXPECT_EQ (rate.getText (rate.getValue(), 1024), "Disabled");
    panel.setEnabled (true);
    ASSERT_TRUE (s.settle());
    // Once enabled, the text is the ranged value with two decimals.
    EXPECT_EQ (rate.getText (rate.getValue(), 1024), juce::String (rate.getRangedValue(), 2));
    EXPECT_NEAR (knob.getValue(), (double) rate.getRangedValue(), 1.0e-4);
}
