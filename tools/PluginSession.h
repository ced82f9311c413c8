// One hosted plug-in instance, loaded from a bundle through JUCE's VST 3 hosting, and what the
// tool asks of it: identity, buses and layouts, parameters, state.
#pragma once

#include "HostCommandLine.h"
#include "HostReport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vhost
{
class PluginSession
{
public:
    // Loads the first plug-in class of the bundle. Must run on the message thread.
    bool load (const juce::String& bundlePath, double sampleRate, int blockSize, juce::String& error);

    juce::AudioPluginInstance& getInstance() const { return *instance; }
    const juce::File& getBundle() const { return bundle; }

    void reportIdentity (HostReport& report) const;
    void reportBuses (HostReport& report) const;
    // Asks the plug-in about a set of layouts; only while it is not prepared.
    void reportLayouts (HostReport& report) const;
    void reportProcessing (HostReport& report) const;
    void reportParameters (HostReport& report) const;

    bool applyLayout (int channels, juce::String& error);
    bool loadState (const juce::File& file, bool raw, juce::String& error);
    bool applySetting (const ParameterSetting& setting, int settingIndex, HostReport& report, juce::String& error);
    bool saveState (const juce::File& file, bool raw, juce::String& error) const;

    // Whether JUCE's VST 3 client can read the chunk's framing without reading outside it.
    static bool checkComponentChunk (const juce::MemoryBlock& chunk, juce::String& why);

    // The plug-in's own state as it stands now, without the client's framing: what the client
    // would hand the plug-in's setStateInformation on a restore.
    bool getPluginData (juce::MemoryBlock& data, juce::String& error) const;

    // The component chunk (IComponent::getState) out of JUCE's host state.
    static bool componentChunkFromHostState (const juce::MemoryBlock& hostState, juce::MemoryBlock& chunk);

    void release();

private:
    juce::AudioProcessorParameter* findParameter (const juce::String& key, juce::String& error) const;

    juce::File bundle;
    juce::PluginDescription description;
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace vhost
