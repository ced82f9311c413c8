#pragma once

#include "DrelAudioProcessorEditor.h"
#include "MainUI.h"

class DualChannelDelayAudioProcessor;

// The delay's editor window: the scaled main panel, bound to the processor's state. After every
// restore of the state it shows the restored threshold on the input meter and the restored preset
// name; a restore on a host thread hands that work to the message thread.
class DualChannelDelayAudioProcessorEditor : public morvane::DrelAudioProcessorEditor,
                                             public morvane::PluginState::Listener
{
public:
    explicit DualChannelDelayAudioProcessorEditor (DualChannelDelayAudioProcessor& owner);
    ~DualChannelDelayAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    // Any thread: restores from the host arrive on the host's thread.
    void presetLoaded() override;

    MainUI* mainUI = nullptr;
    DualChannelDelayAudioProcessor* processor = nullptr;

private:
    void showRestoredState();

    // Made here, on the message thread, so that a host thread only ever copies it.
    const juce::Component::SafePointer<DualChannelDelayAudioProcessorEditor> self { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DualChannelDelayAudioProcessorEditor)
};
