#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace morvane::platform
{
// The home folder of the account this process runs as, from the password database; none when
// the account has no entry or its entry holds no absolute path.
juce::File accountHomeFolder();

// The user's data home as the XDG base-directory rules find it: $XDG_DATA_HOME when it is an
// absolute path, else $HOME/.local/share when HOME is one, else the account's home folder (from
// accountHome) + ".local/share"; none when none of them gives an absolute path. Never built
// through JUCE's "~" (HOME="~" would send JUCE's own lookup round in a circle until the stack
// overflows), nor relative to the working folder: a value that is empty, relative, starts with
// "~" or is not valid UTF-8 counts as unset.
juce::File findDataHome (const std::function<juce::File()>& accountHome = accountHomeFolder);

// Whether JUCE's own lookup of the home folder ends. It reads HOME, or the account's home folder
// when HOME is not set, and reads a value of "~" or "~/..." by looking the home folder up again,
// until the stack overflows. JUCE's own file browser looks it up as it opens.
bool juceFindsHomeFolder();

// The maker's folder that holds each product's data folder; none when there is no data home,
// and then nothing is read from it or written into it.
// macOS: /Library/Application Support/Morvane Audio.
// Elsewhere a plug-in runs as an ordinary user who cannot write system folders, so the folder
// lives in the user's data home (above), then "Morvane Audio".
juce::File getMakerFolder();
} // namespace morvane::platform
