// What the panel's preset row does to the plug-in state: the combined list (built-in presets,
// then the user's files), loading a position of it, init, the preset menu's entries and saving a
// preset file. Message thread only.
#pragma once

#include "FileWriter.h"
#include "PluginState.h"

#include <optional>

namespace presets
{
// Built-in presets plus listed files.
int count (const morvane::PluginState& state);

// Loads the preset at this position of the combined list and then tells the host the new value of
// every parameter the load changed (no gestures). The restore itself tells the host nothing, and
// the masters' copies into their side parameters stay silent. A position outside the list, or a
// file that has gone or does not parse, loads nothing and returns false.
bool loadAt (morvane::PluginState& state, int position);

// Every parameter to its default, each change told to the host (no gestures). The preset's name,
// bank, position and file stay as they are.
void initialise (morvane::PluginState& state);

// The menu's entries in list order: the built-in names, then each file's name without extension.
juce::StringArray menuNames (const morvane::PluginState& state);

// name as a file directly inside folder, built without JUCE's reading of relative paths (which
// takes a leading "~" as a home folder and "../" as the parent). None when name is not a plain
// file name.
juce::File childNamed (const juce::File& folder, const juce::String& name);

// The file the save dialog offers: the preset name made into a legal file name, in the presets
// folder. A name restored from a host state may hold separators, ".." or a leading "~"; none of
// them leads out of the folder. A name longer than the folder's file system takes, with the
// extension, is shortened at a character boundary until it fits.
juce::File suggestedFile (const morvane::PluginState& state);

// The file that the name box of JUCE's own save dialog names, given the folder the dialog shows,
// the text in the box and the file the dialog itself made of them. JUCE reads the text as a path
// from that folder, so a leading "~" leads to a home folder; a name that starts with "~" and holds
// no separator is taken here as a file in the folder shown, like any other plain name. Otherwise
// the dialog's own file.
juce::File fileNamedInDialog (const juce::File& folder, const juce::String& typed, const juce::File& dialogsFile);

// The file a save writes for the file chosen in the dialog: in the chosen folder, its name up to
// the last dot followed by the preset extension ("Vocal 1.5" writes "Vocal 1.vtrl"). None when
// that name would not be a plain file name inside the chosen folder. A backslash is an ordinary
// character of a name.
juce::File fileToWrite (const juce::File& chosen, const juce::String& extension);

// Writes the state as a preset file (through a temporary file, so a failed write leaves any old
// file as it was). On success the list is read again and the written file becomes the current
// preset: its position (found by full path; -1 when it is not listed), file, name and bank. The
// state is not restored. On failure nothing changes, and the result says why.
morvane::platform::WriteResult save (morvane::PluginState& state, const juce::File& target);

// Why a preset was not saved, as the editor tells the user: the preset's name (the target's, or
// the current preset's when there is no target) and the reason in plain words.
struct NotSaved
{
    juce::String title;
    juce::String message;
};

NotSaved notSaved (const morvane::PluginState& state, const juce::File& target, const morvane::platform::WriteResult& written);

// Why the name chosen in the dialog is not saved, before anything is written, given the file it
// gives (target, from fileToWrite): there is none (no file name in that folder); its name starts
// with a dot (".hidden" gives ".vtrl"), which file browsers hide; its name before the extension
// shows nothing (white space, default-ignorable characters, blank fillers, combining marks alone);
// or it holds a control character or line break. None when the name is fine.
std::optional<NotSaved> refusedName (const juce::File& chosen, const juce::File& target);

// Makes the presets folder again when it has gone, as the save dialogs start in it (else they
// would start in a home folder). Why SAVE cannot offer a dialog: there is no data folder, or the
// folder cannot be made (a file in the way, or the folder that cannot be made and the system's
// reason, is named). None when the folder is there.
std::optional<NotSaved> makePresetsFolder (morvane::PluginState& state);

// Why JUCE's own save dialog cannot open: it would look the home folder up without end
// (HOME="~"). None when it can.
std::optional<NotSaved> juceDialogCannotOpen (const morvane::PluginState& state);
} // namespace presets
