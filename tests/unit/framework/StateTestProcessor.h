#pragma once

// A small processor on the framework base for the state tests: no audio, a product-like
// parameter set on request, and a log of what it hears around restores.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>
#include <vector>

#include "DrelAudioProcessor.h"
#include "TestSupport.h"
#include "TypedParameters.h"

namespace vtest
{
using EventLog = std::vector<std::string>;

class StateTestProcessor : public morvane::DrelAudioProcessor
{
public:
    StateTestProcessor()
        : DrelAudioProcessor (BusesProperties()
                                  .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                  .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    void presetLoaded() override
    {
        log.push_back ("processor.presetLoaded");
        suspendedWhenLoaded = isSuspended();
    }

    float LoadingOldParameterValueFromPreset (juce::String identifier, float value) override
    {
        hookedIdentifiers.add (identifier);
        return oldValueHook ? oldValueHook (identifier, value) : value;
    }

    // A delay-like set: a note index (0..18 step 1, default "1/4"), levels, switches.
    void addProductLikeParameters()
    {
        pluginState.addAudioParameter (new morvane::DrelAudioParameter ("dspe", "Rate", 12.0f, 0.0f, 18.0f, 1.0f, 1.0f));
        pluginState.addAudioParameter (new morvane::PercentParameter ("dfee", "Feedback", 0.193f, 0.0f, 1.0f, 0.0f, 1.0f));
        pluginState.addAudioParameter (new morvane::DecibelsParameter ("dmix", "Level", 0.0f, -24.0f, 0.0f, 0.0f, 1.0f));
        pluginState.addAudioParameter (new morvane::OnOffParameter ("wetOn", "Wet", 0.0f, 0.0f, 1.0f, 1.0f, 1.0f));
        pluginState.addAudioParameter (new morvane::OnOffParameter ("bypass", "Bypass", 0.0f, 0.0f, 1.0f, 1.0f, 1.0f));
    }

    morvane::DrelAudioParameter& parameter (const char* identifier)
    {
        return *pluginState.getParameter (identifier);
    }

    EventLog log;
    bool suspendedWhenLoaded = false;
    juce::StringArray hookedIdentifiers;
    std::function<float (const juce::String&, float)> oldValueHook;
};

// A state listener that writes its name into a shared log.
struct LoggingStateListener : public morvane::PluginState::Listener
{
    LoggingStateListener (EventLog& target, std::string listenerName) : log (target), name (std::move (listenerName)) {}

    void beforePresetLoaded() override { log.push_back (name + ".beforePresetLoaded"); }
    void presetLoaded() override       { log.push_back (name + ".presetLoaded"); }

    EventLog& log;
    std::string name;
};

// Listens to the processor for the host display refreshes a restore asks for.
struct HostDisplayListener : public juce::AudioProcessorListener
{
    explicit HostDisplayListener (EventLog& target) : log (target) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        log.push_back (std::string ("host.display")
                       + (details.latencyChanged ? " latency" : "")
                       + (details.parameterInfoChanged ? " parameters" : "")
                       + (details.programChanged ? " program" : "")
                       + (p->isSuspended() ? " suspended" : ""));
    }

    EventLog& log;
};

// A processor with the product-like parameters and its preset folders ("Vantrel", ".vtrl") set
// up in a temporary data folder.
struct PresetFolderFixture
{
    PresetFolderFixture()
    {
        p.pluginState.setUpPresetFolders ("Vantrel", "vtrl");
        p.addProductLikeParameters();
    }

    juce::File presets() const { return p.pluginState.presetsFolder; }

    ScopedDataHome home; // first: the processor finds its data folder through it
    StateTestProcessor p;
};

inline std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    return juce::parseXML (text);
}

inline juce::String singleLine (const juce::XmlElement& element)
{
    return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// A silent 8-bit mono WAV file of the given length in JUCE's base-64 form, as a sample slot's
// "AudioBuffer": each sample is written back as two channels of 32 bits, eight times its size.
inline std::string silentSampleText (int length)
{
    juce::MemoryBlock wav;
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (wav, false), 44100.0, 1, 8, {}, 0));
        juce::AudioBuffer<float> silence (1, length);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, length);
    }
    return wav.toBase64Encoding().toStdString();
}
} // namespace vtest
