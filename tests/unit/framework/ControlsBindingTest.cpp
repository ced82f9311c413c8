/*
 * Checks how binding a parameter to a knob, combo box or toggle button sets up the control, and
 * what the host hears afterwards. Each test builds a ControlsState, binds controls with
 * state().bind, and watches the host side through HostRecorder. Its take() returns the recorded
 * "begin", "value …" and "end" events and is read after settle() succeeds. Controls are unbound or
 * deleted before they leave scope. The last test also checks deleting them without unBind.
 */
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "DrelComboBox.h"
#include "ImageToggleButton.h"
#include "Knob.h"

#include <functional>

using namespace morvane;
using vtest::ControlsState;

namespace
{
// A combo box with the items "0" .. "19" under the ids 1 .. 20.
void addNumberedItems (juce::ComboBox& box)
{
    // Ids start at 1 because JUCE combo boxes reserve id 0 for no selection; each item's text is
    // its id minus one.
    for (int id = 1; id <= 20; ++id)
        box.addItem (juce::String (id - 1), id);
}
} // namespace

TEST (ControlsBinding, KnobTakesRangeSkewNameAndValueAndTheHostHearsNothing)
{
    ControlsState s;
    auto& lowCut = s.add (new FrequencyParameter ("dLcut", "Low cut", 20.0f, 20.0f, 2000.0f));
    auto& release = s.add (new SecondsParameter ("sRel", "Release", 0.01f, 0.001f, 0.5f, 0.0f, 0.5f));
    lowCut.setValue (0.3f);

    struct Case
    {
        const char* identifier;
        const char* expectedName;
        double start, end, interval, skew, value;
    };

    // Expected set-up per parameter: a 0..18 stepped rate, a frequency shown in normalised units,
    // a skewed seconds range, and an unknown name that falls back to a control named "dum".
    const Case cases[] = {
        { "dspe", "Rate", 0.0, 18.0, 1.0, 1.0, 12.0 },
        // A frequency slider works in normalised units.
        { "dLcut", "Low cut", 0.0, 1.0, 0.0, 1.0, 0.3 },
        { "sRel", "Release", 0.001, 0.5, 0.0, 0.5, release.range.convertFrom0to1 (release.getValue()) },
        { "nope", "dum", 0.0, 1.0, 0.0, 1.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.identifier);
        auto& p = *s.state().getParameter (c.identifier);
        vtest::HostRecorder host (p);
        Knob knob;
        s.state().bind (c.identifier, &knob, true);

        EXPECT_FLOAT_EQ ((float) knob.getMinimum(), (float) c.start);
        EXPECT_FLOAT_EQ ((float) knob.getMaximum(), (float) c.end);
        EXPECT_FLOAT_EQ ((float) knob.getInterval(), (float) c.interval);
        EXPECT_NEAR (knob.getSkewFactor(), c.skew, 1.0e-6);
        EXPECT_FALSE (knob.isSymmetricSkew());
        EXPECT_NEAR (knob.getValue(), c.value, 1.0e-6);
        EXPECT_EQ (knob.getName(), c.expectedName);
        EXPECT_EQ (knob.getComponentID(), c.expectedName);
        // The parameter keeps a reference to the bound control.
        EXPECT_EQ (p.boundSlider.getComponent(), &knob);

        ASSERT_TRUE (s.settle());
        // Neither binding nor anything after it sends an event to the host.
        EXPECT_TRUE (host.take().empty());
        // Unbinding before the next case leaves each parameter with at most one control.
        p.unBind();
    }

    // A knob bound to a name no parameter has turns only the fallback.
    std::vector<float> before;
    // Snapshot of every real parameter, used to show that the stray knob moves none of them.
    for (auto* p : s.state().parameters)
        before.push_back (p->getValue());

    Knob stray;
    s.state().bind ("nope", &stray, true);
    // sendNotificationSync runs the slider listener at once, so the value is checked without
    // waiting.
    stray.setValue (0.7, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (s.state().dummyParameter->getValue(), 0.7f);
    for (int i = 0; i < s.state().parameters.size(); ++i)
        EXPECT_EQ (s.state().parameters[i]->getValue(), before[(size_t) i]);
}

TEST (ControlsBinding, ComboIdsCountFromOneAndHalvesGoToTheEvenNeighbour)
{
    struct Case
    {
        bool fromOne;
        float index;
        int expectedId;
    };

    // Worked: with ids from one, index 12 selects id 13, while 12.5 and 13.5 go to the even
    // indices 12 and 14, giving ids 13 and 15. Without it, 12 selects id 12, and 11.5 rounds to
    // 12.
    const Case cases[] = {
        { true, 12.0f, 13 }, { true, 12.5f, 13 }, { true, 13.5f, 15 }, { true, 0.0f, 1 },
        { false, 12.0f, 12 }, { false, 11.5f, 12 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.index) + (c.fromOne ? " from one" : ""));
        ControlsState s;
        auto& rate = s.parameter ("dspe");
        rate.comboIdsStartAtOne = c.fromOne;
        // The rate spans 18 steps, so index 12 is stored as 12/18.
        rate.setValue (c.index / 18.0f);

        int runs = 0;
        rate.valueCallbacks.add ([&runs] (float) { ++runs; });
        vtest::HostRecorder host (rate);
        DrelComboBox box;
        addNumberedItems (box);
        s.state().bind ("dspe", &box, true);

        EXPECT_EQ (box.getSelectedId(), c.expectedId);
        // currentIndex is one less than the selected id.
        EXPECT_EQ (box.currentIndex, c.expectedId - 1); // the box's own listener heard the selection
        ASSERT_TRUE (s.settle());
        // Opening the editor tells the host nothing and runs no callback.
        EXPECT_TRUE (host.take().empty());
        EXPECT_EQ (runs, 0);
        rate.unBind();
    }

    // Choosing an item: one gesture around one value; choosing the item shown: nothing. The first
    // choice comes at once after binding, with a change made before it (a preset loaded while the
    // editor was closed) still waiting for its refresh.
    ControlsState s;
    auto& rate = s.parameter ("dspe");
    rate.comboIdsStartAtOne = true;
    // Index 6 is set before binding; its refresh has not yet run when the first choice comes.
    rate.setValue (6.0f / 18.0f);
    DrelComboBox box;
    addNumberedItems (box);
    s.state().bind ("dspe", &box, true);
    // Recording starts after binding, so only the choices below are captured.
    vtest::HostRecorder host (rate);

    // Id 1 is index 0, giving value 0; id 19 is index 18, giving 18/18 = 1.
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (rate.getValue(), 0.0f);
    box.setSelectedId (19, juce::sendNotificationSync);
    EXPECT_EQ (rate.getValue(), 1.0f);
    // Reporting the item already shown adds nothing: the expected list holds exactly two gestures.
    rate.comboBoxChanged (&box);
    EXPECT_EQ (host.take(), (std::vector<std::string> { "begin", "value 0.0000", "end", "begin", "value 1.0000", "end" }));
}

TEST (ControlsBinding, DragsPairTheirGesturesWhateverArrivesMeanwhile)
{
    using Action = std::function<void (DrelAudioParameter&, std::unique_ptr<Knob>&)>;
    const Action nothing = [] (DrelAudioParameter&, std::unique_ptr<Knob>&) {};
    // Stands for host automation arriving on the parameter.
    const Action automate = [] (DrelAudioParameter& p, std::unique_ptr<Knob>&) { p.setValue (0.9f); };
    // Closing the editor unbinds and deletes the knob in the middle of the gesture.
    const Action closeEditor = [] (DrelAudioParameter& p, std::unique_ptr<Knob>& knob)
    {
        p.unBind();
        knob.reset();
    };

    // Each scenario acts before a three-step drag or after its first step.
    struct Case
    {
        const char* what;
        Action beforeDrag, afterFirstStep;
        int expectedHostValues, expectedSetValues;
    };

    // The counts are host value events and value callbacks, out of three drag steps.
    const Case cases[] = {
        { "plain drag", nothing, nothing, 3, 3 },
        // The step that meets the host's change is not written back; the gesture stays paired.
        { "automation during the drag", nothing, automate, 2, 3 },
        { "automation just before the drag", automate, nothing, 2, 3 },
        { "editor closed during the drag", nothing, closeEditor, 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ControlsState s;
        auto& level = s.parameter ("dmix");
        level.setValue (0.5f);
        auto knob = std::make_unique<Knob>();
        knob->setSize (60, 60);
        s.state().bind ("dmix", knob.get(), true);
        vtest::HostRecorder host (level);
        int setValues = 0;
        level.valueCallbacks.add ([&setValues] (float) { ++setValues; });

        // y = 30 is the knob's centre and starts the drag. 35, 40 and 45 are the three steps, and
        // the release sends mouseUp with no buttons and does not move.
        auto drag = [&knob] (float y, bool release)
        {
            const auto mods = release ? juce::ModifierKeys() : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
            const auto e = vtest::mouseEvent (*knob, { 30, y }, mods, 1, { 30, 30 });
            if (release)
                knob->mouseUp (e);
            else if (y == 30.0f)
                knob->mouseDown (e);
            else
                knob->mouseDrag (e);
        };

        c.beforeDrag (level, knob);
        drag (30.0f, false);
        drag (35.0f, false);
        c.afterFirstStep (level, knob);

        // After the editor closes, there is no knob left to drag or release.
        if (knob != nullptr)
        {
            drag (40.0f, false);
            drag (45.0f, false);
            drag (45.0f, true);
        }

        const auto events = host.take();
        ASSERT_FALSE (events.empty());
        EXPECT_EQ (events.front(), "begin");
        EXPECT_EQ (events.back(), "end");
        // Whatever happens, exactly one begin opens the recording and one end closes it.
        EXPECT_EQ (std::count (events.begin(), events.end(), "begin"), 1);
        EXPECT_EQ (std::count (events.begin(), events.end(), "end"), 1);
        // Removing begin and end leaves the count of value events.
        EXPECT_EQ ((int) events.size() - 2, c.expectedHostValues);
        EXPECT_EQ (setValues, c.expectedSetValues);
    }
}

TEST (ControlsBinding, ButtonClickSendsItsValueWithoutAGesture)
{
    ControlsState s;
    auto& wet = s.parameter ("wetOn");
    wet.setValue (1.0f);
    vtest::HostRecorder host (wet);

    ImageToggleButton button;
    button.setSize (20, 10);
    button.setVisible (true);
    // Clicking toggles, so one click flips the button from its bound on state to off.
    button.setClickingTogglesState (true);
    s.state().bind ("wetOn", &button, true);
    EXPECT_TRUE (button.getToggleState());
    // The button takes its name "Wet" from the parameter.
    EXPECT_EQ (button.getName(), "Wet");

    // A click at once after binding, before any refresh, turns it off; binding itself told the
    // host nothing, then or later.
    button.mouseDown (vtest::mouseEvent (button, { 5, 5 }));
    button.mouseUp (vtest::mouseEvent (button, { 5, 5 }, {}));
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (wet.getValue(), 0.0f);
    ASSERT_TRUE (s.settle());
    // A button click reports its value alone, without a begin and end around it.
    EXPECT_EQ (host.take(), std::vector<std::string> { "value 0.0000" });

    // The host's change reaches the button through the refresh timer without coming back.
    wet.setValue (1.0f);
    ASSERT_TRUE (vtest::waitFor ("the button to show the host's change", [&button] { return button.getToggleState(); }));
    ASSERT_TRUE (s.settle());
    // The refresh moves the button but does not send the value back to the host.
    EXPECT_TRUE (host.take().empty());
}

TEST (ControlsBinding, AfterUnBindNothingTouchesTheControls)
{
    ControlsState s;
    auto knob = std::make_unique<Knob>();
    auto button = std::make_unique<ImageToggleButton>();
    auto box = std::make_unique<DrelComboBox>();
    addNumberedItems (*box);
    s.state().bind ("dmix", knob.get(), true);
    s.state().bind ("bypass", button.get(), true);
    s.state().bind ("dspe", box.get(), true);
    // Binding starts the refresh of controls.
    EXPECT_TRUE (s.state().isRefreshingControls());

    for (auto* id : { "dmix", "bypass", "dspe" })
        s.parameter (id).unBind();

    const auto knobValue = knob->getValue();
    const auto boxId = box->getSelectedId();
    // These changes come after unBind, so no control may follow them.
    s.parameter ("dmix").setValue (0.1f);
    s.parameter ("bypass").setValue (1.0f);
    s.parameter ("dspe").setValue (0.0f);

    // The timer's next round collects these changes and, with nothing bound, stops itself.
    const auto refreshStopped = [&s] { return ! s.state().isRefreshingControls(); };
    ASSERT_TRUE (vtest::waitFor ("the refresh timer to stop once nothing is bound", refreshStopped));
    EXPECT_EQ (knob->getValue(), knobValue);
    // The button stays off even though bypass was set to 1.
    EXPECT_FALSE (button->getToggleState());
    EXPECT_EQ (box->getSelectedId(), boxId);

    knob.reset();
    button.reset();
    box.reset();
    // A change after the controls are deleted must still settle, with nothing bound.
    s.parameter ("dmix").setValue (0.2f);
    ASSERT_TRUE (s.settle());

    // Controls deleted without unBind are forgotten, not touched, and the refresh stops.
    auto orphan = std::make_unique<Knob>();
    s.state().bind ("dfee", orphan.get(), true);
    EXPECT_TRUE (s.state().isRefreshingControls());
    // Deleted while still bound.
    orphan.reset();
    s.parameter ("dfee").setValue (0.4f);
    ASSERT_TRUE (vtest::waitFor ("the refresh timer to stop once its only control has gone", refreshStopped));
    // The parameter's reference to the deleted knob now reads null.
    EXPECT_EQ (s.parameter ("dfee").boundSlider.getComponent(), nullptr);
}
