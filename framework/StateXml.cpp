// The "PluginState" element: writing the state and restoring it.
#include "PluginState.h"
#include "DrelAudioProcessor.h"
#include "XmlText.h"
#include "SaveBudget.h"

#include <cmath>

namespace morvane
{
static constexpr const char* stateTag = "PluginState";
static constexpr const char* sequencerTag = "SeqPreset";

//==============================================================================
// One step as the "Seq" text holds it: first, second, the value with five decimals, the flag.
static juce::String stepText (const SequencerStep& step)
{
    return juce::String (step.first) + "," + juce::String (step.second) + ","
         + juce::String ((double) step.value, 5) + (step.flag ? ",1" : ",0");
}

// At least the length of stepText (step), found without making the text: each restored step
// is measured against the budget, and there can be many.
static size_t writtenLengthOfStep (const SequencerStep& step)
{
    const auto v = (double) step.value;
    size_t valueLength;

    // Rounding to five decimals can add a digit in front ("9.999999" is "10.00000"); a value
    // rounded to zero keeps its sign ("-0.00000").
    if (std::isfinite (v) && std::abs (v) < 1.0e9)
        valueLength = SaveBudget::decimalLength ((juce::int64) std::abs (v) + 1) + 6 + (std::signbit (v) ? 1 : 0);
    else
        valueLength = (size_t) juce::String (v, 5).getNumBytesAsUTF8();

    return SaveBudget::decimalLength (step.first) + SaveBudget::decimalLength (step.second) + valueLength + 4;
}

// The "Seq" text of the steps.
static juce::String stepsAsText (const std::vector<SequencerStep>& steps)
{
    juce::MemoryOutputStream text;

    for (const auto& step : steps)
    {
        if (text.getDataSize() > 0)
            text << ",";

        text << stepText (step);
    }

    return text.toUTF8();
}

size_t PluginState::savedStateBudget() const
{
    // The most that convertStateToXml writes besides what a restore charges to the budget: the
    // document around the element, the preset's name and bank (each with room of its own), every
    // name, tag and number at its longest, and the file's layout around each attribute.
    const juce::String tag (stateTag), sequencer (sequencerTag);
    const auto rootAttribute = [&tag] (const juce::String& name, size_t value) { return SaveBudget::attributeRoom (tag, true, name) + value; };
    const auto sequencerAttribute = [&sequencer] (const char* name, size_t value) { return SaveBudget::attributeRoom (sequencer, false, name) + value; };

    auto reserved = SaveBudget::documentRoom (tag)
                  + rootAttribute ("preset", maximumPresetNameBytes) + rootAttribute ("bank", maximumPresetNameBytes)
                  + rootAttribute ("PresetVersion", SaveBudget::decimalLength (presetVersion));

    for (auto* parameter : parameters)
        reserved += rootAttribute (parameter->identifier, SaveBudget::longestDoubleText);

    for (auto* stringParameter : stringParameters)
        reserved += rootAttribute (stringParameter->name, 0);

    for (auto* slot : sampleSlots)
        reserved += slot->fixedRoom();

    for (auto* envelope : envelopeStages)
        reserved += envelope->fixedRoom();

    for (auto* rack : rackOrders)
        reserved += rack->fixedRoom (tag);

    for (auto* table : tableSlots)
        reserved += table->fixedRoom (tag);

    if (modulationMatrixState != nullptr)
        reserved += modulationMatrixState->fixedRoom();

    // The steps and the name are charged as they are restored.
    reserved += SaveBudget::childRoom (sequencer) + sequencerAttribute ("Version", 1) + sequencerAttribute ("Seq", 0)
              + sequencerAttribute ("Speed", SaveBudget::longestDoubleText) + sequencerAttribute ("Steps", SaveBudget::longestIntText)
              + sequencerAttribute ("ArpMode", SaveBudget::longestIntText) + sequencerAttribute ("Name", 0)
              + sequencerAttribute ("Human", 1);

    for (auto* array : floatArrays)
        reserved += array->fixedRoom (tag);

    for (auto* group : floatArrayGroups)
        reserved += group->fixedRoom();

    return reserved < maximumTextFileBytes ? maximumTextFileBytes - reserved : 0;
}

PluginState::StateCopy PluginState::copyState()
{
    StateCopy copy;
    copy.element = std::make_unique<juce::XmlElement> (stateTag);
    auto* element = copy.element.get();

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

    {
        // Held so that a save never reads steps a restore is deleting.
        const juce::ScopedLock sl (sequencerSteps.lock);
        copy.steps.reserve ((size_t) sequencerSteps.steps.size());

        for (auto* step : sequencerSteps.steps)
            copy.steps.push_back (*step);
    }

    sequencerSteps.version = 2;
    auto* sequencer = copy.sequencer = element->createNewChildElement (sequencerTag);
    sequencer->setAttribute ("Version", 2);
    sequencer->setAttribute ("Seq", juce::String()); // the steps' text, made by toStateXml
    sequencer->setAttribute ("Speed", sequencerSteps.speed);
    sequencer->setAttribute ("Steps", sequencerSteps.numSteps);
    sequencer->setAttribute ("ArpMode", sequencerSteps.arpMode);
    sequencer->setAttribute ("Name", sequencerSteps.name);
    sequencer->setAttribute ("Human", sequencerSteps.human ? 1 : 0);

    for (auto* array : floatArrays)
        element->setAttribute (array->name, array->getAsString());

    for (auto* group : floatArrayGroups)
        group->writeTo (*element);

    return copy;
}

std::unique_ptr<juce::XmlElement> PluginState::toStateXml (StateCopy copy)
{
    // Replaced in place, so the attribute keeps its place in the element.
    if (copy.sequencer != nullptr)
        copy.sequencer->setAttribute ("Seq", stepsAsText (copy.steps));

    return std::move (copy.element);
}

juce::XmlElement* PluginState::convertStateToXml()
{
    return toStateXml (copyState()).release();
}

//==============================================================================
bool PluginState::isStateElement (const juce::XmlElement* element)
{
    return element != nullptr && element->getTagName().equalsIgnoreCase (stateTag);
}

void PluginState::updateStateFromXML (juce::XmlElement* element)
{
    if (! isStateElement (element))
        return;

    tellListeners ([] (Listener& l) { l.beforePresetLoaded(); });

    // Whatever is kept from the element must save to a preset file that loads again. The name
    // and bank have room of their own, so that what the rest keeps does not depend on them: a
    // preset file's load replaces them with the file's own name and folder.
    const auto nameCost = maximumReferenceCost / 16;
    presetName = SaveBudget (maximumPresetNameBytes, nameCost).keep (element->getStringAttribute ("preset"));
    bankName = SaveBudget (maximumPresetNameBytes, nameCost).keep (element->getStringAttribute ("bank"));
    SaveBudget budget (savedStateBudget(), maximumReferenceCost / 2);
    loadedPresetVersion = readInt (element->getStringAttribute ("PresetVersion"));

    processor->suspendProcessing (true);

    for (auto* slot : sampleSlots)
        slot->restoreFrom (*element, budget);

    for (auto* envelope : envelopeStages)
        envelope->restoreFrom (*element, budget);

    for (auto* stringParameter : stringParameters)
    {
        stringParameter->value = budget.keep (element->getStringAttribute (stringParameter->name, stringParameter->defaultValue));

        callListenersLastToFirst (stringParameter->listeners, [stringParameter] (StringParameter::Listener& l)
        {
            l.stringParameterChanged (stringParameter->name, stringParameter->value);
        });
    }

    for (auto* rack : rackOrders)
        rack->restoreFrom (*element, budget);

    if (modulationMatrixState != nullptr)
        modulationMatrixState->restoreFrom (*element, budget);

    restoreParameters (*element);
    restoreSequencer (*element, budget);

    for (auto* table : tableSlots)
        table->restoreFrom (*element, dataFolder, useExpansionsFolder, budget);

    for (auto* array : floatArrays)
        array->setFromString (element->getStringAttribute (array->name));

    for (auto* group : floatArrayGroups)
        group->restoreFrom (*element, budget);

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

void PluginState::restoreSequencer (const juce::XmlElement& element, SaveBudget& budget)
{
    const auto* sequencer = StateSectionHelpers::findChild (element, sequencerTag);
    auto& seq = sequencerSteps;

    // Without its child the sequencer stays as it was; but it is saved with what this restore
    // kept, so it too keeps only what still fits.
    if (sequencer == nullptr)
    {
        const auto keptName = budget.keep (seq.name);
        bool cut;

        {
            const juce::ScopedLock sl (seq.lock);
            const auto kept = (int) budget.spendLeading ((size_t) seq.steps.size(), [&seq] (size_t i)
            {
                return writtenLengthOfStep (*seq.steps.getUnchecked ((int) i)) + 1;
            });

            cut = keptName != seq.name || kept < seq.steps.size();
            seq.name = keptName;
            seq.steps.removeRange (kept, seq.steps.size() - kept);
        }

        if (cut)
            callListenersLastToFirst (seq.listeners, [] (SequencerSteps::Listener& l) { l.sequencerChanged(); });

        return;
    }

    seq.version = intAttribute (*sequencer, "Version", 1);

    // The name first: the steps, which this product only carries, get what room is left.
    seq.name = budget.keep (sequencer->getStringAttribute ("Name", seq.name));

    {
        const juce::ScopedLock sl (seq.lock);
        seq.steps.clear();

        // Read in one pass: each complete group of tokens is a step, as long as its written form
        // still fits; a trailing group with fewer tokens is left out.
        const auto text = sequencer->getStringAttribute ("Seq");
        const auto groupSize = seq.version == 2 ? 4 : 3;
        const auto start = text.getCharPointer();
        juce::String::CharPointerType tokens[4] { start, start, start, start };
        int taken = 0;

        StateSectionHelpers::forEachToken (text, [&] (juce::String::CharPointerType token)
        {
            tokens[taken++] = token;

            if (taken < groupSize)
                return true;

            taken = 0;
            const SequencerStep step { readInt (tokens[0]), readInt (tokens[1]), readFloat (tokens[2]),
                                       groupSize == 4 && readInt (tokens[3]) != 0 };

            if (! budget.spend (writtenLengthOfStep (step) + 1))
                return false;

            seq.addStep (step.first, step.second, step.value, step.flag);
            return true;
        });
    }

    // Writing a speed that is not a number is undefined in JUCE; such a speed counts as absent.
    if (const auto speed = doubleAttribute (*sequencer, "Speed", seq.speed); ! std::isnan (speed))
        seq.speed = speed;

    seq.numSteps = intAttribute (*sequencer, "Steps", seq.numSteps);
    seq.arpMode = intAttribute (*sequencer, "ArpMode", seq.arpMode);

    if (sequencer->hasAttribute ("Human"))
        seq.human = intAttribute (*sequencer, "Human") != 0;

    callListenersLastToFirst (seq.listeners, [] (SequencerSteps::Listener& l) { l.sequencerChanged(); });
}
} // namespace morvane
