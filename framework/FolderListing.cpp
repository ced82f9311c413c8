#include "FolderListing.h"

namespace morvane
{
static void appendMatchingFiles (const juce::File& folder, juce::Array<juce::File>& files,
                                 const juce::String& wildcard)
{
    files.addArray (folder.findChildFiles (juce::File::findFiles, false, wildcard));
}

void listFilesAsFileArray (const juce::File& folder, juce::Array<juce::File>& files,
                           const juce::String& wildcard, bool topLevelOnly)
{
    if (! folder.isDirectory())
        return;

    files.clearQuick();

    if (! topLevelOnly)
    {
        juce::StringArray banks;
        listChildDirectories (folder, banks);

        for (auto& bank : banks)
            appendMatchingFiles (folder.getChildFile (bank), files, wildcard);
    }

    appendMatchingFiles (folder, files, wildcard);
}

void listChildDirectories (const juce::File& folder, juce::StringArray& names)
{
    if (! folder.isDirectory())
        return;

    names.clear();

    for (auto& child : folder.findChildFiles (juce::File::findDirectories, false, "*"))
        names.add (child.getFileName());
}

void listFileNamesInDirectory (const juce::File& folder, juce::StringArray& names,
                               const juce::String& wildcard)
{
    if (! folder.isDirectory())
        return;

    names.clear();

    for (auto& child : folder.findChildFiles (juce::File::findFiles, false, wildcard))
        names.add (child.getFileNameWithoutExtension());
}
} // namespace morvane
