/*
 * Carries out the preset row's work on the plug-in state. The combined list puts the built-in
 * presets first and the user's files after them, so a position below factoryPresets.size() is a
 * built-in one and any other is offset into presetFiles. Each load runs inside a HostToldOfChanges
 * guard, which records every parameter's value first and, when it goes out of scope, reports only
 * the values that differ. Save paths build their file names through childNamed, and failures come
 * back as NotSaved title and message pairs with control characters made visible.
 */
#include "PresetBrowsing.h"

#include "DataFolder.h"
#include "FileWriter.h"
#include "NameText.h"
#include "XmlText.h"

#include <vector>

namespace presets
{
namespace
{
// The host hears of a load's changes only once it is over: values in between (a master's copy
// into its side parameters that the document then overrides) are never sent.
class HostToldOfChanges
{
public:
    explicit HostToldOfChanges (morvane::PluginState& s) : state (s)
    {
        // The values are kept in list order, so before[i] belongs to parameter i when the
        // destructor compares them.
        before.reserve ((size_t) state.parameters.size());

        for (auto* parameter : state.parameters)
            before.push_back (parameter->getValue());
    }

    ~HostToldOfChanges()
    {
        // The loop is bounded by both sizes, so it compares only indices present in both the
        // recorded values and the current parameter list.
        for (int i = 0; i < state.parameters.size() && i < (int) before.size(); ++i)
        {
            auto* parameter = state.parameters.getUnchecked (i);
            const auto now = parameter->getValue();

            // This is an exact float comparison: a preset that leaves a knob at 0.5 where it
            // already was sends nothing for that knob.
            if (now != before[(size_t) i])
                parameter->sendValueChangedMessageToListeners (now);
        }
    }

private:
    morvane::PluginState& state;
    std::vector<float> before;

    JUCE_DECLARE_NON_COPYABLE (HostToldOfChanges)
};

bool loadBuiltIn (morvane::PluginState& state, const FactoryPreset& preset)
{
    // A null text pointer is read as zero bytes instead of the stated length; when
    // textFromUTF8Bytes gives no text, nothing is loaded.
    const auto text = morvane::textFromUTF8Bytes (preset.xmlText, preset.xmlText != nullptr ? (size_t) preset.length : 0);

    if (! text)
        return false;

    const auto parsed = morvane::parseXmlText (*text);

    // Only a document that isStateElement accepts reaches updateStateFromXML; otherwise the state
    // is left as it was.
    if (! morvane::PluginState::isStateElement (parsed.element.get()))
        return false;

    state.updateStateFromXML (parsed.element.get());

    // The menu's name, not the document's: the bank stays the document's.
    state.presetName = preset.name;
    return true;
}

} // namespace

juce::File childNamed (const juce::File& folder, const juce::String& name)
{
    // A backslash is an ordinary character of a file name here ("AC\DC"): only "/" separates.
    if (name.isEmpty() || name == "." || name == ".." || name.containsChar ('/') || name.containsChar (0))
        return {};

    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + name);

    // This checks the round trip: a name that File turns into something else, or that ends up in
    // another folder, gives no file.
    if (file.getParentDirectory() != folder || file.getFileName() != name)
        return {};

    return file;
}

namespace
{
// The longest start of text whose UTF-8 form takes at most maxBytes; never a part of a character.
juce::String withinBytes (const juce::String& text, size_t maxBytes)
{
    // Adds each character's UTF-8 size and stops before the first one that would pass maxBytes;
    // for "aé" with maxBytes 2 the count goes 1 then 3, so only "a" is kept.
    size_t bytes = 0;
    auto end = text.getCharPointer();

    for (auto c = *end; c != 0; c = *end)
    {
        bytes += juce::CharPointer_UTF8::getBytesRequiredFor (c);

        if (bytes > maxBytes)
            break;

        ++end;
    }

    return juce::String (text.getCharPointer(), end);
}
} // namespace

int count (const morvane::PluginState& state)
{
    return state.factoryPresets.size() + state.presetFiles.size();
}

bool loadAt (morvane::PluginState& state, int position)
{
    const auto builtIns = state.factoryPresets.size();

    if (position < 0 || position >= count (state))
        return false;

    // Made after the range check, so a refused position reports nothing. Its destructor reports
    // after either branch below returns, even when the load failed.
    HostToldOfChanges told (state);

    // With 5 built-ins and 3 files, position 6 loads presetFiles[1].
    if (position < builtIns)
        return loadBuiltIn (state, *state.factoryPresets.getUnchecked (position));

    return state.loadPreset (state.presetFiles.getReference (position - builtIns));
}

void initialise (morvane::PluginState& state)
{
    for (auto* parameter : state.parameters)
    {
        const auto value = parameter->getDefaultValue();
        parameter->setValue (value);
        // Each parameter's default is sent to the listeners even when the parameter was already at
        // it.
        parameter->sendValueChangedMessageToListeners (value);
    }
}

juce::StringArray menuNames (const morvane::PluginState& state)
{
    juce::StringArray names;

    for (auto* preset : state.factoryPresets)
        names.add (preset->name);

    for (const auto& file : state.presetFiles)
        names.add (file.getFileNameWithoutExtension());

    return names;
}

juce::File suggestedFile (const morvane::PluginState& state)
{
    // A name the file system would refuse is offered shortened, so that Return saves it.
    const auto extension = "." + state.presetExtension;
    const auto limit = morvane::platform::longestFileName (state.presetsFolder);
    // room never goes below zero, even when the extension alone is longer than the limit; a limit
    // of 255 and a five-byte extension leave 250 bytes for the name.
    const auto room = limit - juce::jmin (limit, extension.getNumBytesAsUTF8());
    // The name is made legal first and cut afterwards, so the cut measures the bytes that will
    // actually be written.
    const auto fileName = withinBytes (juce::File::createLegalFileName (state.presetName), room) + extension;
    const auto file = childNamed (state.presetsFolder, fileName);
    // When childNamed refuses the name, the dialog is offered the folder itself.
    return file != juce::File() ? file : state.presetsFolder;
}

juce::File fileNamedInDialog (const juce::File& folder, const juce::String& typed, const juce::File& dialogsFile)
{
    // Only a name that starts with "~" and holds no "/" is rebuilt: "~mix" becomes a file in the
    // folder, while "~/mix" or "Lead" keep the dialog's own file.
    if (! typed.startsWithChar ('~') || typed.containsChar ('/'))
        return dialogsFile;

    return childNamed (folder, typed);
}

juce::File fileToWrite (const juce::File& chosen, const juce::String& extension)
{
    if (chosen == juce::File())
        return {};

    const auto name = chosen.getFileName();
    // Only the last dot counts, so "a.b.c" keeps "a.b". For ".x" the stem is empty, which leaves
    // just the extension; refusedName catches this case.
    const auto stem = name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;

    return childNamed (chosen.getParentDirectory(), stem + "." + extension);
}

morvane::platform::WriteResult save (morvane::PluginState& state, const juce::File& target)
{
    const std::unique_ptr<juce::XmlElement> xml (state.convertStateToXml());

    // A failed conversion is reported as a plain failure before any file is touched.
    if (xml == nullptr)
        return { morvane::platform::WriteFailure::failed };

    if (auto written = morvane::platform::writeXmlFile (*xml, target); ! written)
        return written;

    // The list is read again before the lookup, so a file this save has just created can be found.
    state.updatePresetList();

    // By full path: a file of the same name in another bank is another preset.
    const auto position = state.presetFiles.indexOf (target);
    // With 4 built-ins and the target at presetFiles index 2, the position is 6.
    state.currentPresetIndex = position >= 0 ? state.factoryPresets.size() + position : -1;
    state.currentPresetFile = target;
    state.presetName = target.getFileNameWithoutExtension();
    state.bankName = target.getParentDirectory().getFileName();
    return {};
}

// The text with what would break or hide in a message made visible: C0 controls as their
// pictures (a line feed shows as U+240A), other controls and line breaks as U+FFFD.
static juce::String visible (const juce::String& text)
{
    // Text with no control character is returned as it is, without being rebuilt.
    if (! morvane::firstControlCharacter (text))
        return text;

    juce::String shown;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // Each C0 control is shifted into the control pictures by adding U+2400, so a tab (0x09)
        // shows as U+2409; DEL has its own picture.
        if (c < 0x20)
            shown << juce::String::charToString ((juce::juce_wchar) (0x2400 + c));
        else if (c == 0x7f)
            shown << juce::String::charToString ((juce::juce_wchar) 0x2421);
        else if (morvane::isControlCharacter (c))
            shown << juce::String::charToString ((juce::juce_wchar) 0xfffd);
        else
            shown << juce::String::charToString (c);
    }

    return shown;
}

static NotSaved notSavedBecause (const juce::String& name, const juce::String& why)
{
    // A name too long for the file system would stretch the message across the screen.
    constexpr int longestShown = 60;
    // A name over 60 characters is cut to 59 and gets a suffix.
    const auto shown = name.length() > longestShown ? name.substring (0, longestShown - 1) + juce::String::fromUTF8 ("\xe2\x80\xa6")
                                                    : name;
    return { "Preset not saved", "\"" + visible (shown) + "\" was not saved: " + why };
}

static juce::String quotedFolder (const juce::File& folder)
{
    return "the folder \"" + folder.getFullPathName() + "\"";
}

static juce::String fileInTheWay (const juce::File& file)
{
    return "a file is in the way: \"" + file.getFullPathName() + "\".";
}

NotSaved notSaved (const morvane::PluginState& state, const juce::File& target, const morvane::platform::WriteResult& written)
{
    using morvane::platform::WriteFailure;

    // With no target, as in the no-folder case from makePresetsFolder, the current preset's name
    // is used.
    const auto name = target != juce::File() ? target.getFileNameWithoutExtension() : state.presetName;
    const auto folder = quotedFolder (target.getParentDirectory());
    juce::String why;

    switch (written.failure)
    {
        case WriteFailure::noFolder:
            // An empty target means there is no data folder at all, so the message points to the
            // environment variables instead of a path.
            why = target == juce::File()
                      ? "there is no folder for presets. Set HOME, or XDG_DATA_HOME, to the full path of a folder."
                      : folder + " does not exist.";
            break;
        case WriteFailure::notWritable:     why = folder + " cannot be written."; break;
        case WriteFailure::diskFull:        why = "the disk is full."; break;
        case WriteFailure::nameTooLong:     why = "the name is too long for the file system. Choose a shorter name."; break;
        case WriteFailure::folderInTheWay:  why = "a folder named \"" + target.getFileName() + "\" is already there."; break;
        case WriteFailure::notReplaceable:
            why = "the file \"" + target.getFileName() + "\" is there and cannot be replaced. Choose another name.";
            break;
        case WriteFailure::fileInTheWay:    why = fileInTheWay (written.inTheWay); break;
        // none gets the general text as well, so a result passed here without a failure still
        // yields a message.
        case WriteFailure::none:
        case WriteFailure::failed:          why = "the system could not write the file."; break;
    }

    return notSavedBecause (name, why);
}

std::optional<NotSaved> refusedName (const juce::File& chosen, const juce::File& target)
{
    // The dialog gave a name that is no file name in its folder.
    if (target == juce::File())
        return notSavedBecause (chosen.getFileName(), "the name cannot be a file name in "
                                                      + quotedFolder (chosen.getParentDirectory()) + ". Choose another name.");

    // The name as the preset list shows it: JUCE's name without extension (".vtrl" stays ".vtrl").
    const auto fileName = target.getFileName();
    const auto stem = target.getFileNameWithoutExtension();
    const auto file = "its file would be \"" + visible (fileName) + "\", ";

    // The checks run in order (leading dot, blank stem, control character), and only the first
    // problem found is reported.
    if (fileName.startsWithChar ('.'))
        return notSavedBecause (chosen.getFileName(), file + "which starts with a dot: file browsers hide such a file, and the "
                                                             "preset list would show it as \"" + visible (stem) + "\". Choose another name.");

    if (morvane::showsNothing (stem))
        return notSavedBecause (chosen.getFileName(), file + "whose name is blank. Choose another name.");

    // The code point is padded to at least four upper-case hex digits, so a tab shows as U+0009.
    if (const auto control = morvane::firstControlCharacter (stem))
        return notSavedBecause (chosen.getFileName(), file + "whose name holds a control character (U+"
                                                             + juce::String::toHexString ((int) *control).paddedLeft ('0', 4).toUpperCase()
                                                             + "). Choose another name.");

    return std::nullopt;
}

std::optional<NotSaved> makePresetsFolder (morvane::PluginState& state)
{
    if (! state.hasDataFolder())
        return notSaved (state, {}, { morvane::platform::WriteFailure::noFolder });

    const auto made = morvane::platform::makePrivateFolder (state.presetsFolder);

    // A file in the way gets its own message naming that file. Any other failure names the folder
    // that could not be made and adds the system's text when there is an error code.
    if (made.failure == morvane::platform::WriteFailure::fileInTheWay)
        return notSavedBecause (state.presetName, "the folder for presets cannot be made, as " + fileInTheWay (made.inTheWay));

    if (! made)
    {
        // The folder that could not be made (the presets folder or one above it), and why.
        const auto folder = made.inTheWay != juce::File() ? made.inTheWay : state.presetsFolder;
        const auto cause = made.systemError != 0 ? ": " + morvane::platform::systemErrorText (made.systemError) : juce::String();
        return notSavedBecause (state.presetName, quotedFolder (folder) + " cannot be made" + cause + ".");
    }

    return std::nullopt;
}

std::optional<NotSaved> juceDialogCannotOpen (const morvane::PluginState& state)
{
    // Returns no reason when juceFindsHomeFolder reports true; otherwise the user is told to set
    // HOME to a full path.
    if (morvane::platform::juceFindsHomeFolder())
        return std::nullopt;

    return notSavedBecause (state.presetName, "the save dialog cannot open while HOME starts with \"~\". "
                                              "Set HOME to the full path of your home folder.");
}
} // namespace presets
