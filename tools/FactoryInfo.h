// What the bundle's VST 3 factory says about itself and its classes, read straight from
// GetPluginFactory: JUCE's plug-in description keeps only a hash of the class ID.
#pragma once

#include "HostReport.h"

namespace vhost
{
// The shared library inside a bundle, where a Linux host looks for it.
juce::File findBundleLibrary (const juce::File& bundle);

// Adds "factory.*" and "class.N.*" entries; "factory.error" when the factory cannot be read.
void reportFactoryClasses (const juce::File& bundle, HostReport& report);
} // namespace vhost
