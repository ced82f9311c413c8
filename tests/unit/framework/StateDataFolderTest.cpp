#include <gtest/gtest.h>

#include "DataFolder.h"
#include "TestSupport.h"

#include <optional>
#include <string>

namespace
{
using Value = std::optional<std::string>;

std::string describe (const Value& value)
{
    return value ? "\"" + *value + "\"" : "unset";
}
} // namespace

TEST (StateDataFolder, DataHomeComesFromTheFirstAbsolutePathOfTheEnvironmentThenTheAccount)
{
    struct Case
    {
        Value dataHome, home;
        const char* account;   // nullptr: the account has no entry
        const char* expected;  // nullptr: no data home
    };

    const Case cases[] = {
        { "/d", "/h", "/a", "/d" },
        { "/d/", "/h", "/a", "/d" },
        // Unset, empty, relative or "~": not an absolute path, so HOME counts.
        { std::nullopt, "/h", "/a", "/h/.local/share" },
        { "", "/h", "/a", "/h/.local/share" },
        { "data", "/h", "/a", "/h/.local/share" },
        { "~/x", "/h", "/a", "/h/.local/share" },
        { "~", "/h", "/a", "/h/.local/share" },
        // Bytes that are not text name no folder.
        { "/d\xff", "/h", "/a", "/h/.local/share" },
        // Nor does a HOME that is not absolute: the account's home folder does.
        { std::nullopt, "~", "/a", "/a/.local/share" },
        { std::nullopt, "~/x", "/a", "/a/.local/share" },
        { std::nullopt, "", "/a", "/a/.local/share" },
        { std::nullopt, "relhome", "/a", "/a/.local/share" },
        { "~", std::nullopt, "/a", "/a/.local/share" },
        { std::nullopt, "/h\xc0\xaf", "/a", "/a/.local/share" },
        // Then nothing: not the working folder, not the root.
        { std::nullopt, "~", nullptr, nullptr },
        { "", "", nullptr, nullptr },
        { "data", "relhome", nullptr, nullptr },
        { std::nullopt, std::nullopt, nullptr, nullptr },
    };

    const Value dataHomeBefore = std::getenv ("XDG_DATA_HOME") != nullptr ? Value (std::getenv ("XDG_DATA_HOME")) : std::nullopt;
    const Value homeBefore = std::getenv ("HOME") != nullptr ? Value (std::getenv ("HOME")) : std::nullopt;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("XDG_DATA_HOME " + describe (c.dataHome) + ", HOME " + describe (c.home) + ", account "
                      + (c.account != nullptr ? c.account : "none"));
        const vtest::ScopedVariable dataHome ("XDG_DATA_HOME", c.dataHome);
        const vtest::ScopedVariable home ("HOME", c.home);
        int lookedUp = 0;

        const auto found = morvane::platform::findDataHome ([&]
        {
            ++lookedUp;
            return c.account != nullptr ? juce::File (c.account) : juce::File();
        });

        EXPECT_EQ (found, c.expected != nullptr ? juce::File (c.expected) : juce::File());
        // The password database is the last resort.
        EXPECT_EQ (lookedUp > 0, c.expected == nullptr || std::string (c.expected).rfind ("/a", 0) == 0);
    }

    EXPECT_EQ (std::getenv ("XDG_DATA_HOME") != nullptr ? Value (std::getenv ("XDG_DATA_HOME")) : std::nullopt, dataHomeBefore);
    EXPECT_EQ (std::getenv ("HOME") != nullptr ? Value (std::getenv ("HOME")) : std::nullopt, homeBefore);
}

TEST (StateDataFolder, MakerFolderIsInTheDataHome)
{
    vtest::ScopedDataHome home;
    EXPECT_EQ (morvane::platform::getMakerFolder(), home.folder.getChildFile ("Morvane Audio"));
}

TEST (StateDataFolder, JUCEsHomeLookupEndsUnlessHomeLeadsBackToItself)
{
    const std::pair<const char*, bool> cases[] = {
        { "~", false }, { "~/", false }, { "~/x", false },
        { "~root", true }, { "/h", true }, { "", true }, { "relhome", true },
    };

    for (const auto& [value, ends] : cases)
    {
        const vtest::ScopedVariable home ("HOME", std::string (value));
        EXPECT_EQ (morvane::platform::juceFindsHomeFolder(), ends) << value;
    }
}
