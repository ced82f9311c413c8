#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace morvane
{
class DrelAudioParameter;

// The number at the start of a typed text (white space skipped; sign, decimal point, exponent and
// "inf" accepted); 0 when there is none or when it is not a number.
double readLeadingNumber (const juce::String& text);

// A strategy a parameter can own to replace its range mapping and its value text.
// The type maps a normalised value through its own range; the parameter copies that range
// when the type is attached, so bound controls work in the type's units.
class ParameterType
{
public:
    ParameterType() = default;
    virtual ~ParameterType() = default;

    // Text and ranged value of an arbitrary normalised value.
    virtual juce::String getTextFor (float normalisedValue) const = 0;
    virtual float getRangedValueFor (float normalisedValue) const = 0;

    // Normalised value (0..1) for a typed text. By default the text is read as a number in the
    // type's range units, clamped to the range.
    virtual float getValueForText (const juce::String& text) const;

    // Detaches the type from anything it listens to; called before a replaced type is deleted.
    virtual void removeAnyListeners() {}

    // Text and ranged value of the owner's current value (range start when not attached).
    juce::String getText() const;
    float getRangedValue() const;

    juce::NormalisableRange<float> range { 0.0f, 1.0f, 0.0f, 1.0f };
    DrelAudioParameter* owner = nullptr;

private:
    float currentNormalisedValue() const;

    JUCE_DECLARE_NON_COPYABLE (ParameterType)
};
} // namespace morvane
