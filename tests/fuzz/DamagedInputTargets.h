#pragma once

// The entry points that take bytes from outside (a host state, a preset file, "Settings.txt"),
// each wrapped with the checks that must hold for any input: the input either loads into a
// usable state or is refused and changes nothing. Shared by the seeded fuzz test among the unit
// tests and by the coverage-guided fuzzer. A broken check is handed to the failure function.
//
// The targets need JUCE's message manager on the calling thread and XDG_DATA_HOME pointing at a
// folder of their own (the product instance keeps its data folder there).

#include "DualChannelDelayAudioProcessor.h"
#include "XmlReaderWalk.h"
#include "XmlText.h"
#include "../support/PrivateFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fuzz
{
enum class Outcome { loaded, refused };

using Failure = std::function<void (const std::string& what)>;

inline juce::String stateText (morvane::PluginState& state)
{
    std::unique_ptr<juce::XmlElement> xml (state.convertStateToXml());
    return xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

inline bool isValidText (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    return morvane::isValidUTF8 (raw, std::strlen (raw));
}

// Bytes that must be refused as text: no byte-order mark, and not valid UTF-8 up to the first
// zero byte.
inline bool mustBeRefusedAsText (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (size >= 2 && ((bytes[0] == 0xfe && bytes[1] == 0xff) || (bytes[0] == 0xff && bytes[1] == 0xfe)))
        return false;

    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
    {
        bytes += 3;
        size -= 3;
    }

    const auto* zero = std::memchr (bytes, 0, size);
    const auto length = zero != nullptr ? (size_t) (static_cast<const juce::uint8*> (zero) - bytes) : size;
    return ! morvane::isValidUTF8 (bytes, length);
}

// The walk that guards the XML reader must count at least the nesting the reader builds from
// any text it lets through.
inline void checkNestingCounted (const void* bytes, size_t size, const Failure& fail)
{
    const auto text = morvane::textFromUTF8Bytes (bytes, size);

    if (! text)
        return;

    const auto parsed = morvane::parseXmlText (*text);

    if (parsed.element == nullptr)
        return;

    int deepest = 0;
    morvane::walkAsTheReaderWould (*text, {}, &deepest);

    int levels = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { parsed.element.get(), 1 } };

    while (! pending.empty())
    {
        const auto [element, level] = pending.back();
        pending.pop_back();
        levels = juce::jmax (levels, level);

        for (auto* child : element->getChildIterator())
            if (! child->isTextElement())
                pending.push_back ({ child, level + 1 });
    }

    if (levels - 1 > deepest)
        fail ("the reader nested deeper than the walk that guards it counted");
}

// The host state blob around the text: magic, length, text, a zero byte.
inline juce::MemoryBlock frameState (const void* text, size_t size, juce::uint32 lengthField)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) lengthField);
    out.write (text, size);
    out.writeByte (0);
    return out.getMemoryBlock();
}

// One product instance; counts the restores that reach its listeners.
class Instance : private morvane::PluginState::Listener
{
public:
    explicit Instance (Failure failure) : fail (std::move (failure)), processor (std::make_unique<DualChannelDelayAudioProcessor>())
    {
        state().addListener (this);
    }

    ~Instance() override { state().removeListener (this); }

    morvane::PluginState& state() { return processor->pluginState; }
    DualChannelDelayAudioProcessor& plugin() { return *processor; }
    int restores() const { return restoreCount; }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock blob;
        processor->getStateInformation (blob);
        return blob;
    }

    // After a load: every parameter holds a value in 0..1, the names are valid text, the state
    // saves a preset file that the reader takes again, and a blob that restores the same values.
    void checkUsable (const char* context)
    {
        for (auto* parameter : state().parameters)
        {
            const auto v = parameter->getValue();

            if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
                fail (std::string (context) + ": parameter " + parameter->identifier.toStdString() + " out of range");
        }

        if (! isValidText (state().presetName) || ! isValidText (state().bankName))
            fail (std::string (context) + ": preset name or bank is not valid text");

        {
            const std::unique_ptr<juce::XmlElement> xml (state().convertStateToXml());
            juce::MemoryOutputStream file;
            xml->writeTo (file, {});

            if (file.getDataSize() > morvane::maximumTextFileBytes)
                fail (std::string (context) + ": the state saves a preset file larger than the reader takes");
            else if (morvane::parseXmlText (file.toUTF8()).element == nullptr)
                fail (std::string (context) + ": the state saves a preset file the reader refuses");
        }

        const auto values = parameterValues();
        const auto name = state().presetName;
        const auto restoresBefore = restoreCount;
        const auto blob = save();
        processor->setStateInformation (blob.getData(), (int) blob.getSize());

        if (restoreCount == restoresBefore)
            fail (std::string (context) + ": the state's own blob was refused");
        else if (parameterValues() != values || state().presetName != name)
            fail (std::string (context) + ": the state's own blob restored other values");
    }

    Failure fail;

private:
    void presetLoaded() override { ++restoreCount; }

    juce::Array<float> parameterValues()
    {
        juce::Array<float> values;

        for (auto* parameter : state().parameters)
            values.add (parameter->getValue());

        return values;
    }

    std::unique_ptr<DualChannelDelayAudioProcessor> processor;
    int restoreCount = 0;
};

// Host state blobs through setStateInformation.
class StateTarget
{
public:
    explicit StateTarget (Failure failure) : instance (std::move (failure))
    {
        // A state away from the defaults, with a name of more than one script.
        instance.state().presetName = juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 & \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb8"));
        instance.state().bankName = juce::String (juce::CharPointer_UTF8 ("B\xc3\xa4nke"));

        for (auto* parameter : instance.state().parameters)
            parameter->setValue (std::fmod (parameter->getDefaultValue() + 0.37f, 1.0f));

        instance.state().sequencerSteps.addStep (3, -4, 0.25f, true);
        original = instance.save();
    }

    // The saved blob this target starts from, and its XML text.
    const juce::MemoryBlock& originalBlob() const { return original; }
    juce::MemoryBlock originalText() const
    {
        return { static_cast<const char*> (original.getData()) + 8, original.getSize() - 9 };
    }

    // Restores the state that this target started from.
    void reset() { instance.plugin().setStateInformation (original.getData(), (int) original.getSize()); }

    // The text framed with its own length.
    Outcome restoreText (const void* text, size_t size)
    {
        checkNestingCounted (text, size, instance.fail);
        return restore (frameState (text, size, (juce::uint32) size));
    }

    Outcome restore (const juce::MemoryBlock& blob)
    {
        const auto before = stateText (instance.state());
        const auto restoresBefore = instance.restores();
        const auto taken = instance.plugin().restoreState (blob.getData(), (int) blob.getSize());

        // The host is told what happened: taken exactly when restored.
        if (taken != (instance.restores() != restoresBefore))
            instance.fail (taken ? "a state reported as taken was not restored" : "a state reported as refused was restored");

        if (instance.restores() == restoresBefore)
        {
            if (stateText (instance.state()) != before)
                instance.fail ("a refused state changed the instance");

            return Outcome::refused;
        }

        if (blob.getSize() > 9 && textOfBlobIsInvalid (blob))
            instance.fail ("a state whose text is not valid UTF-8 was restored");

        instance.checkUsable ("state");
        return Outcome::loaded;
    }

private:
    static bool textOfBlobIsInvalid (const juce::MemoryBlock& blob)
    {
        const auto* bytes = static_cast<const char*> (blob.getData());
        const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
        const auto* text = bytes + 8;
        const auto present = juce::jmin (length, blob.getSize() - 8);
        const auto* zero = std::memchr (text, 0, present);
        return ! morvane::isValidUTF8 (text, zero != nullptr ? (size_t) (static_cast<const char*> (zero) - text) : present);
    }

    Instance instance;
    juce::MemoryBlock original;
};

// Preset files through loadPreset.
class PresetTarget
{
public:
    explicit PresetTarget (Failure failure) : instance (std::move (failure))
    {
        auto& state = instance.state();
        presetFile = state.presetsFolder.getChildFile ("Fuzz.vtrl");

        for (auto* parameter : state.parameters)
            parameter->setValue (std::fmod (parameter->getDefaultValue() + 0.29f, 1.0f));

        std::unique_ptr<juce::XmlElement> xml (state.convertStateToXml());
        xml->setAttribute ("preset", juce::String (juce::CharPointer_UTF8 ("\xc3\x89t\xc3\xa9 & \"\xd0\xbc\xd0\xb8\xd1\x80\"")));
        juce::MemoryOutputStream text;
        xml->writeTo (text, {});
        original = text.getMemoryBlock();
    }

    // A real preset file: the framework's standard document form.
    const juce::MemoryBlock& originalFile() const { return original; }

    Outcome load (const void* bytes, size_t size)
    {
        if (! vtest::replaceWithData (presetFile, bytes, size))
            instance.fail ("cannot write the preset file");

        checkNestingCounted (bytes, size, instance.fail);
        return loadFile (mustBeRefusedAsText (bytes, size));
    }

    // The preset file as it stands, one that must be refused: a FIFO, a device, a file too large.
    const juce::File& file() const { return presetFile; }
    Outcome loadRefusedFile() { return loadFile (true); }

private:
    Outcome loadFile (bool mustBeRefused)
    {
        auto& state = instance.state();
        const auto before = stateText (state);
        const auto index = state.currentPresetIndex;
        const auto current = state.currentPresetFile;

        if (! state.loadPreset (presetFile))
        {
            if (stateText (state) != before || state.currentPresetIndex != index || state.currentPresetFile != current)
                instance.fail ("a refused preset changed the instance");

            return Outcome::refused;
        }

        if (mustBeRefused)
            instance.fail ("a preset that is not valid text, or not a regular file within the limit, was loaded");

        if (state.presetName != "Fuzz" || state.bankName != "Presets")
            instance.fail ("a loaded preset did not take its file's name and folder");

        instance.checkUsable ("preset");
        return Outcome::loaded;
    }

    Instance instance;
    juce::File presetFile;
    juce::MemoryBlock original;
};

// "Settings.txt" through the start-up reader.
class SettingsTarget
{
public:
    explicit SettingsTarget (Failure failure) : instance (std::move (failure))
    {
        juce::XmlElement settings ("Settings");
        settings.setAttribute ("SkinName", juce::String (juce::CharPointer_UTF8 ("Nacht \xc3\xbc\xe2\x82\xac")));
        juce::MemoryOutputStream text;
        settings.writeTo (text, {});
        original = text.getMemoryBlock();
    }

    // A real settings file, as the settings writer makes it.
    const juce::MemoryBlock& originalFile() const { return original; }

    Outcome load (const void* bytes, size_t size)
    {
        if (! vtest::replaceWithData (instance.state().getSettingsFile(), bytes, size))
            instance.fail ("cannot write the settings file");

        return loadFile (mustBeRefusedAsText (bytes, size));
    }

    // The settings file as it stands, one that must count as unreadable: a FIFO, a device, a
    // file too large.
    juce::File file() { return instance.state().getSettingsFile(); }
    Outcome loadRefusedFile() { return loadFile (true); }

private:
    Outcome loadFile (bool mustBeRefused)
    {
        auto& state = instance.state();
        state.skinName = "unchanged";
        state.loadSettingsFile();

        if (! isValidText (state.skinName))
            instance.fail ("the skin name read is not valid text");

        if (state.readDataFolderXml ("Settings.txt").element != nullptr)
        {
            if (mustBeRefused)
                instance.fail ("a settings file that is not valid text, or not a regular file within the limit, was read");

            return Outcome::loaded;
        }

        if (state.skinName != "unchanged")
            instance.fail ("an unreadable settings file changed the skin name");

        return Outcome::refused;
    }

    Instance instance;
    juce::MemoryBlock original;
};
} // namespace fuzz
