// One instance of a VST 3 bundle loaded into this process, reached through its IComponent as a
// bare host reaches it. Needs the VST 3 SDK's headers that JUCE carries on the include path.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include <algorithm>
#include <memory>
#include <string>

namespace vtest
{
// A host's stream over bytes it holds, read where they are: one that can tell its size (as
// ISizeableStream) or not, that gives at most mostPerRead bytes a read, and that may claim to
// have given claimedExtra bytes more than it did.
class HostStream : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    struct Shape
    {
        bool sized = true;
        Steinberg::int32 mostPerRead = 0x7fffffff;
        Steinberg::int32 claimedExtra = 0;
    };

    HostStream (const void* data, size_t size, Shape streamShape)
        : bytes (static_cast<const char*> (data)), numBytes ((Steinberg::int64) size), shape (streamShape) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        QUERY_INTERFACE (iid, obj, Steinberg::FUnknown::iid, Steinberg::IBStream)
        QUERY_INTERFACE (iid, obj, Steinberg::IBStream::iid, Steinberg::IBStream)

        if (shape.sized)
            QUERY_INTERFACE (iid, obj, Steinberg::ISizeableStream::iid, Steinberg::ISizeableStream)

        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    // Kept by its maker: the counts only have to balance.
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 asked, Steinberg::int32* numBytesRead) override
    {
        const auto given = (Steinberg::int32) std::max<Steinberg::int64> (0, std::min<Steinberg::int64> ({ asked, shape.mostPerRead, numBytes - position }));
        std::copy (bytes + position, bytes + position + given, static_cast<char*> (buffer));
        position += given;

        if (numBytesRead != nullptr)
            *numBytesRead = given > 0 ? given + shape.claimedExtra : 0;

        return given > 0 || asked == 0 ? Steinberg::kResultOk : Steinberg::kResultFalse;
    }

    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kResultFalse; }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto from = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : numBytes;

        if (from + pos < 0 || from + pos > numBytes)
            return Steinberg::kResultFalse;

        position = from + pos;

        if (result != nullptr)
            *result = position;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        size = numBytes;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kResultFalse; }

private:
    const char* bytes;
    Steinberg::int64 numBytes, position = 0;
    Shape shape;
    Steinberg::uint32 references = 1;
};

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
        Steinberg::MemoryStream stream;
        component->getState (&stream);
        return { stream.getData(), (size_t) stream.getSize() };
    }

    // Whether the instance took the state, handed over in a stream of the shape given.
    bool setState (const void* chunk, size_t size, HostStream::Shape shape = {}) const
    {
        HostStream stream (chunk, size, shape);
        return component->setState (&stream) == Steinberg::kResultOk;
    }

private:
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    Steinberg::Vst::IComponent* component = nullptr;
};
} // namespace vtest
