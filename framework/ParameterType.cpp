/*
 * Reads typed text as a number, and maps the owner's current value to text or a ranged value
 * through the type's range.
 */
#include "ParameterType.h"
#include "DrelAudioParameter.h"
#include "XmlText.h"

#include <cmath>

namespace morvane
{
double readLeadingNumber (const juce::String& text)
{
    // Typed by the user in the host: read without JUCE's exponent overflow.
    const auto number = readDouble (text);
    return std::isnan (number) ? 0.0 : number;
}

float ParameterType::getValueForText (const juce::String& text) const
{
    // Clamped before normalising: with a range of 0 to 10, "25" becomes 10 and so 1.0.
    const auto number = (float) juce::jlimit ((double) range.start, (double) range.end, readLeadingNumber (text));
    return range.convertTo0to1 (number);
}

float ParameterType::currentNormalisedValue() const
{
    // Without an owner the value is 0, the start of the range.
    return owner != nullptr ? owner->getValue() : 0.0f;
}

juce::String ParameterType::getText() const
{
    return getTextFor (currentNormalisedValue());
}

float ParameterType::getRangedValue() const
{
    return getRangedValueFor (currentNormalisedValue());
}
} // namespace morvane
