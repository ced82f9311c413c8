// One instance of a VST 3 bundle loaded into this process, reached through its IComponent as a
// bare host reaches it. Needs the VST 3 SDK's headers that JUCE carries on the include path.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include "tools/Vst3MemoryStream.h"

#include <memory>
#include <string>

namespace vtest
{
class BundleInstance
{
public:
    explicit BundleInstance (const juce::String& bundle)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle);

        if (types.isEmpty())
            return;

        juce::String error;
        instance = format.createInstanceFromDescription (*types.getFirst(), 48000.0, 512, error);

        struct Finder : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        };

        Finder finder;

        if (instance != nullptr)
            instance->getExtensions (finder);

        component = finder.component;
    }

    bool loaded() const { return component != nullptr; }

    std::string getState() const
    {
        vhost::Vst3MemoryStream stream;
        component->getState (&stream);
        return { stream.written().begin(), stream.written().end() };
    }

    // Whether the instance took the state, handed over in a stream of the shape given.
    bool setState (const void* chunk, size_t size, vhost::Vst3MemoryStream::Shape shape = {}) const
    {
        vhost::Vst3MemoryStream stream (chunk, size, shape);
        return component->setState (&stream) == Steinberg::kResultOk;
    }

private:
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    Steinberg::Vst::IComponent* component = nullptr;
};
} // namespace vtest
