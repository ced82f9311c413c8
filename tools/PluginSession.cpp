/*
 * Loads one VST 3 plug-in from a bundle through JUCE's VST 3 hosting format, then reports on it
 * and changes it for the host tool's commands. load must succeed first, since every other method
 * dereferences the instance it creates; release ends the session. State moves as JUCE's host
 * state: binary-wrapped XML whose "VST3PluginState" element holds the component chunk as base64
 * text in an "IComponent" child. componentChunkFromHostState unwraps that, and locatePluginData
 * walks the VST 2 framing inside the chunk to check its sizes before the instance ever sees it.
 * Parameter settings are found by index or name, applied as host edits and echoed into the report.
 */
#include "PluginSession.h"
#include "ArgumentPath.h"

#include "Vst3Direct.h"

namespace vhost
{
namespace
{
// Checked before loading, so a state file over 64 MiB is never read into memory; the same limit
// main puts on a bare state file.
constexpr size_t maxStateFileSize = 64 * 1024 * 1024;

// A candidate arrangement of the main input and output bus, reported under "layout." plus its
// name.
struct NamedLayout
{
    const char* name;
    juce::AudioChannelSet input, output;
};

// Bus arrangements a host may propose. Switching a bus off is not probed: JUCE's client takes
// any on/off state and feeds a switched-off input with silence, so the answer says nothing.
std::vector<NamedLayout> probedLayouts()
{
    using Set = juce::AudioChannelSet;
    // The order here is the order of the layout.* keys in the report.
    return {
        { "mono/mono", Set::mono(), Set::mono() },
        { "stereo/stereo", Set::stereo(), Set::stereo() },
        { "mono/stereo", Set::mono(), Set::stereo() },
        { "stereo/mono", Set::stereo(), Set::mono() },
        { "LCR/LCR", Set::createLCR(), Set::createLCR() },
        { "5.1/5.1", Set::create5point1(), Set::create5point1() },
    };
}

juce::String hex32 (int value)
{
    // The cast to uint32 makes a negative id print as its two's complement, so -1 gives 0xFFFFFFFF
    // rather than a minus sign.
    return "0x" + juce::String::toHexString ((juce::uint32) value).paddedLeft ('0', 8).toUpperCase();
}

bool readStateFile (const juce::File& file, juce::MemoryBlock& data, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "state file not found: " + file.getFullPathName();
        return false;
    }
    if ((size_t) file.getSize() > maxStateFileSize)
    {
        error = "state file too large: " + file.getFullPathName();
        return false;
    }
    if (! file.loadFileAsData (data))
    {
        error = "cannot read state file: " + file.getFullPathName();
        return false;
    }
    return true;
}
// The VST 2 framing stores its sizes big-endian; callers must already know that offset + 4 lies
// inside the data.
juce::uint32 bigEndianAt (const char* data, size_t offset)  { return juce::ByteOrder::bigEndianInt (data + offset); }

// The plug-in data inside the chunk ends, when the client wrote it, with its private tail:
// a zero int64, the private data, the size of that data as an int64 and the text
// "JUCEPrivateData". pluginBytes is what precedes the tail: the plug-in's own state.
bool checkPrivateTail (const char* data, size_t size, size_t& pluginBytes, juce::String& why)
{
    // With no marker at the end, the whole blob counts as plug-in bytes and the check passes.
    pluginBytes = size;
    const std::string marker = "JUCEPrivateData";
    // The blob must hold the 15-character marker plus the 8-byte size field before either is read.
    if (size < marker.size() + 8 || std::string (data + size - marker.size(), marker.size()) != marker)
        return true;

    // Read as signed, so a size field with its top bit set shows as negative and is refused below.
    const auto tailSize = (juce::int64) juce::ByteOrder::littleEndianInt64 (data + size - marker.size() - 8);
    // The private data must fit in what precedes the size field, or the client would read before
    // the start of the blob.
    if (tailSize < 0 || (juce::uint64) tailSize > size - marker.size() - 8)
    {
        why = "its private tail claims " + juce::String (tailSize) + " bytes";
        return false;
    }

    // Example: size 100, tailSize 20 gives beforeTail 100 - 15 - 8 - 20 = 57, and pluginBytes 49
    // after the zero int64; under 8 bytes left gives 0.
    const auto beforeTail = size - marker.size() - 8 - (size_t) tailSize;
    pluginBytes = beforeTail >= 8 ? beforeTail - 8 : 0;
    return true;
}

// Where the plug-in's own state lies in a component chunk, behind the VST 2 framing.
bool locatePluginData (const juce::MemoryBlock& chunk, size_t& start, size_t& length, juce::String& why)
{
    const auto* data = static_cast<const char*> (chunk.getData());
    const auto size = chunk.getSize();
    // A chunk with no framing keeps these defaults: all of it is plug-in data.
    start = 0;
    length = size;

    // Under four bytes there is no magic to read, so the chunk counts as a bare blob.
    if (size < 4)
        return true;

    const std::string magic (data, 4);
    if (magic == "VST3")
    {
        why = "it is a VST 3 preset file, not a component chunk";
        return false;
    }

    // Offset of the "CcnK" bank record: 0 when the chunk starts with it, after the VstW header
    // otherwise.
    size_t bank = 0;
    if (magic == "VstW")
    {
        // The header's size field sits at offset 4, and the bank record can start no earlier than
        // offset 12.
        if (size < 12)
        {
            why = "its VstW header is cut short";
            return false;
        }
        // The record starts 8 bytes past the header's declared size; a declared size of 4 puts it
        // at offset 12.
        bank = (size_t) bigEndianAt (data, 4) + 8;
        // Below 12 the record would overlap the header; past size it would lie outside the chunk.
        if (bank < 12 || bank > size)
        {
            why = "its VstW header claims " + juce::String (bank - 8) + " bytes";
            return false;
        }
    }
    else if (magic != "CcnK")
    {
        // Neither magic: a bare plug-in blob, checked only for its private tail.
        return checkPrivateTail (data, size, length, why);
    }

    // The record is 160 bytes starting with "CcnK"; size - bank cannot underflow, since bank is 0
    // or was checked against size.
    if (size - bank < 160 || std::string (data + bank, 4) != "CcnK")
    {
        why = "its bank record is missing or cut short";
        return false;
    }

    // The field at offset 156 of the record gives the plug-in data's length; read signed so a
    // claim above 2^31 is refused.
    const auto declared = (juce::int32) bigEndianAt (data, bank + 156);
    if (declared < 0)
    {
        why = "its bank record claims " + juce::String (declared) + " bytes";
        return false;
    }

    start = bank + 160;
    // A declared length longer than the bytes left is cut to them, so the tail check stays inside
    // the chunk; length is then counted from start.
    return checkPrivateTail (data + start, juce::jmin ((size_t) declared, size - start), length, why);
}
} // namespace

// JUCE's VST 3 client reads the VST 2 framing of a chunk (the "VstW" header, the bank record,
// its private tail) without checking the sizes against the data, and reads outside the chunk
// when they lie. A host only hands back what the plug-in wrote, so such a chunk means a damaged
// file; it is refused here, while a damaged blob inside intact framing still reaches the plug-in.
bool PluginSession::checkComponentChunk (const juce::MemoryBlock& chunk, juce::String& why)
{
    size_t start = 0, length = 0;
    // Only the verdict and why matter here; start and length are dropped.
    return locatePluginData (chunk, start, length, why);
}

bool PluginSession::getPluginData (juce::MemoryBlock& data, juce::String& error) const
{
    juce::MemoryBlock hostState, chunk;
    // The plug-in's own bytes, without the VST 2 framing or private tail, are cut from the state
    // the instance gives now.
    instance->getStateInformation (hostState);

    size_t start = 0, length = 0;
    juce::String why;
    if (! componentChunkFromHostState (hostState, chunk) || ! locatePluginData (chunk, start, length, why))
    {
        // why is appended only when locatePluginData gave a reason; an unwrap failure leaves it
        // empty.
        error = "the plug-in gave no usable component state" + (why.isNotEmpty() ? ": " + why : juce::String());
        return false;
    }

    // start and length were both checked to lie inside chunk.
    data.replaceAll (static_cast<const char*> (chunk.getData()) + start, length);
    return true;
}

bool PluginSession::load (const juce::String& bundlePath, double sampleRate, int blockSize, juce::String& error)
{
    bundle = vhost::fileFromArgument (bundlePath);

    if (! bundle.exists())
    {
        error = "no such bundle: " + bundlePath;
        return false;
    }
    // A check on the path alone, before any library is opened.
    if (! format.fileMightContainThisPluginType (bundle.getFullPathName()))
    {
        error = "not a .vst3 bundle: " + bundlePath;
        return false;
    }

    // JUCE would look for the library itself; asking first gives a clearer message.
    const auto library = findBundleLibrary (bundle);
    if (! library.existsAsFile())
    {
        error = "the bundle has no library for this machine: " + library.getFullPathName();
        return false;
    }

    juce::OwnedArray<juce::PluginDescription> types;
    // Only the first description is used, even when the bundle declares several classes.
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no VST 3 plug-in could be loaded from " + bundlePath;
        return false;
    }

    description = *types.getFirst();
    juce::String creationError;
    // These values only set up the instance; main calls prepareToPlay again after the layout,
    // state and settings are applied.
    instance = format.createInstanceFromDescription (description, sampleRate, blockSize, creationError);

    if (instance == nullptr)
    {
        error = "cannot create an instance of " + description.name
              + (creationError.isNotEmpty() ? ": " + creationError : juce::String());
        return false;
    }

    return true;
}

void PluginSession::reportIdentity (HostReport& report) const
{
    report.add ("name", description.name);
    report.add ("vendor", description.manufacturerName);
    report.add ("category", description.category);
    report.add ("version", description.version);
    report.add ("format", description.pluginFormatName);
    report.add ("unique-id", hex32 (description.uniqueId));
    report.add ("deprecated-uid", hex32 (description.deprecatedUid));
    report.add ("instrument", description.isInstrument);
    report.add ("accepts-midi", instance->acceptsMidi());
    report.add ("produces-midi", instance->producesMidi());
    report.add ("bundle", bundle.getFullPathName());
}

void PluginSession::reportBuses (HostReport& report) const
{
    // Inputs are reported before outputs, and bus indices restart at 0 for each direction.
    for (const bool isInput : { true, false })
    {
        const juce::String prefix = isInput ? "bus.input." : "bus.output.";
        const int count = instance->getBusCount (isInput);
        report.add (prefix + "count", count);

        for (int i = 0; i < count; ++i)
        {
            const auto* bus = instance->getBus (isInput, i);
            const auto busPrefix = prefix + juce::String (i) + ".";
            report.add (busPrefix + "name", bus->getName());
            // The default layout, not the current one, so a layout applied later does not change
            // these keys.
            report.add (busPrefix + "layout", bus->getDefaultLayout().getDescription());
            report.add (busPrefix + "channels", bus->getDefaultLayout().size());
            report.add (busPrefix + "enabled", bus->isEnabledByDefault());
        }
    }
}

void PluginSession::reportLayouts (HostReport& report) const
{
    const auto current = instance->getBusesLayout();

    for (const auto& candidate : probedLayouts())
    {
        // Each candidate starts from the current layout, so buses after the first keep their
        // arrangement.
        auto layout = current;
        // A plug-in with no main input or output bus is refused for every candidate without being
        // asked.
        bool possible = ! layout.inputBuses.isEmpty() && ! layout.outputBuses.isEmpty();

        if (possible)
        {
            layout.inputBuses.getReference (0) = candidate.input;
            layout.outputBuses.getReference (0) = candidate.output;
            // Only asks; the instance's layout is left as it was.
            possible = instance->checkBusesLayoutSupported (layout);
        }

        report.add (juce::String ("layout.") + candidate.name, possible ? "accepted" : "refused");
    }
}

void PluginSession::reportProcessing (HostReport& report) const
{
    report.add ("sample-rate", instance->getSampleRate());
    report.add ("block-size", instance->getBlockSize());
    report.add ("channels.input", instance->getTotalNumInputChannels());
    report.add ("channels.output", instance->getTotalNumOutputChannels());
    // JUCE's own copy of the latency follows the plug-in's change notice only through the
    // message loop; the plug-in's answer is what a host reads on that notice.
    report.add ("latency-samples", queryLatencySamples (*instance).value_or (instance->getLatencySamples()));
    report.add ("tail-seconds", instance->getTailLengthSeconds());
    report.add ("programs", instance->getNumPrograms());
}

void PluginSession::reportParameters (HostReport& report) const
{
    const auto& parameters = instance->getParameters();
    report.add ("parameter.count", parameters.size());

    for (auto* parameter : parameters)
    {
        // The key uses the parameter's own index, not its position in this loop.
        const auto prefix = "parameter." + juce::String (parameter->getParameterIndex()) + ".";
        const float value = parameter->getValue();
        const float defaultValue = parameter->getDefaultValue();

        // Only parameters that expose an ID get a parameter.N.id key.
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            report.add (prefix + "id", withId->getParameterID());

        report.add (prefix + "name", parameter->getName (1024));
        report.add (prefix + "label", parameter->getLabel());
        report.add (prefix + "default", (double) defaultValue);
        report.add (prefix + "default-text", parameter->getText (defaultValue, 1024));
        report.add (prefix + "value", (double) value);
        report.add (prefix + "text", parameter->getText (value, 1024));
        report.add (prefix + "steps", parameter->getNumSteps());
        report.add (prefix + "automatable", parameter->isAutomatable());
    }

    auto* bypass = instance->getBypassParameter();
    // -1 stands for a plug-in with no bypass parameter.
    report.add ("bypass-parameter", bypass != nullptr ? bypass->getParameterIndex() : -1);
}

bool PluginSession::applyLayout (int channels, juce::String& error)
{
    // Any count other than 1 gives stereo.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    auto layout = instance->getBusesLayout();

    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
    {
        error = "the plug-in has no main input and output bus";
        return false;
    }

    layout.inputBuses.getReference (0) = set;
    layout.outputBuses.getReference (0) = set;

    if (! instance->setBusesLayout (layout))
    {
        error = "the plug-in refuses the " + set.getDescription() + " layout";
        return false;
    }
    return true;
}

juce::AudioProcessorParameter* PluginSession::findParameter (const juce::String& key, juce::String& error) const
{
    const auto& parameters = instance->getParameters();

    if (key.containsOnly ("0123456789"))
    {
        const int index = key.getIntValue();
        // A key longer than six digits is refused whatever getIntValue made of it, so an
        // overflowing number cannot land inside the range.
        if (key.length() > 6 || index >= parameters.size())
        {
            error = "no parameter with index " + key + " (there are " + juce::String (parameters.size()) + ")";
            return nullptr;
        }
        return parameters[index];
    }

    // The first parameter of that name wins; an index reaches the others.
    for (auto* parameter : parameters)
        if (parameter->getName (1024) == key)
            return parameter;

    // Tried only when no exact match exists: "wet" finds "Wet" unless some parameter is named
    // exactly "wet".
    for (auto* parameter : parameters)
        if (parameter->getName (1024).equalsIgnoreCase (key))
            return parameter;

    error = "no parameter named '" + key + "'";
    return nullptr;
}

bool PluginSession::applySetting (const ParameterSetting& setting, int settingIndex, HostReport& report,
                                  juce::String& error)
{
    auto* parameter = findParameter (setting.parameter, error);
    if (parameter == nullptr)
        return false;

    float value = 0.0f;

    if (setting.byText)
    {
        value = parameter->getValueForText (setting.value);
        // A result that is not finite or lies outside 0..1 means the plug-in could not parse the
        // text.
        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
        {
            error = "parameter '" + parameter->getName (1024) + "' gives no value for the text '" + setting.value + "'";
            return false;
        }
    }
    else
    {
        // getFloatValue reads the leading number; text with none gives 0.
        value = setting.value.getFloatValue();
    }

    // A host edit: gesture, value, end of gesture, as a host's automation write does.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();

    // settingIndex is the setting's position among those given, so the set.N keys follow that
    // order.
    const auto prefix = "set." + juce::String (settingIndex) + ".";
    report.add (prefix + "parameter", parameter->getParameterIndex());
    report.add (prefix + "name", parameter->getName (1024));
    // Read back from the parameter, so the report shows what the plug-in kept rather than what was
    // asked.
    report.add (prefix + "value", (double) parameter->getValue());
    report.add (prefix + "text", parameter->getText (parameter->getValue(), 1024));
    return true;
}

bool PluginSession::componentChunkFromHostState (const juce::MemoryBlock& hostState, juce::MemoryBlock& chunk)
{
    // Anything but JUCE's binary-wrapped XML with the "VST3PluginState" tag yields no chunk.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (xml == nullptr || ! xml->hasTagName ("VST3PluginState"))
        return false;

    const auto* component = xml->getChildByName ("IComponent");
    // Fails when the child is missing or its text is not valid base64.
    return component != nullptr && chunk.fromBase64Encoding (component->getAllSubText());
}

bool PluginSession::loadState (const juce::File& file, bool raw, juce::String& error)
{
    juce::MemoryBlock data;
    if (! readStateFile (file, data, error))
        return false;

    if (raw)
    {
        juce::String why;
        if (! checkComponentChunk (data, why))
        {
            error = file.getFileName() + " is not a usable component chunk: " + why;
            return false;
        }

        // Wrap the chunk as JUCE's host state, so it reaches both the component and the controller.
        juce::XmlElement state ("VST3PluginState");
        // The same form componentChunkFromHostState reads, so a raw chunk round-trips through
        // save-state --raw.
        state.createNewChildElement ("IComponent")->addTextElement (data.toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (state, hostState);
        instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
        return true;
    }

    juce::MemoryBlock chunk;
    // The chunk is only checked; the whole host state read from the file is what the instance
    // gets.
    if (! componentChunkFromHostState (data, chunk))
    {
        error = file.getFileName() + " is not a host state written by save-state (a raw chunk needs --load-raw-state)";
        return false;
    }

    juce::String why;
    if (! checkComponentChunk (chunk, why))
    {
        error = file.getFileName() + " holds no usable component chunk: " + why;
        return false;
    }

    instance->setStateInformation (data.getData(), (int) data.getSize());
    return true;
}

bool PluginSession::saveState (const juce::File& file, bool raw, juce::String& error) const
{
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);

    juce::MemoryBlock toWrite;
    if (raw)
    {
        // Raw output is the decoded component chunk alone, which --load-raw-state takes back.
        if (! componentChunkFromHostState (hostState, toWrite))
        {
            error = "the plug-in gave no component state";
            return false;
        }
    }
    else
    {
        toWrite = hostState;
    }

    // A missing parent directory fails with the same message as a failed write.
    if (! file.getParentDirectory().isDirectory() || ! file.replaceWithData (toWrite.getData(), toWrite.getSize()))
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}

void PluginSession::release()
{
    // After the reset the instance is null, so no other method may run once release has.
    if (instance != nullptr)
        instance->releaseResources();
    instance.reset();
}
} // namespace vhost
