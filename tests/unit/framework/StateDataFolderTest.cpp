#include <gtest/gtest.h>

#include "DataFolder.h"
#include "TestSupport.h"

TEST (StateDataFolder, MakerFolderFollowsTheUsersDataHome)
{
    vtest::ScopedDataHome home;
    EXPECT_EQ (morvane::platform::getMakerFolder(), home.folder.getChildFile ("Morvane Audio"));

    // Unset, empty or relative: the XDG default under the home folder. Only paths are computed.
    const auto fallback = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                              .getChildFile (".local/share/Morvane Audio");

    for (const char* value : { "", "relative/data" })
    {
        setenv ("XDG_DATA_HOME", value, 1);
        EXPECT_EQ (morvane::platform::getMakerFolder(), fallback) << value;
    }

    unsetenv ("XDG_DATA_HOME");
    EXPECT_EQ (morvane::platform::getMakerFolder(), fallback);
}
