#include "DrelAudioProcessor.h"
#include "HostStateBlob.h"
#include "LevelMeter.h"
#include "MessageThreadHold.h"
#include "XmlText.h"

namespace morvane
{
DrelAudioProcessor::DrelAudioProcessor (const BusesProperties& ioLayouts)
    : juce::AudioProcessor (ioLayouts),
      pluginState (*this)
{
    pluginState.addListener (this);
}

DrelAudioProcessor::~DrelAudioProcessor()
{
    pluginState.removeListener (this);

    // The state's timers and the parameters' pending control refreshes are served by the message
    // thread, which may be another thread than the host's: stop them while it is held still, so
    // none of them is running while its object goes away. Once the loop has stopped none can run,
    // and they are stopped without the hold.
    const MessageThreadHold messageThread;

    pluginState.bpmAndTimeSignature.stopTimer();

    for (auto* meter : pluginState.levelMeters)
        meter->stopTimer();

    pluginState.dummyParameter->cancelPendingUpdate();

    for (auto* parameter : getParameters())
        if (auto* updater = dynamic_cast<juce::AsyncUpdater*> (parameter))
            updater->cancelPendingUpdate();
}

const juce::String DrelAudioProcessor::getName() const      { return "Morvane Vantrel"; }
double DrelAudioProcessor::getTailLengthSeconds() const      { return 0.0; }
bool DrelAudioProcessor::acceptsMidi() const                 { return false; }
bool DrelAudioProcessor::producesMidi() const                { return false; }
bool DrelAudioProcessor::hasEditor() const                   { return true; }
int DrelAudioProcessor::getNumPrograms()                     { return 1; }
int DrelAudioProcessor::getCurrentProgram()                  { return 0; }
void DrelAudioProcessor::setCurrentProgram (int)             {}
const juce::String DrelAudioProcessor::getProgramName (int)  { return pluginState.presetName; }
void DrelAudioProcessor::changeProgramName (int, const juce::String&) {}

const juce::String DrelAudioProcessor::getInputChannelName (int channelIndex) const  { return juce::String (channelIndex + 1); }
const juce::String DrelAudioProcessor::getOutputChannelName (int channelIndex) const { return juce::String (channelIndex + 1); }
bool DrelAudioProcessor::isInputChannelStereoPair (int) const  { return true; }
bool DrelAudioProcessor::isOutputChannelStereoPair (int) const { return true; }
bool DrelAudioProcessor::silenceInProducesSilenceOut() const   { return false; }

void DrelAudioProcessor::presetLoaded() {}

float DrelAudioProcessor::LoadingOldParameterValueFromPreset (juce::String, float value)
{
    return value;
}

//==============================================================================
void DrelAudioProcessor::setStringParameter (const juce::String& name, const juce::String& value)
{
    for (auto* stringParameter : pluginState.stringParameters)
    {
        if (stringParameter->name == name)
        {
            stringParameter->value = value;
            return;
        }
    }

    pluginState.addStringParameter (name, value);
}

void DrelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The host may call from a thread of its own: the message thread is held first (a save goes
    // on without it once the loop has stopped), then the audio callback, the order every thread
    // uses. The audio callback waits only for the state to be copied; its text, up to a megabyte,
    // is written after.
    const MessageThreadHold messageThread;
    PluginState::StateCopy copy;

    {
        const juce::ScopedLock audioCallbackLock (getCallbackLock());

        if (const auto width = UIWidth.load(); width > 0)
        {
            setStringParameter ("UIWidth", juce::String (width));
            setStringParameter ("UIHeight", juce::String (UIHeight.load()));
        }

        copy = pluginState.copyState();
    }

    HostStateBlob::write (*PluginState::toStateXml (std::move (copy)), destData);
}

int DrelAudioProcessor::rememberedSize (const juce::String& name) const
{
    for (auto* stringParameter : pluginState.stringParameters)
        if (stringParameter->name == name)
            return readInt (stringParameter->value);

    return 0;
}

void DrelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool DrelAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    // The host may call from a thread of its own, and several instances at once. The message
    // thread is held first, then the outside read's turn in JUCE's name pool (which the parsed
    // state keeps until it is gone), then the audio callback: the order every thread uses. The
    // bytes are parsed before the callback lock, so the audio callback waits only for the restore
    // itself. Once the message loop has stopped, the parameters' listeners can no longer be kept
    // still: the restore is refused rather than run beside them.
    const MessageThreadHold messageThread;

    if (! messageThread.isHeld())
        return false;

    const auto parsed = HostStateBlob::read (data, sizeInBytes);

    if (! PluginState::isStateElement (parsed.element.get()))
        return false;

    {
        const juce::ScopedLock audioCallbackLock (getCallbackLock());
        pluginState.updateStateFromXML (parsed.element.get());
    }

    UIWidth = rememberedSize ("UIWidth");
    UIHeight = rememberedSize ("UIHeight");
    return true;
}
} // namespace morvane
