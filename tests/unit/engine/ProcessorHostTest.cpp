// What a host sees of the delay processor: its answers, its bus layouts, its parameter list,
// and the files it sets up in the data folder at start-up.
#include "ProcessorTestSupport.h"
#include "DualChannelDelayAudioProcessorEditor.h"

#include <gtest/gtest.h>

using juce::AudioChannelSet;

// The processor reports a 20 s tail, no MIDI in either direction, an editor, single precision only
// and one program.
TEST (ProcessorHost, AnswersTheHost)
{
    ptest::Instance p;
    EXPECT_EQ (p->getName(), "Morvane Vantrel");
    EXPECT_EQ (p->getTailLengthSeconds(), 20.0);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_FALSE (p->isMidiEffect());
    EXPECT_TRUE (p->hasEditor());
    EXPECT_FALSE (p->supportsDoublePrecisionProcessing());
    EXPECT_EQ (p->getNumPrograms(), 1);

    // Only program 0 exists: asking for program 3 leaves the current one at 0. Program names are
    // empty for any index, even after the preset name is set.
    p->setCurrentProgram (3);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    p->pluginState.presetName = "Rainman";
    EXPECT_EQ (p->getProgramName (0), "");
    EXPECT_EQ (p->getProgramName (7), "");

    EXPECT_EQ (p->getLatencySamples(), 0);
    EXPECT_EQ (p->getBypassParameter(), nullptr); // the client adds its own

    // There is exactly one bus each way, named "Input" and "Output", stereo by default and
    // enabled.
    ASSERT_EQ (p->getBusCount (true), 1);
    ASSERT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p->getBus (true, 0)->getDefaultLayout(), AudioChannelSet::stereo());
    EXPECT_EQ (p->getBus (false, 0)->getDefaultLayout(), AudioChannelSet::stereo());
    EXPECT_TRUE (p->getBus (true, 0)->isEnabled());
    EXPECT_TRUE (p->getBus (false, 0)->isEnabled());
}

TEST (ProcessorHost, EditorIsTheProductsOwn)
{
    ptest::Instance p;
    // createEditor must return the product's own editor class, not a generic one.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_NE (dynamic_cast<DualChannelDelayAudioProcessorEditor*> (editor.get()), nullptr);
    // The editor is reported as being deleted before the unique_ptr destroys it, as a host would
    // do.
    p->editorBeingDeleted (editor.get());
}

// Each case is a full layout with one set per bus list. Only a matching mono or stereo pair on one
// input and one output bus is accepted. Missing buses, disabled sets, mixed widths and
// multichannel sets are refused.
TEST (ProcessorHost, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    ptest::Instance p;
    struct Case
    {
        const char* what;
        juce::Array<AudioChannelSet> in, out;
        bool accepted;
    };
    const Case cases[] = {
        { "mono/mono", { AudioChannelSet::mono() }, { AudioChannelSet::mono() }, true },
        { "stereo/stereo", { AudioChannelSet::stereo() }, { AudioChannelSet::stereo() }, true },
        { "mono/stereo", { AudioChannelSet::mono() }, { AudioChannelSet::stereo() }, false },
        { "stereo/mono", { AudioChannelSet::stereo() }, { AudioChannelSet::mono() }, false },
        { "no input bus", {}, { AudioChannelSet::stereo() }, false },
        { "no output bus", { AudioChannelSet::stereo() }, {}, false },
        { "disabled/disabled", { AudioChannelSet::disabled() }, { AudioChannelSet::disabled() }, false },
        { "LCR", { AudioChannelSet::createLCR() }, { AudioChannelSet::createLCR() }, false },
        { "5.1", { AudioChannelSet::create5point1() }, { AudioChannelSet::create5point1() }, false },
        { "quad", { AudioChannelSet::quadraphonic() }, { AudioChannelSet::quadraphonic() }, false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.in;
        layout.outputBuses = c.out;
        // All cases share one expectation line, so the case name is printed on failure.
        EXPECT_EQ (p->isBusesLayoutSupported (layout), c.accepted) << c.what;
    }

    // Through JUCE's own negotiation too: a mono instance processes one channel.
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (AudioChannelSet::mono());
    mono.outputBuses.add (AudioChannelSet::mono());
    // Going through setBusesLayout checks that JUCE's negotiation also asks
    // isBusesLayoutSupported, and that the instance really drops to one input channel.
    EXPECT_TRUE (p->setBusesLayout (mono));
    EXPECT_EQ (p->getTotalNumInputChannels(), 1);

    juce::AudioProcessor::BusesLayout mixed;
    mixed.inputBuses.add (AudioChannelSet::mono());
    mixed.outputBuses.add (AudioChannelSet::stereo());
    // A mixed mono-to-stereo layout is refused through the same path.
    EXPECT_FALSE (p->setBusesLayout (mixed));
}

// The rows follow registration order. Row i must be parameter index i in both the processor's list
// and the state's list, and must also be found by its identifier.
TEST (ProcessorHost, SeventeenParametersInOrderWithNamesDefaultsAndTexts)
{
    ptest::Instance p;
    struct Row
    {
        const char* id;
        const char* name;
        float normalisedDefault;
        const char* text;
    };
    // The default values work out as follows. "Rate" 0.6666667 is 12/18, the "1/4" position.
    // "Level" runs linearly in dB from -24 to +3, so -3 dB is 21/27 ≈ 0.7777778. The "Feedback"
    // texts show the normalised value as a percentage.
    const Row rows[] = {
        { "dspe", "Rate", 0.6666667f, "1/4" },
        { "dfee", "Feedback", 0.625f, "62.5%" },
        { "dLeftfee", "Left Feedback", 0.625f, "62.5%" },
        { "dRightfee", "Right Feedback", 0.625f, "62.5%" },
        { "dmix", "Level", 0.7777778f, "-3.00 dB" },
        { "dDamp", "Damping", 0.6736578f, "11500.00 hz" },
        { "dMod", "Detune", 0.0f, "0.0%" },
        { "dVerb", "Reverb", 0.0f, "0.0%" },
        { "dLcut", "Low cut", 0.0f, "20.00 hz" },
        { "dHcut", "High cut", 1.0f, "21000.00 hz" },
        { "dLSpe", "Left Rate", 0.6666667f, "1/4" },
        { "dDist", "Distortion", 0.0f, "0.0%" },
        { "dRSpe", "Right Rate", 0.6666667f, "1/4" },
        { "sideRel", "Release", 0.1342984f, "10 ms" },
        { "sideThresh", "Threshold", 0.421875f, "-24.00 dB" },
        { "wetOn", "Wet", 0.0f, "Off" },
        { "bypass", "Bypass", 0.0f, "Off" },
    };

    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), 17);
    ASSERT_EQ (p->pluginState.parameters.size(), 17);

    for (int i = 0; i < 17; ++i)
    {
        // Every registered parameter must be a DrelAudioParameter, since the identifier, name and
        // text checks below rely on that class.
        auto* param = dynamic_cast<morvane::DrelAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        SCOPED_TRACE (rows[i].id);
        EXPECT_EQ (param->getParameterIndex(), i);
        EXPECT_EQ (param->identifier, rows[i].id);
        EXPECT_EQ (param->getName (1024), rows[i].name);
        EXPECT_NEAR (param->getDefaultValue(), rows[i].normalisedDefault, 1e-6);
        // Each parameter starts exactly at its own default, so its text at that value must be the
        // row's text.
        EXPECT_EQ (param->getValue(), param->getDefaultValue());
        EXPECT_EQ (param->getText (param->getValue(), 1024), rows[i].text);
        EXPECT_EQ (p->pluginState.parameters[i], param);
        EXPECT_EQ (p->pluginState.getParameter (rows[i].id), param);
    }

    // The three rate parameters offer "4/1" to "1/16"; the sides' combo ids start at one.
    auto& rate = p.param (DELAY_SPEED);
    EXPECT_EQ (rate.getText (0.0f, 1024), "4/1");
    EXPECT_EQ (rate.getText (1.0f, 1024), "1/16");
    EXPECT_FALSE (rate.comboIdsStartAtOne);
    EXPECT_TRUE (p.param (DELAY_LEFT_SPEED).comboIdsStartAtOne);
    EXPECT_TRUE (p.param (DELAY_RIGHT_SPEED).comboIdsStartAtOne);

    // "Damping" runs from 18 kHz down to 1.5 kHz.
    auto& damping = p.param (DELAY_DAMPING);
    // The default 11500 Hz lies between the two ends, at 0.6736578, so the frequency does not move
    // linearly with the normalised value.
    EXPECT_EQ (damping.getText (0.0f, 1024), "18000.00 hz");
    EXPECT_EQ (damping.getText (1.0f, 1024), "1500.00 hz");

    // "Level" never reads "-INF" within its range; "Threshold" does at its floor.
    EXPECT_EQ (p.param (DELAY_MIX).getText (0.0f, 1024), "-24.00 dB");
    EXPECT_EQ (p.param (DELAY_MIX).getText (1.0f, 1024), "+3.00 dB");
    EXPECT_TRUE (p.param (SIDECHAIN_THRESHOLD).getText (0.0f, 1024).startsWith ("-INF"));
    EXPECT_EQ (p.param (SIDECHAIN_RELEASE).getText (1.0f, 1024), "500 ms");
}

// Values before any prepare: each delay is 22050 samples ("1/4"), feedback is 0.625 × 0.8 = 0.5,
// damping is 1 - 2 × 11500/44100 ≈ 0.478458, and level is 10^(-3/20) ≈ 0.70795.
TEST (ProcessorHost, ConstructionLeavesTheUnitsAtTheDefaults)
{
    ptest::Instance p;
    EXPECT_TRUE (p->processingEnabled.load());
    EXPECT_EQ (p->delay.lengthLeft.load(), 22050);
    EXPECT_EQ (p->delay.lengthRight.load(), 22050);
    // The line holds 882000 samples, which is 20 s at 44.1 kHz, the same length as the reported
    // tail.
    EXPECT_EQ (p->delay.bufferLength, 882000);
    EXPECT_FLOAT_EQ (p->delay.feedbackLeft.load(), 0.5f);
    EXPECT_FLOAT_EQ (p->delay.feedbackRight.load(), 0.5f);
    EXPECT_NEAR (p->delay.damping.load(), 0.478458f, 1e-5);
    EXPECT_NEAR (p->delay.level.getTarget(), 0.70795f, 1e-5);
    EXPECT_FALSE (p->delay.isWetOnly());
    EXPECT_TRUE (p->delay.enabled);
    EXPECT_TRUE (p->ducker.enabled);
    EXPECT_FLOAT_EQ (p->ducker.threshold.getTarget(), -24.0f);
    EXPECT_FLOAT_EQ (p->saturation.amount.load(), 0.0f);
    EXPECT_EQ (p->filterSampleRate.load(), 44100.0);

    // Both meters are named and registered with the state in a fixed order: input first, output
    // second.
    EXPECT_EQ (p->inputMeter->name, "Input");
    EXPECT_EQ (p->outputMeter->name, "Output");
    ASSERT_EQ (p->pluginState.levelMeters.size(), 2);
    EXPECT_EQ (p->pluginState.levelMeters[0], p->inputMeter);
    EXPECT_EQ (p->pluginState.levelMeters[1], p->outputMeter);

    // These are the preset identity and file extension an instance starts with when no start-up
    // file changes them.
    EXPECT_EQ (p->pluginState.presetExtension, "vtrl");
    EXPECT_EQ (p->pluginState.productFolderName, "Vantrel");
    EXPECT_EQ (p->pluginState.presetName, "Init");
    EXPECT_EQ (p->pluginState.bankName, "Arps");
    EXPECT_EQ (p->pluginState.currentPresetIndex, 0);

    // The fixed chorus settings come after the callbacks, so the sweep is 0.25 Hz, not the
    // 2 Hz of "1/4", until "Left Rate" changes.
    p->prepareToPlay (44100.0, 512);
    EXPECT_FLOAT_EQ (ptest::chorusRate (*p), 0.25f);
    EXPECT_FLOAT_EQ (p->chorus.getDepthMs().getTargetValue(), 5.0f);
    EXPECT_FLOAT_EQ (p->chorus.getMix().getTargetValue(), 0.0f);
    EXPECT_FLOAT_EQ (p->saturation.getDrive().getTargetValue(), 1.0f);
    EXPECT_FLOAT_EQ (p->saturation.getCompensation().getTargetValue(), 1.0f);
    // The default release is 10 ms, so its coefficient is exp(-0.99967.../(0.01 × 44100)) per
    // sample.
    EXPECT_NEAR (p->ducker.detectorLeft.releaseCoefficient, std::exp (-0.9996723408132061 / (0.01 * 44100.0)), 1e-8);
    // 15/18 is "1/8". Only once a side rate is written does the chorus rate follow it, here 4 Hz,
    // a quarter of a second per cycle.
    p.param (DELAY_LEFT_SPEED).setValue (15.0f / 18.0f);
    EXPECT_FLOAT_EQ (ptest::chorusRate (*p), 4.0f);
}

TEST (ProcessorHost, SetsUpTheDataFolderAndSettingsFile)
{
    // Each construction here runs against a scoped data home, so the files it creates land in a
    // folder of the test's own.
    vtest::ScopedDataHome home;
    const auto dataFolder = home.folder.getChildFile ("Morvane Audio").getChildFile ("Vantrel");

    {
        // The instance lives in its own block, so the settings file is checked only after the
        // first instance has been destroyed.
        DualChannelDelayAudioProcessor p;
        EXPECT_EQ (p.pluginState.dataFolder, dataFolder);
        EXPECT_EQ (p.pluginState.presetsFolder, dataFolder.getChildFile ("Presets"));
        EXPECT_TRUE (dataFolder.getChildFile ("Presets").isDirectory());
    }

    const auto settingsFile = dataFolder.getChildFile ("Settings.txt");
    // The file must exist with a "Settings" root and no attributes at all.
    ASSERT_TRUE (settingsFile.existsAsFile());
    auto settings = juce::parseXML (settingsFile);
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getTagName(), "Settings");
    EXPECT_EQ (settings->getNumAttributes(), 0);

    // A second instance reads that file and keeps the default skin name, which is empty.
    EXPECT_TRUE (DualChannelDelayAudioProcessor().pluginState.skinName.isEmpty());
    // Reading the file must not remove it.
    EXPECT_TRUE (settingsFile.existsAsFile());

    // A skin named in the file is taken, whatever the root element is called.
    ASSERT_TRUE (vtest::replaceWithText (settingsFile, "<?xml version=\"1.0\"?>\n<Other SkinName=\"Night\"/>\n"));
    EXPECT_EQ (DualChannelDelayAudioProcessor().pluginState.skinName, "Night");

    // An unreadable file keeps the default and is left alone.
    ASSERT_TRUE (vtest::replaceWithText (settingsFile, "not xml"));
    EXPECT_TRUE (DualChannelDelayAudioProcessor().pluginState.skinName.isEmpty());
    EXPECT_EQ (settingsFile.loadFileAsString(), "not xml");
}

// A preset file placed in the presets folder before construction is read at start-up, but only for
// the preset identity and the sequencer steps. The preset name stays "Init" rather than the file's
// "Elsewhere", the bank reads "Presets" rather than "Other", and no current preset file is
// recorded.
TEST (ProcessorHost, StartUpInitFileSetsOnlyThePresetIdentity)
{
    vtest::ScopedDataHome home;
    const auto presets = home.folder.getChildFile ("Morvane Audio/Vantrel/Presets");
    ASSERT_TRUE (presets.createDirectory());
    ASSERT_TRUE (vtest::replaceWithText (presets.getChildFile ("Init.vtrl"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
        "<PluginState preset=\"Elsewhere\" bank=\"Other\" PresetVersion=\"0\" dspe=\"0.0\" dmix=\"0.25\" wetOn=\"1.0\">\r\n"
        "  <SeqPreset Version=\"2\" Seq=\"\" Speed=\"0.0\" Steps=\"8\" ArpMode=\"0\" Name=\"Start\" Human=\"0\"/>\r\n"
        "</PluginState>\r\n"));

    DualChannelDelayAudioProcessor p;
    EXPECT_EQ (p.pluginState.presetName, "Init");
    // "Presets" matches the name of the folder that holds the file, not the bank attribute written
    // in it.
    EXPECT_EQ (p.pluginState.bankName, "Presets");
    EXPECT_EQ (p.pluginState.currentPresetIndex, 0);
    EXPECT_EQ (p.pluginState.currentPresetFile, juce::File());
    // The sequencer steps come from the file's SeqPreset element: the name "Start" and 8 steps.
    EXPECT_EQ (p.pluginState.sequencerSteps.name, "Start");
    EXPECT_EQ (p.pluginState.sequencerSteps.numSteps, 8);

    // The parameters did not exist yet: they hold their registered defaults.
    for (auto* param : p.pluginState.parameters)
        EXPECT_EQ (param->getValue(), param->getDefaultValue()) << param->identifier;
}

// A start-up file that is not XML leaves the name at "Init" and the bank at its "Arps" default,
// and a "Preset Debug.txt" appears in the product folder.
TEST (ProcessorHost, UnreadableInitFileKeepsTheDefaultsAndIsLogged)
{
    vtest::ScopedDataHome home;
    const auto vantrel = home.folder.getChildFile ("Morvane Audio/Vantrel");
    ASSERT_TRUE (vantrel.getChildFile ("Presets").createDirectory());
    ASSERT_TRUE (vtest::replaceWithText (vantrel.getChildFile ("Presets/Init.vtrl"), "this is no document"));

    DualChannelDelayAudioProcessor p;
    EXPECT_EQ (p.pluginState.presetName, "Init");
    EXPECT_EQ (p.pluginState.bankName, "Arps");
    EXPECT_TRUE (vantrel.getChildFile ("Preset Debug.txt").existsAsFile());
}
