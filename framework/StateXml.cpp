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

static size_t decimalDigits (juce::uint64 v) noexcept
{
    size_t digits = 1;

    for (; v >= 10; v /= 10)
        ++digits;

    return digits;
}

// At least the length of stepText (step), found without making the text: each restored step
// is measured against the budget, and there can be many.
static size_t writtenLengthOfStep (const SequencerStep& step)
{
    const auto intLength = [] (int v) { return decimalDigits ((juce::uint64) std::abs ((juce::int64) v)) + (v < 0 ? 1 : 0); };
    const auto v = (double) step.value;
    size_t valueLength;

    // Rounding to five decimals can add a digit in front ("9.999999" is "10.00000").
    if (std::isfinite (v) && std::abs (v) < 1.0e9)
        valueLength = decimalDigits ((juce::uint64) std::abs (v) + 1) + 6 + (std::signbit (v) ? 1 : 0);
    else
        valueLength = (size_t) juce::String (v, 5).getNumBytesAsUTF8();

    return intLength (step.first) + intLength (step.second) + valueLength + 4;
}

juce::String PluginState::sequencerStepsAsText()
{
    // Held so that a save never reads steps a restore is deleting.
    const juce::ScopedLock sl (sequencerSteps.lock);
    juce::MemoryOutputStream text;

    for (auto* step : sequencerSteps.steps)
    {
        if (text.getDataSize() > 0)
            text << ",";

        text << stepText (*step);
    }

    return text.toUTF8();
}

size_t PluginState::savedStateBudget() const
{
    // Room for everything a restore does not take from outside as it is: the declaration, the
    // tags, the preset version, each parameter's name and value, the names of the string
    // parameters and sections, the sequencer's numbers, and for each attribute the line break and
    // indent of the file's layout, and the preset's name and bank.
    size_t reserved = 8192 + 2 * maximumPresetNameBytes;

    for (auto* parameter : parameters)
        reserved += (size_t) parameter->identifier.getNumBytesAsUTF8() + 64;

    for (auto* stringParameter : stringParameters)
        reserved += (size_t) stringParameter->name.getNumBytesAsUTF8() + 32;

    for (auto* array : floatArrays)
        reserved += (size_t) array->name.getNumBytesAsUTF8() + 32 + (size_t) array->count * 24;

    // A rack order's own positions; those a restore adds take their own room.
    for (auto* rack : rackOrders)
        reserved += (size_t) rack->slots * 12;

    if (modulationMatrixState != nullptr)
        reserved += (size_t) modulationMatrixState->numRows * 7 * 64;

    reserved += (size_t) (sampleSlots.size() + envelopeStages.size() + rackOrders.size() + tableSlots.size()
                          + floatArrayGroups.size()) * 512;

    return reserved < maximumTextFileBytes ? maximumTextFileBytes - reserved : 0;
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

    if (sequencer == nullptr)
        return;

    auto& seq = sequencerSteps;
    seq.version = intAttribute (*sequencer, "Version", 1);

    // The name first: the steps, which this product only carries, get what room is left.
    seq.name = budget.keep (sequencer->getStringAttribute ("Name", seq.name));

    {
        const juce::ScopedLock sl (seq.lock);
        seq.steps.clear();

        // Read in one pass: each complete group of tokens between the commas is a step, as long
        // as its written form still fits.
        const auto text = sequencer->getStringAttribute ("Seq");
        const auto groupSize = seq.version == 2 ? 4 : 3;
        auto p = text.getCharPointer();

        while (! p.isEmpty())
        {
            juce::String::CharPointerType tokens[4] { p, p, p, p };
            bool complete = true;

            for (int k = 0; k < groupSize; ++k)
            {
                tokens[k] = p;

                while (! p.isEmpty() && *p != ',')
                    ++p;

                if (k < groupSize - 1)
                {
                    if (p.isEmpty())
                    {
                        complete = false;
                        break;
                    }

                    ++p;
                }
            }

            if (! complete)
                break;

            const SequencerStep step { readInt (tokens[0]), readInt (tokens[1]), readFloat (tokens[2]),
                                       groupSize == 4 && readInt (tokens[3]) != 0 };

            if (! budget.spend (writtenLengthOfStep (step) + 1))
                break;

            seq.addStep (step.first, step.second, step.value, step.flag);

            if (p.isEmpty())
                break;

            ++p;
        }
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
