#include "FontPath.h"

#include "DataFolder.h"

#include <cstdlib>

namespace morvane::platform
{
std::optional<juce::String> fontFoldersInPlaceOfFontconfigs()
{
    if (juceFindsHomeFolder())
        return std::nullopt;

    // Debian's fontconfig file names these, with the user's folders through "~" and XDG.
    juce::StringArray folders { "/usr/share/fonts", "/usr/local/share/fonts" };

    if (const auto dataHome = findDataHome(); dataHome != juce::File())
        folders.add (dataHome.getChildFile ("fonts").getFullPathName());

    if (const auto home = accountHomeFolder(); home != juce::File())
        folders.add (home.getChildFile (".fonts").getFullPathName());

    return folders.joinIntoString (";");
}

void keepJuceFontsFromHomeLookup()
{
    if (std::getenv ("JUCE_FONT_PATH") != nullptr)
        return;

    // Before JUCE first reads it, on the thread that opens editors.
    if (const auto folders = fontFoldersInPlaceOfFontconfigs())
        ::setenv ("JUCE_FONT_PATH", folders->toRawUTF8(), 0);
}
} // namespace morvane::platform
