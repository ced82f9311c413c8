/*
 * Checks the XML form of the plugin state. It covers the exact text of a fresh state, how
 * parameter numbers are printed, the order of attributes, restore of identity, parameters and
 * strings with their fallbacks, and the order of notices a restore sends. It also covers the
 * old-format value hook, the cleaning of bad values, the sequencer's two layouts, and a save that
 * waits for a restore's lock. stateOf and restore wrap convertStateToXml and updateStateFromXML,
 * and restore fails at once on text that does not parse. The processor's hooks and listeners write
 * into one shared log, which tests compare with an expected sequence.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "StateTestProcessor.h"
#include "TestSupport.h"
#include "WaitFor.h"

using vtest::StateTestProcessor;

namespace
{
std::unique_ptr<juce::XmlElement> stateOf (StateTestProcessor& p)
{
    return std::unique_ptr<juce::XmlElement> (p.pluginState.convertStateToXml());
}

void restore (StateTestProcessor& p, const juce::String& text)
{
    auto element = vtest::parse (text);
    // Unparseable text fails here, so it never reaches updateStateFromXML as null.
    ASSERT_NE (element, nullptr) << text;
    p.pluginState.updateStateFromXML (element.get());
}
} // namespace

TEST (StateXml, FreshStateIsWrittenByteForByte)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();

    // Values are written normalised. dspe's default of 12 on 0..18 is 12/18, printed as
    // 0.6666666865348816; dfee's 0.193 on 0..1 stays 0.193 in double form; dmix's 0 dB on -24..0
    // is 1.0. SeqPreset is written even with no steps.
    EXPECT_EQ (vtest::singleLine (*stateOf (p)),
               "<PluginState preset=\"Init\" bank=\"Arps\" PresetVersion=\"0\" dspe=\"0.6666666865348816\" "
               "dfee=\"0.193000003695488\" dmix=\"1.0\" wetOn=\"0.0\" bypass=\"0.0\">"
               "<SeqPreset Version=\"2\" Seq=\"\" Speed=\"0.0\" Steps=\"16\" ArpMode=\"0\" Name=\"---\" Human=\"0\"/>"
               "</PluginState>");
}

TEST (StateXml, NumberTextsFollowTheSerialisedDoubleForm)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.pluginState.addAudioParameter (new morvane::DrelAudioParameter ("a", "A", 0.0f, 0.0f, 1.0f, 0.0f, 1.0f));
    auto& a = *p.pluginState.parameters[0];

    // Floats are printed in their double form, so 1.0e-6f becomes 9.999999974752427e-7, and whole
    // values keep a ".0".
    const std::pair<float, const char*> cases[] = {
        { 0.06187499314546585f, "0.06187499314546585" },
        { 0.5f, "0.5" },
        { 1.0f, "1.0" },
        { 0.0f, "0.0" },
        { 1.0e-6f, "9.999999974752427e-7" },
    };

    for (auto& [value, text] : cases)
    {
        a.setValue (value);
        EXPECT_EQ (stateOf (p)->getStringAttribute ("a"), text) << value;
    }
}

TEST (StateXml, AttributesStandInRegistrationOrderAndStringParametersFollow)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();
    p.pluginState.addStringParameter ("UIWidth", "800");
    p.pluginState.addStringParameter ("Theme", "dark");
    p.pluginState.addStringParameter ("UIWidth", "1000");
    // An empty preset name leaves out the "preset" attribute, so the list starts with "bank".
    p.pluginState.presetName = {};

    auto xml = stateOf (p);
    juce::StringArray names;

    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i));

    // Two string parameters of one name give one attribute: first place, last value.
    EXPECT_EQ (names.joinIntoString (","), "bank,PresetVersion,dspe,dfee,dmix,wetOn,bypass,UIWidth,Theme");
    EXPECT_EQ (xml->getStringAttribute ("UIWidth"), "1000");
}

TEST (StateXml, RestoreSetsIdentityParametersAndStringsWithFallbacks)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();
    p.pluginState.addStringParameter ("UIWidth", "800");
    p.pluginState.addStringParameter ("UIWidth", "1000");

    // One "UIWidth" attribute sets both entries of that name. dfee (absent) and dmix (spelt
    // "DMIX") both return to their defaults.
    restore (p, R"(<PluginState preset="Warm" bank="Keys" PresetVersion="1" dspe="0.25" DMIX="0.1" wetOn="1.0" UIWidth="640"/>)");

    EXPECT_EQ (p.pluginState.presetName, "Warm");
    EXPECT_EQ (p.pluginState.bankName, "Keys");
    EXPECT_EQ (p.pluginState.loadedPresetVersion, 1);
    EXPECT_FLOAT_EQ (p.parameter ("dspe").getValue(), 0.25f);
    EXPECT_FLOAT_EQ (p.parameter ("wetOn").getValue(), 1.0f);
    // Attribute names are exact: "DMIX" is not "dmix", which returns to its default.
    EXPECT_FLOAT_EQ (p.parameter ("dmix").getValue(), p.parameter ("dmix").getDefaultValue());
    EXPECT_FLOAT_EQ (p.parameter ("dfee").getValue(), p.parameter ("dfee").getDefaultValue());
    EXPECT_EQ (p.pluginState.stringParameters[0]->value, "640");
    EXPECT_EQ (p.pluginState.stringParameters[1]->value, "640");

    // Without "preset", "bank" and the strings: empty identity, each string at its own default.
    restore (p, "<pluginstate/>");
    EXPECT_TRUE (p.pluginState.presetName.isEmpty());
    EXPECT_TRUE (p.pluginState.bankName.isEmpty());
    // Each string entry returns to its own default, 800 and 1000, even though they share a name.
    EXPECT_EQ (p.pluginState.stringParameters[0]->value, "800");
    EXPECT_EQ (p.pluginState.stringParameters[1]->value, "1000");

    auto xml = stateOf (p);
    EXPECT_FALSE (xml->hasAttribute ("preset"));
    EXPECT_FALSE (xml->hasAttribute ("bank"));
}

TEST (StateXml, AnotherTagOrNoElementChangesNothingAndTellsNoOne)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();
    vtest::LoggingStateListener editor (p.log, "editor");
    p.pluginState.addListener (&editor);
    const auto before = vtest::singleLine (*stateOf (p));

    // Another root tag and a null element both leave the state and the log untouched, so no
    // listener is told anything.
    restore (p, R"(<NotAState preset="X" dspe="0.0"/>)");
    p.pluginState.updateStateFromXML (nullptr);

    EXPECT_EQ (vtest::singleLine (*stateOf (p)), before);
    EXPECT_TRUE (p.log.empty());
    p.pluginState.removeListener (&editor);
}

TEST (StateXml, RestoreTellsListenersLastFirstWhileSuspendedThenTheHost)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();
    vtest::LoggingStateListener editor (p.log, "editor");
    vtest::HostDisplayListener host (p.log);
    p.pluginState.addListener (&editor);
    p.addListener (&host);

    std::vector<float> rates;
    // Bound with false, so the only callback in the log is the one the restore causes.
    p.pluginState.bindToFunction ("dspe", [&] (float v) { rates.push_back (v); p.log.push_back ("dspe.callback"); }, false);

    restore (p, R"(<PluginState PresetVersion="1" dspe="0.5"/>)");

    // Restore order: beforePresetLoaded, then parameter callbacks, then the state listeners'
    // presetLoaded, then the processor's presetLoaded, then the host's change notice. All of these
    // happen while the processor is suspended, and it is resumed before restore returns.
    const vtest::EventLog expected {
        "editor.beforePresetLoaded",
        "dspe.callback",
        "editor.presetLoaded",
        "processor.presetLoaded",
        "host.display latency parameters program suspended",
    };
    EXPECT_EQ (p.log, expected);
    EXPECT_TRUE (p.suspendedWhenLoaded);
    EXPECT_FALSE (p.isSuspended());
    ASSERT_EQ (rates.size(), 1u);
    // Normalised 0.5 on the 0..18 range is 9.
    EXPECT_FLOAT_EQ (rates[0], 9.0f);

    p.removeListener (&host);
    p.pluginState.removeListener (&editor);
}

TEST (StateXml, OldValueHookRunsOnlyForFormatVersionZero)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();
    p.oldValueHook = [] (const juce::String& id, float v) { return id == "dfee" ? v * 0.5f : v; };

    // With PresetVersion 1, the hook is never called and 0.8 is stored as given.
    restore (p, R"(<PluginState PresetVersion="1" dfee="0.8"/>)");
    EXPECT_TRUE (p.hookedIdentifiers.isEmpty());
    EXPECT_FLOAT_EQ (p.parameter ("dfee").getValue(), 0.8f);

    // PresetVersion 0 and a missing PresetVersion both count as the old format. The hook then sees
    // every registered parameter in order, even those absent from the element, and dfee's 0.8 is
    // halved to 0.4.
    for (auto* text : { R"(<PluginState PresetVersion="0" dfee="0.8"/>)", R"(<PluginState dfee="0.8"/>)" })
    {
        p.hookedIdentifiers.clear();
        restore (p, text);
        EXPECT_EQ (p.hookedIdentifiers.joinIntoString (","), "dspe,dfee,dmix,wetOn,bypass") << text;
        EXPECT_FLOAT_EQ (p.parameter ("dfee").getValue(), 0.4f) << text;
    }
}

TEST (StateXml, RestoredValuesAreFiniteAndWithinRange)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();
    p.parameter ("dspe").setValue (0.1f);

    // "nan" and "1e999" (which overflows a float) fall back to defaults; -3 clamps to 0 and 7 to
    // 1; "abc" ends at 0.
    restore (p, R"(<PluginState PresetVersion="1" dspe="nan" dfee="1e999" dmix="-3" wetOn="7" bypass="abc"/>)");

    EXPECT_FLOAT_EQ (p.parameter ("dspe").getValue(), p.parameter ("dspe").getDefaultValue());
    EXPECT_FLOAT_EQ (p.parameter ("dfee").getValue(), p.parameter ("dfee").getDefaultValue());
    EXPECT_FLOAT_EQ (p.parameter ("dmix").getValue(), 0.0f);
    EXPECT_FLOAT_EQ (p.parameter ("wetOn").getValue(), 1.0f);
    EXPECT_FLOAT_EQ (p.parameter ("bypass").getValue(), 0.0f);

    // The old-value hook cannot smuggle a bad number in either.
    p.oldValueHook = [] (const juce::String&, float) { return std::numeric_limits<float>::quiet_NaN(); };
    restore (p, R"(<PluginState dspe="0.3"/>)");
    EXPECT_FLOAT_EQ (p.parameter ("dspe").getValue(), p.parameter ("dspe").getDefaultValue());
}

TEST (StateXml, SequencerIsReadInBothLayoutsAndWrittenInTheSecond)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    auto& seq = p.pluginState.sequencerSteps;

    struct Listener : morvane::SequencerSteps::Listener
    {
        void sequencerChanged() override { ++calls; }
        int calls = 0;
    } listener;
    seq.listeners.add (&listener);

    // Layout 2 takes four tokens per step: first, second, value and flag. The fifth token "5"
    // starts a step that never completes and is dropped. The lowercase "seqpreset" tag is still
    // found.
    restore (p, R"(<PluginState><seqpreset Version="2" Seq="3,4,0.25,1,5" Speed="1.5" Steps="8" ArpMode="2" Name="Up" Human="1"/></PluginState>)");
    ASSERT_EQ (seq.steps.size(), 1);
    EXPECT_EQ (seq.steps[0]->first, 3);
    EXPECT_EQ (seq.steps[0]->second, 4);
    EXPECT_FLOAT_EQ (seq.steps[0]->value, 0.25f);
    EXPECT_TRUE (seq.steps[0]->flag);
    EXPECT_EQ (seq.numSteps, 8);
    EXPECT_EQ (seq.arpMode, 2);
    EXPECT_DOUBLE_EQ (seq.speed, 1.5);
    EXPECT_EQ (seq.name, "Up");
    EXPECT_TRUE (seq.human);
    EXPECT_EQ (listener.calls, 1);

    // Layout 1 (no "Version"): three tokens a step, no flag; absent fields keep their values.
    restore (p, R"(<PluginState><SeqPreset Seq="-3,4,0.25,7,8"/></PluginState>)");
    ASSERT_EQ (seq.steps.size(), 1);
    EXPECT_EQ (seq.steps[0]->first, -3);
    EXPECT_FALSE (seq.steps[0]->flag);
    EXPECT_EQ (seq.version, 1);
    EXPECT_DOUBLE_EQ (seq.speed, 1.5);
    EXPECT_EQ (seq.name, "Up");

    auto xml = stateOf (p);
    auto* written = xml->getChildByName ("SeqPreset");
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getStringAttribute ("Version"), "2");
    // Written in layout 2, with the value to five decimals and flag 0; writing also sets version
    // back to 2.
    EXPECT_EQ (written->getStringAttribute ("Seq"), "-3,4,0.25000,0");
    EXPECT_EQ (written->getStringAttribute ("Speed"), "1.5");
    EXPECT_EQ (seq.version, 2);

    // No "Seq": every step goes. No "SeqPreset" at all: the sequencer stays.
    restore (p, R"(<PluginState><SeqPreset Version="2"/></PluginState>)");
    EXPECT_EQ (seq.steps.size(), 0);
    seq.addStep (1, 2, 0.5f, false);
    restore (p, "<PluginState/>");
    EXPECT_EQ (seq.steps.size(), 1);
    EXPECT_EQ (listener.calls, 3);
    seq.listeners.clear();
}

TEST (StateXml, SavingWaitsForARestoreThatHoldsTheSequencer)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    auto& seq = p.pluginState.sequencerSteps;
    seq.addStep (1, 2, 0.5f, true);

    std::atomic<bool> saved { false };
    std::atomic<pid_t> saverThread { 0 };
    juce::String seqText;

    // While the test thread holds this lock, the saver's convertStateToXml must block before
    // reading the steps.
    seq.lock.enter();   // as a restore does while it replaces the steps

    std::thread saver ([&]
    {
        saverThread = vtest::threadId();
        std::unique_ptr<juce::XmlElement> xml (p.pluginState.convertStateToXml());
        seqText = xml->getChildByName ("SeqPreset")->getStringAttribute ("Seq");
        saved = true;
    });

    // The saver either finishes (it did not wait) or is seen asleep on the sequencer's lock.
    const auto waitsOnTheLock = [&]
    {
        const auto thread = saverThread.load();
        // The saver counts as waiting once it sleeps on a futex at the lock's own address.
        return thread != 0 && vtest::isWaitingOnFutex (thread, &seq.lock, sizeof (seq.lock));
    };
    EXPECT_TRUE (vtest::waitFor ("the saver to finish or to wait for the sequencer's lock",
                                 [&] { return saved.load() || waitsOnTheLock(); }));
    // The saver must not have finished while the lock was held.
    EXPECT_FALSE (saved.load());
    // The steps are replaced while the lock is still held, so the saver can only see the new step.
    seq.steps.clear();
    seq.addStep (7, 8, 0.25f, false);
    seq.lock.exit();
    saver.join();

    // Only the step set before release appears, so the save read the steps after taking the lock.
    EXPECT_EQ (seqText, "7,8,0.25000,0");
}

TEST (StateXml, FreshStateRoundTripsUnchanged)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();
    // A step with its flag set brings the sequencer into the round trip.
    p.pluginState.sequencerSteps.addStep (1, 2, 0.5f, true);
    const auto before = vtest::singleLine (*stateOf (p));

    auto xml = stateOf (p);
    // Restoring the state's own output and writing it again must give the same text.
    p.pluginState.updateStateFromXML (xml.get());

    EXPECT_EQ (vtest::singleLine (*stateOf (p)), before);
}
