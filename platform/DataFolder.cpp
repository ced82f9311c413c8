#include "DataFolder.h"

#include "Utf8Text.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace morvane::platform
{
static constexpr const char* makerFolderName = "Morvane Audio";

// A folder named by bytes from outside (the environment, the password database): only an
// absolute path of valid text. JUCE would read "~..." as a home folder and anything else not
// starting with "/" as relative to the working folder.
static juce::File absoluteFolder (const char* bytes)
{
    if (bytes == nullptr || bytes[0] != '/')
        return {};

    const auto text = textFromUTF8Bytes (bytes, std::strlen (bytes));
    return text ? juce::File (*text) : juce::File();
}

// The account's entry in the password database, given to use while the buffer lives.
template <typename Use>
static auto withAccountEntry (Use&& use)
{
    const auto suggested = ::sysconf (_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer ((size_t) (suggested > 0 ? suggested : 16384));

    for (;;)
    {
        passwd entry {};
        passwd* found = nullptr;
        const auto error = ::getpwuid_r (::getuid(), &entry, buffer.data(), buffer.size(), &found);

        if (error == ERANGE && buffer.size() < (1u << 20))
        {
            buffer.resize (buffer.size() * 2);
            continue;
        }

        return use (error == 0 && found != nullptr ? static_cast<const passwd*> (found) : nullptr);
    }
}

juce::File accountHomeFolder()
{
    return withAccountEntry ([] (const passwd* entry) { return entry != nullptr ? absoluteFolder (entry->pw_dir) : juce::File(); });
}

bool juceFindsHomeFolder()
{
    const auto leadsBack = [] (const char* home)
    {
        return home != nullptr && home[0] == '~' && (home[1] == 0 || home[1] == '/');
    };

    if (const char* home = std::getenv ("HOME"))
        return ! leadsBack (home);

    return withAccountEntry ([&] (const passwd* entry) { return entry == nullptr || ! leadsBack (entry->pw_dir); });
}

juce::File findDataHome (const std::function<juce::File()>& accountHome)
{
    if (const auto dataHome = absoluteFolder (std::getenv ("XDG_DATA_HOME")); dataHome != juce::File())
        return dataHome;

    auto home = absoluteFolder (std::getenv ("HOME"));

    if (home == juce::File() && accountHome != nullptr)
        home = accountHome();

    if (home == juce::File())
        return {};

    return home.getChildFile (".local").getChildFile ("share");
}

juce::File getMakerFolder()
{
   #if JUCE_MAC
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
               .getChildFile ("Application Support")
               .getChildFile (makerFolderName);
   #else
    const auto dataHome = findDataHome();
    return dataHome != juce::File() ? dataHome.getChildFile (makerFolderName) : juce::File();
   #endif
}
} // namespace morvane::platform
