/*
 * Reads VST 3 information straight through the SDK interfaces. Factory and class info come from
 * the bundle library's GetPluginFactory, and the current latency from the instance's
 * IAudioProcessor. Raw state bytes are handed to IComponent::setState. componentOf takes the
 * IComponent out of a JUCE instance through its extensions visitor, and the interfaces queried
 * from it here are released after use.
 */
#include "Vst3Direct.h"
#include "Vst3MemoryStream.h"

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
// The SDK's fixed-size char fields may lack a terminator; strnlen stops at the array's size, so
// the text never runs past it.
template <size_t size>
juce::String fixedText (const char (&text)[size])
{
    return juce::String::fromUTF8 (text, (int) strnlen (text, size));
}

// The 16 bytes of the class ID as hex digits with no separators, in upper case.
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

// Only visitVST3Client sets the pointer, so the result is null for an instance that is not a VST 3
// client.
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

// Builds Contents/<machine>-linux/<name>.so. For example, a bundle Foo.vst3 on x86_64 gives
// Contents/x86_64-linux/Foo.so. If uname fails, the folder name becomes just "-linux".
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

    // IPluginFactory2 is optional. Without it, the sub-categories, vendor, version and sdk-version
    // keys are left out for every class.
    IPluginFactory2* factory2 = nullptr;
    if (factory->queryInterface (IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)) != kResultOk)
        factory2 = nullptr;

    const int count = (int) factory->countClasses();
    report.add ("class.count", count);

    for (int i = 0; i < count; ++i)
    {
        const juce::String prefix = "class." + juce::String (i) + ".";
        PClassInfo info;
        // A class whose info cannot be read is skipped, but it still counts in class.count, which
        // leaves a gap in the class.N numbering.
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

    // Releases the interfaces taken here before the library handle closes at the end of the
    // function.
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

    // Asked at this moment, so a latency change shows up before JUCE's message loop has passed it
    // on.
    const auto latency = (int) processor->getLatencySamples();
    processor->release();
    return latency;
}

std::optional<bool> setComponentState (const juce::AudioPluginInstance& instance, const juce::MemoryBlock& bytes, bool sized)
{
    auto* component = componentOf (instance);
    if (component == nullptr)
        return std::nullopt;

    // The stream reads the caller's bytes where they are, and sized decides whether it offers
    // ISizeableStream.
    Vst3MemoryStream stream (bytes.getData(), bytes.getSize(), { sized });
    return component->setState (&stream) == Steinberg::kResultOk;
}
} // namespace vhost
