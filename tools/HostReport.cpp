#include "HostReport.h"

#include <cmath>
#include <cstdio>

namespace vhost
{
juce::String HostReport::formatNumber (double value)
{
    if (std::isnan (value))
        return "nan";
    if (std::isinf (value))
        return value > 0 ? "inf" : "-inf";

    char text[64];
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

static juce::String valueAsText (const juce::var& value)
{
    if (value.isBool())
        return static_cast<bool> (value) ? "true" : "false";
    if (value.isDouble())
        return HostReport::formatNumber (static_cast<double> (value));
    return value.toString();
}

juce::String HostReport::toText() const
{
    juce::String text;

    // One line each: a line break inside a value shows as "\n" or "\r", and a backslash as "\\",
    // so that a backslash followed by n is not read as a line break.
    for (const auto& [key, value] : entries)
        text << key << ": " << valueAsText (value).replace ("\\", "\\\\").replace ("\n", "\\n").replace ("\r", "\\r") << "\n";

    return text;
}

juce::String HostReport::toJson() const
{
    // JSON has no NaN or infinity: such numbers are written as their text.
    auto* object = new juce::DynamicObject();

    for (const auto& [key, value] : entries)
    {
        if (value.isDouble() && ! std::isfinite (static_cast<double> (value)))
            object->setProperty (key, valueAsText (value));
        else
            object->setProperty (key, value);
    }

    return juce::JSON::toString (juce::var (object), false) + "\n";
}
} // namespace vhost
