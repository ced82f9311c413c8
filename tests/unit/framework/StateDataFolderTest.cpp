#include <gtest/gtest.h>

#include "DataFolder.h"
#include "FontPath.h"
#include "TestSupport.h"

#include <dlfcn.h>
#include <pwd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace vtest
{
// Stands in for the password database while set: the account's entry holds this home folder, or
// there is no entry when it holds none. Like the system, it answers ERANGE to a buffer too small
// for the entry.
std::atomic<bool> accountEntryStandsIn { false };
std::optional<std::string> accountEntryHome;
} // namespace vtest

// Every lookup of this test program comes here first; all but those the stand-in answers go on
// to the system.
extern "C" int getpwuid_r (uid_t uid, passwd* entry, char* buffer, size_t size, passwd** result)
{
    if (! vtest::accountEntryStandsIn.load())
    {
        using Lookup = int (*) (uid_t, passwd*, char*, size_t, passwd**);
        static const auto system = reinterpret_cast<Lookup> (::dlsym (RTLD_NEXT, "getpwuid_r"));
        return system (uid, entry, buffer, size, result);
    }

    *result = nullptr;
    const auto& home = vtest::accountEntryHome;

    if (! home)
        return 0;

    if (size < home->size() + 2)
        return ERANGE;

    std::memcpy (buffer, home->c_str(), home->size() + 1);
    buffer[home->size() + 1] = 0;
    *entry = {};
    entry->pw_name = entry->pw_passwd = entry->pw_gecos = entry->pw_shell = buffer + home->size() + 1;
    entry->pw_uid = uid;
    entry->pw_dir = buffer;
    *result = entry;
    return 0;
}

namespace
{
// The account's entry as the stand-in gives it while this lives.
struct AccountEntry
{
    explicit AccountEntry (std::optional<std::string> home)
    {
        vtest::accountEntryHome = std::move (home);
        vtest::accountEntryStandsIn = true;
    }

    ~AccountEntry() { vtest::accountEntryStandsIn = false; }
};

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

TEST (StateDataFolder, TheAccountsHomeCountsOnlyAsAnAbsolutePathHoweverLongItsEntry)
{
    // Longer than the buffer the system suggests for an entry: the lookup asks again with more.
    const auto longHome = "/" + std::string (40000, 'h');
    const std::pair<Value, Value> cases[] = {
        { "/a", "/a" }, { longHome, longHome }, { "relhome", std::nullopt }, { "~", std::nullopt }, { "~/x", std::nullopt },
        { "", std::nullopt }, { std::nullopt, std::nullopt },
    };

    for (const auto& [entry, expected] : cases)
    {
        SCOPED_TRACE ("account " + describe (entry).substr (0, 20));
        const AccountEntry account (entry);
        const auto home = expected ? juce::File (*expected) : juce::File();

        EXPECT_EQ (morvane::platform::accountHomeFolder().getFullPathName(), home.getFullPathName());

        // And so the data home, when HOME is not an absolute path.
        const vtest::ScopedVariable dataHome ("XDG_DATA_HOME", std::nullopt);
        for (const Value& value : { Value(), Value ("relhome"), Value ("~") })
        {
            const vtest::ScopedVariable homeVariable ("HOME", value);
            const auto dataHomeFound = home != juce::File() ? home.getChildFile (".local/share") : juce::File();
            EXPECT_EQ (morvane::platform::findDataHome().getFullPathName(), dataHomeFound.getFullPathName()) << "HOME " << describe (value);
        }
    }
}

TEST (StateDataFolder, WithoutHOMEJUCEsHomeLookupEndsUnlessTheAccountsHomeLeadsBackToItself)
{
    const vtest::ScopedVariable home ("HOME", std::nullopt);
    const std::pair<Value, bool> cases[] = {
        { "~", false }, { "~/x", false }, { "/a", true }, { "~root", true }, { "relhome", true }, { std::nullopt, true },
    };

    for (const auto& [entry, ends] : cases)
    {
        const AccountEntry account (entry);
        EXPECT_EQ (morvane::platform::juceFindsHomeFolder(), ends) << "account " << describe (entry);
    }
}

TEST (StateDataFolder, JUCEsFontPathIsSetOnlyWhereItsHomeLookupWouldNotEnd)
{
    struct Case
    {
        Value home, account, fontPath;
        Value expected;  // JUCE_FONT_PATH afterwards
    };

    const std::string system = "/usr/share/fonts;/usr/local/share/fonts";
    const Case cases[] = {
        { "/h", "/a", std::nullopt, std::nullopt },
        { std::nullopt, "/a", std::nullopt, std::nullopt },
        { "relhome", "~", std::nullopt, std::nullopt },
        { "~", "/a", std::nullopt, system + ";/a/.local/share/fonts;/a/.fonts" },
        { "~/x", std::nullopt, std::nullopt, system },
        { std::nullopt, "~", std::nullopt, system },
        // Set already: left as it is.
        { "~", "/a", "/mine", "/mine" },
    };

    const vtest::ScopedVariable dataHome ("XDG_DATA_HOME", std::nullopt);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("HOME " + describe (c.home) + ", account " + describe (c.account) + ", JUCE_FONT_PATH " + describe (c.fontPath));
        const AccountEntry account (c.account);
        const vtest::ScopedVariable home ("HOME", c.home);
        const vtest::ScopedVariable fontPath ("JUCE_FONT_PATH", c.fontPath);

        morvane::platform::keepJuceFontsFromHomeLookup();

        const char* now = std::getenv ("JUCE_FONT_PATH");
        EXPECT_EQ (now != nullptr ? Value (now) : std::nullopt, c.expected);
    }
}
