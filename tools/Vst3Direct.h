// What the tool reads straight through the VST 3 interfaces, where JUCE's hosting keeps no
// copy or only a late one: the factory's classes (JUCE keeps a hash of the class ID) and the
// plug-in's latency (JUCE's copy follows a change only once its message loop has run).
#pragma once

#include "HostReport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace vhost
{
// The shared library inside a bundle, where a Linux host looks for it.
juce::File findBundleLibrary (const juce::File& bundle);

// Adds "factory.*" and "class.N.*" entries; "factory.error" when the factory cannot be read.
void reportFactoryClasses (const juce::File& bundle, HostReport& report);

// The latency the plug-in's IAudioProcessor reports now, in samples.
std::optional<int> queryLatencySamples (const juce::AudioPluginInstance& instance);

// Hands the bytes to the plug-in's IComponent::setState as they are, as a bare host does: in a
// stream over them that tells its size, or (sized false) in one that cannot. Whether the plug-in
// accepted them; nothing when the instance has no IComponent.
std::optional<bool> setComponentState (const juce::AudioPluginInstance& instance, const juce::MemoryBlock& bytes, bool sized);
} // namespace vhost
