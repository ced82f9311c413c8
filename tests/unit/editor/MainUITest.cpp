/*
 * Checks the main panel end to end: which children it creates and where they sit, the order in
 * which bindToState names each control, and the input meter's threshold marker following the
 * threshold parameter. It also covers how each button behaves on a click, where the logo's link
 * goes, and how the background is painted at several scales. Some tests use a bare MainUI, and
 * others use BoundPanel, which pairs a processor instance with a panel bound to its state as the
 * editor does. A click arrives as a posted message, so each click is followed by a wait for the
 * message queue. A host change shows only once controlsCaughtUp reports that the control refresh
 * has run.
 */
#include <gtest/gtest.h>

#include "../framework/ControlsTestSupport.h"
#include "PanelTestSupport.h"

#include "TamselLookAndFeel.h"
#include "artwork/EmbeddedPictures.h"

#include <map>
#include <thread>
#include <vector>

namespace
{
// Adds two shortcuts to the shared BoundPanel: reaching a parameter by id through the owned
// instance, and getting the expected marker position for the owned panel.
struct BoundPanel : etest::BoundPanel
{
    morvane::DrelAudioParameter& param (const juce::String& id) { return instance.param (id); }

    // Takes the expected marker position from the meter's own decibel mapping, so a test can
    // compare it with the live markerY without a hard-coded pixel.
    float markerFor (float decibels) const { return etest::markerFor (*panel, decibels); }
};

// Every child with its member name, in the order the panel must hold them.
std::vector<std::pair<const char*, juce::Component*>> childrenOf (MainUI& p)
{
    // This order is the expected child order. ChildrenInCreationOrderAtTheirBounds compares it
    // index by index with getChildComponent, so adding or reordering a child in MainUI needs this
    // list changed to match. BindOrder also uses it to turn a component back into its member name.
    return { { "leftTimeBox", p.leftTimeBox.get() },         { "rightTimeBox", p.rightTimeBox.get() },
             { "wetButton", p.wetButton.get() },             { "inputMeter", p.inputMeter.get() },
             { "outputMeter", p.outputMeter.get() },         { "prevPresetButton", p.prevPresetButton.get() },
             { "nextPresetButton", p.nextPresetButton.get() }, { "presetNameButton", p.presetNameButton.get() },
             { "saveButton", p.saveButton.get() },           { "initButton", p.initButton.get() },
             { "bypassButton", p.bypassButton.get() },       { "thresholdFader", p.thresholdFader.get() },
             { "releaseFader", p.releaseFader.get() },       { "rateKnob", p.rateKnob.get() },
             { "feedbackKnob", p.feedbackKnob.get() },       { "lowCutKnob", p.lowCutKnob.get() },
             { "highCutKnob", p.highCutKnob.get() },         { "detuneKnob", p.detuneKnob.get() },
             { "dampingKnob", p.dampingKnob.get() },         { "leftFeedbackKnob", p.leftFeedbackKnob.get() },
             { "rightFeedbackKnob", p.rightFeedbackKnob.get() }, { "distortionKnob", p.distortionKnob.get() },
             { "reverbKnob", p.reverbKnob.get() },           { "levelKnob", p.levelKnob.get() },
             { "logoLink", p.logoLink.get() } };
}

// Hears the name every bind gives its control, in the order the binds come.
struct BindOrder : juce::ComponentListener
{
    // Registers on every child before bindToState runs, so each name set during binding is
    // recorded at the moment it is set.
    explicit BindOrder (MainUI& p) : children (childrenOf (p))
    {
        for (auto& child : children)
            child.second->addComponentListener (this);
    }

    // Skips null entries when unregistering. In the test the BindOrder is declared after the
    // panel, so it is destroyed first and removes itself while the children still exist.
    ~BindOrder() override
    {
        for (auto& child : children)
            if (child.second != nullptr)
                child.second->removeComponentListener (this);
    }

    // Finds the member name by a linear search and appends "member=newName", for example
    // "rateKnob=Rate". The resulting vector is a trace of the renames in call order.
    void componentNameChanged (juce::Component& c) override
    {
        for (auto& child : children)
            if (child.second == &c)
                order.push_back (child.first + std::string ("=") + c.getName().toStdString());
    }

    // Member name and pointer pairs taken at construction; the pointers are valid only while the
    // panel lives.
    std::vector<std::pair<const char*, juce::Component*>> children;
    std::vector<std::string> order;
};
} // namespace

// Builds an unbound panel and checks its fixed 1600 by 665 size. It checks that its children are
// exactly the childrenOf list in that order, each visible and at its design rectangle, plus a few
// per-control flags.
TEST (MainUI, ChildrenInCreationOrderAtTheirBounds)
{
    MainUI panel;
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 1600, 665));

    // Design-pixel rectangles keyed by member name. bounds.at throws for a missing key, so every
    // child in childrenOf needs an entry here.
    const std::map<std::string, juce::Rectangle<int>> bounds {
        { "leftTimeBox", { 368, 112, 56, 24 } },       { "rightTimeBox", { 449, 112, 56, 24 } },
        { "wetButton", { 1282, 220, 70, 46 } },        { "inputMeter", { 24, 176, 88, 314 } },
        { "outputMeter", { 1440, 176, 88, 314 } },     { "prevPresetButton", { 104, 596, 56, 54 } },
        { "nextPresetButton", { 556, 596, 56, 54 } },  { "presetNameButton", { 174, 602, 368, 40 } },
        { "saveButton", { 670, 596, 130, 54 } },       { "initButton", { 806, 596, 130, 54 } },
        { "bypassButton", { 1248, 596, 130, 54 } },    { "thresholdFader", { 156, 174, 20, 321 } },
        { "releaseFader", { 233, 174, 20, 321 } },     { "rateKnob", { 382, 190, 109, 109 } },
        { "feedbackKnob", { 602, 190, 109, 109 } },    { "lowCutKnob", { 382, 387, 109, 109 } },
        { "highCutKnob", { 602, 387, 109, 109 } },     { "detuneKnob", { 822, 190, 109, 109 } },
        { "dampingKnob", { 822, 387, 109, 109 } },     { "leftFeedbackKnob", { 594, 104, 44, 44 } },
        { "rightFeedbackKnob", { 675, 104, 44, 44 } }, { "distortionKnob", { 1043, 190, 109, 109 } },
        { "reverbKnob", { 1043, 387, 109, 109 } },     { "levelKnob", { 1263, 387, 109, 109 } },
        { "logoLink", { 1400, 600, 176, 40 } },
    };

    const auto children = childrenOf (panel);
    // ASSERT rather than EXPECT: the loop below reads children by position, so a count mismatch
    // would make every comparison after it meaningless.
    ASSERT_EQ (panel.getNumChildComponents(), (int) children.size());

    for (int i = 0; i < (int) children.size(); ++i)
    {
        // Labels any failure inside this iteration with the member name, since the three checks
        // below share one message otherwise.
        SCOPED_TRACE (children[(size_t) i].first);
        EXPECT_EQ (panel.getChildComponent (i), children[(size_t) i].second);
        EXPECT_TRUE (children[(size_t) i].second->isVisible());
        EXPECT_EQ (children[(size_t) i].second->getBounds(), bounds.at (children[(size_t) i].first));
    }

    // The preset buttons are momentary, the two parameter buttons toggle.
    for (auto* b : { panel.presetNameButton.get(), panel.prevPresetButton.get(), panel.nextPresetButton.get(),
                     panel.saveButton.get(), panel.initButton.get() })
        EXPECT_FALSE (b->getClickingTogglesState()) << b->getName();
    // Only these two buttons keep their state after a click; the five buttons checked above stay
    // momentary.
    EXPECT_TRUE (panel.wetButton->getClickingTogglesState());
    EXPECT_TRUE (panel.bypassButton->getClickingTogglesState());

    // The preset name button carries a property that the look-and-feel reads to skip its outline.
    // The var here must convert to true.
    EXPECT_TRUE ((bool) panel.presetNameButton->getProperties()[morvane::hideOutlineProperty]);
    EXPECT_FALSE (panel.leftTimeBox->drawOutline);
    EXPECT_FALSE (panel.rightTimeBox->drawOutline);
    EXPECT_TRUE (panel.logoLink->getButtonText().isEmpty());
    EXPECT_EQ (panel.logoLink->getTooltip(), MainUI::homePage);

    // The input meter's own gradient, built once the meter has laid itself out.
    const auto& g = panel.inputMeter->gradient;
    // Only the input meter has a custom gradient; the output meter keeps its default colours.
    EXPECT_TRUE (panel.inputMeter->customGradient);
    EXPECT_FALSE (panel.outputMeter->customGradient);
    // The gradient runs straight down from the top, from y 0 to y 149, with four stops. Red is at
    // 0, the two hue rotations of the base colour are at 0.1 and 0.3, and the plain base colour is
    // last.
    EXPECT_EQ (g.point1, juce::Point<float> (0.0f, 0.0f));
    EXPECT_EQ (g.point2, juce::Point<float> (0.0f, 149.0f));
    ASSERT_EQ (g.getNumColours(), 4);
    const juce::Colour magenta (0xFFEA00FF);
    EXPECT_EQ (g.getColour (0), juce::Colours::red);
    EXPECT_DOUBLE_EQ (g.getColourPosition (1), 0.1);
    EXPECT_EQ (g.getColour (1), magenta.withRotatedHue (0.2f));
    EXPECT_DOUBLE_EQ (g.getColourPosition (2), 0.3);
    EXPECT_EQ (g.getColour (2), magenta.withRotatedHue (0.1f));
    EXPECT_EQ (g.getColour (3), magenta);
}

// Binds a fresh panel to a processor's state. It checks that binding names the controls in a fixed
// order and that the controls show the state straight away, without waiting for a refresh timer.
TEST (MainUI, BindsInItsOrderAndShowsTheStateAtOnce)
{
    ptest::Instance instance;
    MainUI panel;
    BindOrder binds (panel);
    panel.bindToState (instance->pluginState);

    // The expected list is the sequence of name changes. Reordering the binds in bindToState
    // breaks this test even if every control ends up with the right name.
    EXPECT_EQ (binds.order, (std::vector<std::string> {
        "rateKnob=Rate", "feedbackKnob=Feedback", "leftFeedbackKnob=Left Feedback", "rightFeedbackKnob=Right Feedback",
        "levelKnob=Level", "dampingKnob=Damping", "detuneKnob=Detune", "lowCutKnob=Low cut", "leftTimeBox=Left Rate",
        "rightTimeBox=Right Rate", "distortionKnob=Distortion", "thresholdFader=Threshold", "releaseFader=Release",
        "reverbKnob=Reverb", "highCutKnob=High cut", "wetButton=Wet", "bypassButton=Bypass" }));

    // The panel keeps a pointer to the very state it was bound to, not a copy.
    EXPECT_EQ (panel.pluginState, &instance->pluginState);
    // The name is read from the state during binding; a fresh instance starts on Init.
    EXPECT_EQ (panel.presetNameButton->getButtonText(), "Init");

    for (auto* box : { panel.leftTimeBox.get(), panel.rightTimeBox.get() })
    {
        // Each time box offers 19 items with ids 1 to 19. Item 0 reads "4/1", and a fresh state
        // selects id 13, whose text is "1/4".
        ASSERT_EQ (box->getNumItems(), 19);
        EXPECT_EQ (box->getItemText (0), "4/1");
        EXPECT_EQ (box->getItemId (18), 19);
        EXPECT_EQ (box->getSelectedId(), 13);
        EXPECT_EQ (box->getText(), "1/4");
    }

    // Meters: attached to their sources, with their ranges and labels; the marker on the input only.
    auto& in = *panel.inputMeter;
    auto& out = *panel.outputMeter;
    // The meters are attached to the processor's own level sources, which the pointer equality
    // checks.
    EXPECT_EQ (in.levelMeter, instance->inputMeter);
    EXPECT_EQ (out.levelMeter, instance->outputMeter);
    // Spot checks of the scales: the input's left range ends at 0, while the output's right range
    // reaches 3 and its left range starts at -96. The input's right range, the one markerFor maps
    // through, has a skew of 3.
    EXPECT_EQ (in.rangeLeft.end, 0.0f);
    EXPECT_EQ (in.rangeRight.skew, 3.0f);
    EXPECT_EQ (out.rangeRight.end, 3.0f);
    EXPECT_EQ (out.rangeLeft.start, -96.0f);
    // The two meters' label ranges differ only at the top: the input's marks start at index 1 and
    // the output's at 0, and both end at 10.
    EXPECT_EQ (std::make_pair (in.topMarkIndex, in.bottomMarkIndex), std::make_pair (1, 10));
    EXPECT_EQ (std::make_pair (out.topMarkIndex, out.bottomMarkIndex), std::make_pair (0, 10));
    EXPECT_TRUE (in.markerVisible);
    EXPECT_FLOAT_EQ (in.markerY, 175.65625f); // -24 dB
    EXPECT_FALSE (out.markerVisible);

    // Pictures: film strips of 128 frames, the preset name in text mode.
    EXPECT_EQ (panel.rateKnob->numFrames, 128);
    EXPECT_TRUE (panel.rateKnob->verticalStrip);
    EXPECT_EQ (panel.rateKnob->filmStrip.getWidth(), 109);
    EXPECT_EQ (panel.leftFeedbackKnob->filmStrip.getWidth(), 44);
    EXPECT_FALSE (panel.thresholdFader->verticalStrip);
    EXPECT_EQ (panel.thresholdFader->filmStrip.getHeight(), 321);
    EXPECT_FALSE (panel.wetButton->textMode);
    EXPECT_FALSE (panel.initButton->textMode);
    // Only the preset name button draws text instead of a picture.
    EXPECT_TRUE (panel.presetNameButton->textMode);
}

// Checks that the input meter's marker follows the threshold parameter, whether the fader moves it
// on the message thread or the host moves it from another thread, and that no other control moves
// it.
TEST (MainUI, ThresholdMarkerFollowsEveryThresholdChange)
{
    BoundPanel s;
    auto& threshold = s.param (SIDECHAIN_THRESHOLD);
    auto& meter = *s.panel->inputMeter;

    // The fader: at once.
    s.panel->thresholdFader->setValue (-48.0, juce::sendNotificationSync);
    // sendNotificationSync runs the fader's listeners before setValue returns, so the marker has
    // already moved. The two checks pin the meter's own mapping and the literal pixel, 261.75 for
    // -48 dB.
    EXPECT_FLOAT_EQ (meter.markerY, s.markerFor (-48.0f));
    EXPECT_FLOAT_EQ (meter.markerY, 261.75f);

    // Other faders and knobs move no meter.
    const auto before = meter.markerY;
    // The comparison below uses exact equality: moving release or level must leave the marker
    // where it was.
    s.panel->releaseFader->setValue (0.3, juce::sendNotificationSync);
    s.panel->levelKnob->setValue (-6.0, juce::sendNotificationSync);
    EXPECT_EQ (meter.markerY, before);
    EXPECT_FALSE (s.panel->outputMeter->markerVisible);

    // Host automation from another thread: once the control refresh has shown it.
    std::thread host ([&threshold] { threshold.setValueNotifyingHost (1.0f); });
    // join completes the parameter change, but the panel sees it only after the state's refresh
    // has collected it on the message thread. That is why markerY is read only after
    // controlsCaughtUp.
    host.join();
    ASSERT_TRUE (s.controlsCaughtUp());
    // A normalized value of 1.0 puts the marker at y 8, and 0.0 below puts it at y 298.
    EXPECT_FLOAT_EQ (meter.markerY, 8.0f);

    // A plain setValue, which does not notify the host, is expected to reach the marker through
    // the same refresh.
    threshold.setValue (0.0f);
    ASSERT_TRUE (s.controlsCaughtUp());
    EXPECT_FLOAT_EQ (meter.markerY, 298.0f);
}

// Checks that the five momentary buttons never latch, that the wet button toggles its parameter,
// and that the logo sends its address through the replaceable open function.
TEST (MainUI, ButtonsAndLogo)
{
    BoundPanel s;
    auto& panel = *s.panel;

    // The menu and the save dialog are left unanswered.
    panel.prompts.showMenu = [] (const juce::PopupMenu&, const juce::PopupMenu::Options&, std::function<void (int)>) {};
    // Both prompts are replaced with no-ops, so clicks that open the preset menu or the save
    // dialog return at once and their callbacks are dropped without an answer.
    panel.prompts.chooseFile = [] (const MainUI::SaveDialog&, std::function<void (const juce::File&)>) {};

    // Momentary buttons never stay on (INIT last: "next" loads a preset); the wet button toggles
    // its parameter once the controls show what INIT did. A click arrives as a posted message.
    for (auto* b : { panel.presetNameButton.get(), panel.saveButton.get(), panel.prevPresetButton.get(),
                     panel.nextPresetButton.get(), panel.initButton.get() })
    {
        // triggerClick only posts the click. The wait lets it run, along with whatever it opens,
        // before the toggle state is read.
        b->triggerClick();
        ASSERT_TRUE (vtest::waitForPostedMessages());
        EXPECT_FALSE (b->getToggleState()) << b->getName();
    }

    auto& wet = s.param (WET_ON);
    // ASSERT: the toggle check below is only meaningful from a known starting value of 0.
    ASSERT_EQ (wet.getValue(), 0.0f);
    ASSERT_TRUE (s.controlsCaughtUp());
    panel.wetButton->triggerClick();
    ASSERT_TRUE (vtest::waitForPostedMessages());
    EXPECT_TRUE (panel.wetButton->getToggleState());
    // One click sets the parameter's normalized value to 1.
    EXPECT_EQ (wet.getValue(), 1.0f);

    // The logo opens its address through the seam.
    std::vector<juce::String> opened;
    // Replaces open with a recorder, so the address is captured instead of opened. toString(false)
    // leaves out URL parameters, and the result must equal homePage exactly.
    panel.logoLink->open = [&opened] (const juce::URL& url) { opened.push_back (url.toString (false)); };
    panel.logoLink->triggerClick();
    ASSERT_TRUE (vtest::waitForPostedMessages());
    EXPECT_EQ (opened, std::vector<juce::String> { MainUI::homePage });
}

// Snapshots the panel at several scales and compares sample pixels with the background image drawn
// directly through a scale transform. It then clears the background and checks the plain fill.
TEST (MainUI, PaintsTheBackgroundFittedAtEveryScaleOrTheFillWithoutIt)
{
    // Declared before the panel, so it outlives it; the panel is also detached from it at the end.
    TamselLookAndFeel look;
    MainUI panel;
    panel.setLookAndFeel (&look);
    const auto background = pictures::background();
    // The embedded background is exactly the design size, so at scale 1 it covers the panel pixel
    // for pixel.
    ASSERT_EQ (background.getBounds(), juce::Rectangle<int> (0, 0, 1600, 665));

    // Points that no control covers, in design pixels.
    const juce::Point<int> points[] = { { 4, 4 }, { 800, 20 }, { 1590, 656 }, { 300, 560 } };

    // 0.3331 gives fractional positions. For example, design point (1590, 656) scales to (529.6,
    // 218.5) and samples pixel (529, 218), while the reference image is ceil(532.96) by
    // ceil(221.5), that is 533 by 222.
    for (const float scale : { 1.0f, 0.5f, 0.75f, 0.3331f })
    {
        SCOPED_TRACE (scale);
        // The picture as the window would show it drawn straight at this scale.
        juce::Image expected (juce::Image::ARGB, (int) std::ceil (1600 * scale), (int) std::ceil (665 * scale), true);
        {
            // The reference is the picture drawn straight through a scale transform. The panel's
            // snapshot at the same scale must match it at each sample point.
            juce::Graphics g (expected);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.drawImageAt (background, 0, 0);
        }

        // Twice: the second paint may reuse what the first prepared.
        for (int paint = 0; paint < 2; ++paint)
        {
            // With a scale factor, createComponentSnapshot renders at that scale and returns an
            // image of the scaled size, so the design points are scaled before sampling.
            const auto picture = panel.createComponentSnapshot (panel.getLocalBounds(), true, scale);
            for (auto p : points)
            {
                // toInt truncates, so both images are sampled at the same integer pixel.
                const auto at = (p.toFloat() * scale).toInt();
                // A tolerance of 1 per channel allows for rounding differences between the two
                // drawing paths.
                EXPECT_TRUE (vtest::near (picture.getPixelAt (at.x, at.y), expected.getPixelAt (at.x, at.y), 1)) << p.toString();
            }
        }
    }

    // With no picture, the panel falls back to a solid fill. This is checked at scale 1, where
    // design points and snapshot pixels coincide.
    panel.backgroundImage = {};
    const auto withoutPicture = panel.createComponentSnapshot (panel.getLocalBounds());
    for (auto p : points)
        EXPECT_EQ (withoutPicture.getPixelAt (p.x, p.y), juce::Colour (0xFF323E44)) << p.toString();
    // Detaches the look-and-feel before it goes out of scope.
    panel.setLookAndFeel (nullptr);
}
