#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginState.h"
#include "VST3ClientState.h"

#include <atomic>

namespace morvane
{
// The framework's processor base: owns the instance's PluginState, remembers the editor size the
// project should restore, and saves and restores the whole state as the host state blob.
class DrelAudioProcessor : public juce::AudioProcessor,
                           public PluginState::Listener,
                           public platform::CheckedStateRestore
{
public:
    explicit DrelAudioProcessor (const BusesProperties& ioLayouts);
    ~DrelAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override = 0;
    void releaseResources() override = 0;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override = 0;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override = 0;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // The restore itself, all or nothing: false when the bytes hold no state of ours, or when the
    // host is shutting down and the message thread can no longer be held; nothing changes then.
    bool restoreState (const void* data, int sizeInBytes) override;

    // Channel answers of the older host interface; JUCE 7 no longer asks them itself.
    virtual const juce::String getInputChannelName (int channelIndex) const;
    virtual const juce::String getOutputChannelName (int channelIndex) const;
    virtual bool isInputChannelStereoPair (int index) const;
    virtual bool isOutputChannelStereoPair (int index) const;
    virtual bool silenceInProducesSilenceOut() const;

    // Told after every restore of the state.
    void presetLoaded() override;
    // Translates a stored normalised value of a preset of format version 0; unchanged by default.
    virtual float LoadingOldParameterValueFromPreset (juce::String identifier, float value);

    PluginState pluginState;
    // The editor's size for this instance (0: none). The editor writes them on the message thread
    // while the host may be saving the state on a thread of its own.
    std::atomic<int> UIWidth { 0 };
    std::atomic<int> UIHeight { 0 };

private:
    void setStringParameter (const juce::String& name, const juce::String& value);
    int rememberedSize (const juce::String& name) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrelAudioProcessor)
};
} // namespace morvane
