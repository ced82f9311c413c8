#include "DataFolder.h"

namespace morvane::platform
{
static constexpr const char* makerFolderName = "Morvane Audio";

juce::File getMakerFolder()
{
   #if JUCE_MAC
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
               .getChildFile ("Application Support")
               .getChildFile (makerFolderName);
   #else
    // A relative or empty XDG_DATA_HOME is invalid and must be ignored.
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto root = juce::File::isAbsolutePath (dataHome)
                          ? juce::File (dataHome)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                .getChildFile (".local")
                                .getChildFile ("share");
    return root.getChildFile (makerFolderName);
   #endif
}
} // namespace morvane::platform
