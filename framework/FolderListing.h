#pragma once

#include <juce_core/juce_core.h>

namespace morvane
{
// Fills files with the files matching wildcard in folder and, unless topLevelOnly, in each folder
// directly inside it (one level only): sub-folder by sub-folder first, then those of folder itself.
// Nothing is sorted. A folder that does not exist leaves files untouched. Here and below, files
// are regular files and folders are folders after following links; other kinds (FIFOs, devices,
// sockets, links that lead nowhere) are left out.
void listFilesAsFileArray (const juce::File& folder, juce::Array<juce::File>& files,
                           const juce::String& wildcard, bool topLevelOnly);

// Names of the folders directly inside folder; untouched when folder does not exist.
void listChildDirectories (const juce::File& folder, juce::StringArray& names);

// Names without extension of the files matching wildcard directly inside folder;
// untouched when folder does not exist.
void listFileNamesInDirectory (const juce::File& folder, juce::StringArray& names,
                               const juce::String& wildcard);
} // namespace morvane
