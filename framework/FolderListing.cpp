#include "FolderListing.h"
#include "XmlText.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace morvane
{
// The regular files or the folders directly inside folder that match the wildcard, in the order
// the system lists them, as JUCE's child-file search finds them: hidden entries included, names
// made only of dots left out, a single pattern matched without regard to case, several
// patterns (separated by ';' or ',') matched with it. File names are bytes to the system:
// one that is not valid UTF-8 text is left out, as JUCE's own search would make a string of it
// unchecked.
static juce::Array<juce::File> childEntries (const juce::File& folder, bool directories, const juce::String& wildcard)
{
    juce::Array<juce::File> found;

    juce::StringArray patterns;
    patterns.addTokens (wildcard, ";,", "\"'");
    patterns.trim();
    patterns.removeEmptyStrings();
    const auto systemPattern = patterns.size() > 1 ? juce::String ("*") : wildcard;

    const std::unique_ptr<DIR, int (*) (DIR*)> dir (opendir (folder.getFullPathName().toRawUTF8()), closedir);

    if (dir == nullptr)
        return found;

    const auto parent = juce::File::addTrailingSeparator (folder.getFullPathName());

    while (const auto* entry = readdir (dir.get()))
    {
        if (fnmatch (systemPattern.toRawUTF8(), entry->d_name, FNM_CASEFOLD) != 0)
            continue;

        const auto name = textFromUTF8Bytes (entry->d_name, std::strlen (entry->d_name));

        if (! name || name->isEmpty() || name->containsOnly ("."))
            continue;

        // Kinds after following links, so banks and files reached through links count. Only
        // regular files are files here: a FIFO or device named like a preset is no preset.
        const auto path = parent + *name;
        struct stat info;

        if (stat (path.toRawUTF8(), &info) != 0 || ! (directories ? S_ISDIR (info.st_mode) : S_ISREG (info.st_mode)))
            continue;

        if (patterns.size() > 1
            && std::none_of (patterns.begin(), patterns.end(),
                             [&name] (const juce::String& p) { return name->matchesWildcard (p, ! juce::File::areFileNamesCaseSensitive()); }))
            continue;

        found.add (juce::File (path));
    }

    return found;
}

static void appendMatchingFiles (const juce::File& folder, juce::Array<juce::File>& files,
                                 const juce::String& wildcard)
{
    files.addArray (childEntries (folder, false, wildcard));
}

void listFilesAsFileArray (const juce::File& folder, juce::Array<juce::File>& files,
                           const juce::String& wildcard, bool topLevelOnly)
{
    if (! folder.isDirectory())
        return;

    files.clearQuick();

    if (! topLevelOnly)
    {
        // The folders themselves rather than their names: a name such as "~x" would be taken
        // for a path from the home folder.
        for (auto& bank : childEntries (folder, true, "*"))
            appendMatchingFiles (bank, files, wildcard);
    }

    appendMatchingFiles (folder, files, wildcard);
}

void listChildDirectories (const juce::File& folder, juce::StringArray& names)
{
    if (! folder.isDirectory())
        return;

    names.clear();

    for (auto& child : childEntries (folder, true, "*"))
        names.add (child.getFileName());
}

void listFileNamesInDirectory (const juce::File& folder, juce::StringArray& names,
                               const juce::String& wildcard)
{
    if (! folder.isDirectory())
        return;

    names.clear();

    for (auto& child : childEntries (folder, false, wildcard))
        names.add (child.getFileNameWithoutExtension());
}
} // namespace morvane
