/*
 * Builds the main panel, binds it to the processor's state and opens at the remembered size; on
 * each state restore it refreshes the input meter's threshold marker and the preset name on the
 * message thread.
 */
#include "DualChannelDelayAudioProcessorEditor.h"

#include "DualChannelDelayAudioProcessor.h"
#include "ParameterIdentifiers.h"
#include "SarrowDefaultLookAndFeel.h"

DualChannelDelayAudioProcessorEditor::DualChannelDelayAudioProcessorEditor (DualChannelDelayAudioProcessor& owner)
    : morvane::DrelAudioProcessorEditor (owner),
      processor (&owner)
{
    auto& state = owner.pluginState;

    // Set before the panel is made, so the panel and its children find it through their parent
    // once added.
    setLookAndFeel (state.lookAndFeel.get());
    state.addListener (this);

    auto panel = std::make_unique<MainUI>();
    mainUI = panel.get();
    setContent (std::move (panel));

    // Binding needs the panel already in place; opening comes last because it reads the design
    // size that MainUI's constructor set.
    mainUI->bindToState (state);
    openAtRememberedSize();
}

DualChannelDelayAudioProcessorEditor::~DualChannelDelayAudioProcessorEditor()
{
    // Stops restores from reaching an editor that is being destroyed.
    processor->pluginState.removeListener (this);
}

void DualChannelDelayAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void DualChannelDelayAudioProcessorEditor::presetLoaded()
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        showRestoredState();
        return;
    }

    // The SafePointer copy turns a call that arrives after the editor closed into nothing.
    juce::MessageManager::callAsync ([editor = self]
    {
        if (editor != nullptr)
            editor->showRestoredState();
    });
}

void DualChannelDelayAudioProcessorEditor::showRestoredState()
{
    auto& state = *mainUI->pluginState;

    mainUI->inputMeter->setThresholdMarker (state.getParameter (SIDECHAIN_THRESHOLD)->getRangedValue());
    mainUI->showPresetName();
    mainUI->repaint();
}
