// The "PluginState" element: writing the state and restoring it.
#include "PluginState.h"
#include "DrelAudioProcessor.h"
#include "XmlText.h"

#include <cmath>

namespace morvane
{
static constexpr const char* stateTag = "PluginState";
static constexpr const char* sequencerTag = "SeqPreset";

//==============================================================================
juce::String PluginState::sequencerStepsAsText()
{
    // Held so that a save never reads steps a restore is deleting.
    const juce::ScopedLock sl (sequencerSteps.lock);
    juce::StringArray tokens;

    for (auto* step : sequencerSteps.steps)
    {
        tokens.add (juce::String (step->first));
        tokens.add (juce::String (step->second));
        tokens.add (juce::String ((double) step->value, 5));
        tokens.add (step->flag ? "1" : "0");
    }

    return tokens.joinIntoString (",");
}

juce::XmlElement* PluginState::convertStateToXml()
{
    auto element = std::make_unique<juce::XmlElement> (stateTag);

    for (auto* slot : sampleSlots)
        if (slot->holdsAudio())
            slot->writeTo (*element);

    if (presetName.isNotEmpty())
        element->setAttribute ("preset", presetName);

    if (bankName.isNotEmpty())
        element->setAttribute ("bank", bankName);

    element->setAttribute ("PresetVersion", presetVersion);

    for (auto* parameter : parameters)
        element->setAttribute (parameter->identifier, (double) parameter->getValue());

    for (auto* envelope : envelopeStages)
        envelope->writeTo (*element);

    for (auto* stringParameter : stringParameters)
        element->setAttribute (stringParameter->identifier, stringParameter->value);

    for (auto* rack : rackOrders)
        rack->writeTo (*element);

    for (auto* table : tableSlots)
        table->writeTo (*element);

    if (modulationMatrixState != nullptr)
        element->addChildElement (modulationMatrixState->getStateAsXml());

    sequencerSteps.version = 2;
    auto* sequencer = element->createNewChildElement (sequencerTag);
    sequencer->setAttribute ("Version", 2);
    sequencer->setAttribute ("Seq", sequencerStepsAsText());
    sequencer->setAttribute ("Speed", sequencerSteps.speed);
    sequencer->setAttribute ("Steps", sequencerSteps.numSteps);
    sequencer->setAttribute ("ArpMode", sequencerSteps.arpMode);
    sequencer->setAttribute ("Name", sequencerSteps.name);
    sequencer->setAttribute ("Human", sequencerSteps.human ? 1 : 0);

    for (auto* array : floatArrays)
        element->setAttribute (array->name, array->getAsString());

    for (auto* group : floatArrayGroups)
        group->writeTo (*element);

    return element.release();
}

//==============================================================================
void PluginState::updateStateFromXML (juce::XmlElement* element)
{
    if (element == nullptr || ! element->getTagName().equalsIgnoreCase (stateTag))
        return;

    tellListeners ([] (Listener& l) { l.beforePresetLoaded(); });

    presetName = element->getStringAttribute ("preset");
    bankName = element->getStringAttribute ("bank");
    loadedPresetVersion = readInt (element->getStringAttribute ("PresetVersion"));

    processor->suspendProcessing (true);

    for (auto* slot : sampleSlots)
        slot->restoreFrom (*element);

    for (auto* envelope : envelopeStages)
        envelope->restoreFrom (*element);

    for (auto* stringParameter : stringParameters)
    {
        stringParameter->value = element->getStringAttribute (stringParameter->name, stringParameter->defaultValue);

        callListenersLastToFirst (stringParameter->listeners, [stringParameter] (StringParameter::Listener& l)
        {
            l.stringParameterChanged (stringParameter->name, stringParameter->value);
        });
    }

    for (auto* rack : rackOrders)
        rack->restoreFrom (*element);

    if (modulationMatrixState != nullptr)
        modulationMatrixState->restoreFrom (*element);

    restoreParameters (*element);
    restoreSequencer (*element);

    for (auto* table : tableSlots)
        table->restoreFrom (*element, dataFolder, useExpansionsFolder);

    for (auto* array : floatArrays)
        array->setFromString (element->getStringAttribute (array->name));

    for (auto* group : floatArrayGroups)
        group->restoreFrom (*element);

    tellListeners ([] (Listener& l) { l.presetLoaded(); });

    processor->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails()
                                      .withLatencyChanged (true)
                                      .withParameterInfoChanged (true)
                                      .withProgramChanged (true));

    processor->suspendProcessing (false);
}

void PluginState::restoreParameters (const juce::XmlElement& element)
{
    // Values from a host or a file are checked where they enter: a value that is not a finite
    // number falls back to the default, and every value stays within 0..1.
    const auto sanitise = [] (const DrelAudioParameter& parameter, float value)
    {
        return std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : parameter.getDefaultValue();
    };

    for (auto* parameter : parameters)
    {
        auto value = element.hasAttribute (parameter->identifier)
                         ? sanitise (*parameter, readFloat (element.getStringAttribute (parameter->identifier)))
                         : parameter->getDefaultValue();

        if (loadedPresetVersion == 0)
            value = sanitise (*parameter, processor->LoadingOldParameterValueFromPreset (parameter->identifier, value));

        parameter->setValue (value);
    }
}

void PluginState::restoreSequencer (const juce::XmlElement& element)
{
    const auto* sequencer = StateSectionHelpers::findChild (element, sequencerTag);

    if (sequencer == nullptr)
        return;

    auto& seq = sequencerSteps;
    seq.version = intAttribute (*sequencer, "Version", 1);

    {
        const juce::ScopedLock sl (seq.lock);
        seq.steps.clear();

        const auto tokens = juce::StringArray::fromTokens (sequencer->getStringAttribute ("Seq"), ",", "");
        const auto groupSize = seq.version == 2 ? 4 : 3;

        for (int i = 0; i + groupSize <= tokens.size(); i += groupSize)
            seq.addStep (readInt (tokens[i]),
                         readInt (tokens[i + 1]),
                         readFloat (tokens[i + 2]),
                         groupSize == 4 && readInt (tokens[i + 3]) != 0);
    }

    // Writing a speed that is not a number is undefined in JUCE; such a speed counts as absent.
    if (const auto speed = doubleAttribute (*sequencer, "Speed", seq.speed); ! std::isnan (speed))
        seq.speed = speed;

    seq.numSteps = intAttribute (*sequencer, "Steps", seq.numSteps);
    seq.arpMode = intAttribute (*sequencer, "ArpMode", seq.arpMode);
    seq.name = sequencer->getStringAttribute ("Name", seq.name);

    if (sequencer->hasAttribute ("Human"))
        seq.human = intAttribute (*sequencer, "Human") != 0;

    callListenersLastToFirst (seq.listeners, [] (SequencerSteps::Listener& l) { l.sequencerChanged(); });
}
} // namespace morvane
