#include "DrelAudioParameter.h"

#include <cmath>

namespace morvane
{
DrelAudioParameter::DrelAudioParameter (const juce::String& parameterIdentifier, juce::String parameterName,
                                        float defaultRangedValue, float minimum, float maximum,
                                        float interval, float skew)
    : identifier (parameterIdentifier),
      name (std::move (parameterName))
{
    setRange (minimum, maximum, interval, skew);

    defaultValue = normalise (defaultRangedValue);
    value = defaultValue;

    valueCallbacks.ensureStorageAllocated (32);
}

DrelAudioParameter::~DrelAudioParameter()
{
    // The type is deleted without removeAnyListeners(): whatever it listens to (the tempo holder)
    // is owned by the plug-in state, which is gone before the parameters are.
    cancelPendingUpdate();
}

//==============================================================================
float DrelAudioParameter::getValue() const
{
    return value.load();
}

void DrelAudioParameter::setValue (float newValue)
{
    if (! std::isfinite (newValue))
        return;

    if (value.load() == newValue)
        return;

    updatingControls = true;
    value = newValue;

    runValueCallbacks();

    if (asyncControlUpdates.load())
        triggerAsyncUpdate();
}

float DrelAudioParameter::getDefaultValue() const
{
    return defaultValue;
}

juce::String DrelAudioParameter::getName (int) const
{
    return name;
}

juce::String DrelAudioParameter::getLabel() const
{
    return {};
}

juce::String DrelAudioParameter::getText (float normalisedValue, int) const
{
    if (boundSlider != nullptr && ! boundSlider->isEnabled())
        return "Disabled";

    if (type != nullptr)
        return type->getTextFor (normalisedValue);

    return juce::String (getRangedValueFor (normalisedValue), 2);
}

float DrelAudioParameter::getValueForText (const juce::String& text) const
{
    if (type != nullptr)
        return type->getValueForText (text);

    return normalise ((float) readLeadingNumber (text));
}

//==============================================================================
float DrelAudioParameter::getRangedValue() const
{
    return getRangedValueFor (getValue());
}

float DrelAudioParameter::getRangedValueFor (float normalisedValue) const
{
    if (type != nullptr)
        return type->getRangedValueFor (normalisedValue);

    // The mapping clamps to 0..1 itself; clamping first keeps out-of-range host values quiet.
    return range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue));
}

float DrelAudioParameter::normalise (float rangedValue) const
{
    if (std::isnan (rangedValue))
        return 0.0f;

    return range.convertTo0to1 (juce::jlimit (range.start, range.end, rangedValue));
}

void DrelAudioParameter::updateAudioSection()
{
    const juce::ScopedLock sl (lock);
    runValueCallbacks();
}

void DrelAudioParameter::runValueCallbacks()
{
    // Each callback gets a freshly computed value: an earlier callback may have changed what the
    // mapping reads (a type's tempo, for instance).
    for (int i = 0; i < valueCallbacks.size(); ++i)
        valueCallbacks.getReference (i) (getRangedValue());
}

void DrelAudioParameter::setRange (float start, float end, float interval, float skew)
{
    range.start = start;
    range.end = end;
    range.interval = interval;
    range.skew = skew;
}

void DrelAudioParameter::setParameterType (ParameterType* newType)
{
    std::unique_ptr<ParameterType> incoming (newType);

    if (incoming != nullptr)
    {
        incoming->owner = this;
        range = incoming->range;
    }

    if (type != nullptr)
        type->removeAnyListeners();

    type = std::move (incoming);
}

//==============================================================================
// The control side (binding, control refresh, control callbacks, value bubble and menu) is not
// built yet: these entry points do nothing for now.
void DrelAudioParameter::handleAsyncUpdate() {}
void DrelAudioParameter::sliderDragStarted (juce::Slider*) {}
void DrelAudioParameter::sliderDragEnded (juce::Slider*) {}
void DrelAudioParameter::sliderValueChanged (juce::Slider*) {}
void DrelAudioParameter::buttonStateChanged (juce::Button*) {}
void DrelAudioParameter::buttonClicked (juce::Button*) {}
void DrelAudioParameter::comboBoxChanged (juce::ComboBox*) {}
void DrelAudioParameter::mouseEnter (const juce::MouseEvent&) {}
void DrelAudioParameter::mouseExit (const juce::MouseEvent&) {}
void DrelAudioParameter::mouseDown (const juce::MouseEvent&) {}
void DrelAudioParameter::bind (juce::ComboBox*, bool) {}
void DrelAudioParameter::bindLinked (juce::ComboBox*) {}
void DrelAudioParameter::unBind() {}

// The parameter's value is not a juce::Value; nothing reaches this.
void DrelAudioParameter::valueChanged (juce::Value&) {}
} // namespace morvane
