/*
 * Looks up pictures among the compiled-in binary resources by file name and decodes them through
 * JUCE's image cache. The fixed getters and button() only build file names and pass them to
 * named().
 */
#include "EmbeddedPictures.h"

#include <BinaryData.h>

namespace pictures
{
juce::Image named (const juce::String& fileName)
{
    // The resource compiler names each file after its name with every other character made '_'.
    juce::String resourceName;

    // For example, "resource_Knob_large.png" becomes "resource_Knob_large_png": the dot is the
    // only character replaced.
    for (const auto c : fileName)
        resourceName += juce::String::charToString (juce::CharacterFunctions::isLetterOrDigit (c) ? c : (juce::juce_wchar) '_');

    int size = 0;

    // A missing resource, or one with no bytes, gives the invalid image and not a decoding
    // attempt.
    if (const auto* data = BinaryData::getNamedResource (resourceName.toRawUTF8(), size); data != nullptr && size > 0)
        return juce::ImageCache::getFromMemory (data, size);

    return {};
}

juce::Image background()     { return named ("resource_MainUI_background.png"); }
juce::Image largeKnobStrip() { return named ("resource_Knob_large.png"); }
juce::Image smallKnobStrip() { return named ("resource_Knob_small.png"); }
juce::Image faderStrip()     { return named ("resource_Fader.png"); }

ButtonImages button (const juce::String& name)
{
    // For "Save", this looks up resource_Save_on.png, resource_Save_off.png and
    // resource_Save_over.png. Any one that is missing leaves that member invalid.
    const auto prefix = "resource_" + name + "_";
    return { named (prefix + "on.png"), named (prefix + "off.png"), named (prefix + "over.png") };
}
} // namespace pictures
