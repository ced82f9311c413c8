#pragma once

#include <juce_core/juce_core.h>

namespace morvane::platform
{
// The maker's machine-wide folder that holds each product's data folder.
// macOS: /Library/Application Support/Morvane Audio.
// Elsewhere a plug-in runs as an ordinary user who cannot write system folders, so the folder
// lives in the user's data home: $XDG_DATA_HOME (when set to an absolute path), otherwise
// ~/.local/share, then "Morvane Audio".
juce::File getMakerFolder();
} // namespace morvane::platform
