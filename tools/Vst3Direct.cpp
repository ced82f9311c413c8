#include "Vst3Direct.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <sys/utsname.h>

#include <algorithm>
#include <cstring>

namespace vhost
{
namespace
{
template <size_t size>
juce::String fixedText (const char (&text)[size])
{
    return juce::String::fromUTF8 (text, (int) strnlen (text, size));
}

juce::String hexOf (const Steinberg::TUID cid)
{
    return juce::String::toHexString (cid, sizeof (Steinberg::TUID), 0).toUpperCase();
}

// The class ID as characters, for IDs made of text ("." for bytes that are not printable).
juce::String textOf (const Steinberg::TUID cid)
{
    juce::String text;
    for (size_t i = 0; i < sizeof (Steinberg::TUID); ++i)
    {
        const auto c = (unsigned char) cid[i];
        text << (c >= 0x20 && c < 0x7f ? (char) c : '.');
    }
    return text;
}

// A read-only stream over bytes that stay where they are; it lives on the caller's stack.
class BareStream : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    BareStream (const juce::MemoryBlock& bytesToRead, bool tellsSize)
        : bytes (static_cast<const char*> (bytesToRead.getData())), size ((Steinberg::int64) bytesToRead.getSize()), sized (tellsSize) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;

        if (iidEqual (iid, Steinberg::FUnknown::iid) || iidEqual (iid, Steinberg::IBStream::iid))
            *object = static_cast<Steinberg::IBStream*> (this);
        else if (sized && iidEqual (iid, Steinberg::ISizeableStream::iid))
            *object = static_cast<Steinberg::ISizeableStream*> (this);
        else
        {
            *object = nullptr;
            return Steinberg::kNoInterface;
        }

        return Steinberg::kResultOk;
    }

    Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto n = (Steinberg::int32) std::clamp<Steinberg::int64> (size - position, 0, std::max<Steinberg::int32> (numBytes, 0));
        std::memcpy (buffer, bytes + position, (size_t) n);
        position += n;

        if (numBytesRead != nullptr)
            *numBytesRead = n;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kNotImplemented; }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : size;

        if (base + pos < 0 || base + pos > size)
            return Steinberg::kInvalidArgument;

        position = base + pos;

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

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& result) override
    {
        result = size;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kNotImplemented; }

private:
    const char* bytes;
    Steinberg::int64 size, position = 0;
    bool sized;
};

Steinberg::Vst::IComponent* componentOf (const juce::AudioPluginInstance& instance)
{
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    };

    ComponentFinder finder;
    instance.getExtensions (finder);
    return finder.component;
}
} // namespace

juce::File findBundleLibrary (const juce::File& bundle)
{
    utsname names {};
    const juce::String machine = uname (&names) == 0 ? juce::String (names.machine) : juce::String();

    return bundle.getChildFile ("Contents")
                 .getChildFile (machine + "-linux")
                 .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

void reportFactoryClasses (const juce::File& bundle, HostReport& report)
{
    using namespace Steinberg;
    using GetFactory = IPluginFactory* (PLUGIN_API*)();

    // The host has loaded the module already; this only takes another reference to it.
    juce::DynamicLibrary library;
    if (! library.open (findBundleLibrary (bundle).getFullPathName()))
    {
        report.add ("factory.error", "cannot open the bundle's library");
        return;
    }

    auto getFactory = reinterpret_cast<GetFactory> (library.getFunction ("GetPluginFactory"));
    IPluginFactory* factory = getFactory != nullptr ? getFactory() : nullptr;
    if (factory == nullptr)
    {
        report.add ("factory.error", "the library has no plug-in factory");
        return;
    }

    PFactoryInfo factoryInfo;
    if (factory->getFactoryInfo (&factoryInfo) == kResultOk)
    {
        report.add ("factory.vendor", fixedText (factoryInfo.vendor));
        report.add ("factory.url", fixedText (factoryInfo.url));
        report.add ("factory.email", fixedText (factoryInfo.email));
    }

    IPluginFactory2* factory2 = nullptr;
    if (factory->queryInterface (IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)) != kResultOk)
        factory2 = nullptr;

    const int count = (int) factory->countClasses();
    report.add ("class.count", count);

    for (int i = 0; i < count; ++i)
    {
        const juce::String prefix = "class." + juce::String (i) + ".";
        PClassInfo info;
        if (factory->getClassInfo (i, &info) != kResultOk)
            continue;

        report.add (prefix + "name", fixedText (info.name));
        report.add (prefix + "category", fixedText (info.category));
        report.add (prefix + "cid", hexOf (info.cid));
        report.add (prefix + "cid-text", textOf (info.cid));

        PClassInfo2 info2;
        if (factory2 != nullptr && factory2->getClassInfo2 (i, &info2) == kResultOk)
        {
            report.add (prefix + "sub-categories", fixedText (info2.subCategories));
            report.add (prefix + "vendor", fixedText (info2.vendor));
            report.add (prefix + "version", fixedText (info2.version));
            report.add (prefix + "sdk-version", fixedText (info2.sdkVersion));
        }
    }

    if (factory2 != nullptr)
        factory2->release();
    factory->release();
}

std::optional<int> queryLatencySamples (const juce::AudioPluginInstance& instance)
{
    auto* component = componentOf (instance);
    if (component == nullptr)
        return std::nullopt;

    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    if (component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor))
            != Steinberg::kResultOk
        || processor == nullptr)
        return std::nullopt;

    const auto latency = (int) processor->getLatencySamples();
    processor->release();
    return latency;
}

std::optional<bool> setComponentState (const juce::AudioPluginInstance& instance, const juce::MemoryBlock& bytes, bool sized)
{
    auto* component = componentOf (instance);
    if (component == nullptr)
        return std::nullopt;

    BareStream stream (bytes, sized);
    return component->setState (&stream) == Steinberg::kResultOk;
}
} // namespace vhost
