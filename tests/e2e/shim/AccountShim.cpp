// Preloaded into a host run (LD_PRELOAD) to stand in for the password database: the account's
// entry has the home folder VANTREL_ACCOUNT_HOME, or there is no entry when that variable is not
// set. The tests can so try every way of finding the data folder without ever reaching the real
// home folder of the user who runs them.
#include <pwd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
int fill (uid_t uid, passwd* entry, char* buffer, size_t size, passwd** result)
{
    *result = nullptr;
    const char* home = std::getenv ("VANTREL_ACCOUNT_HOME");

    if (home == nullptr)
        return 0;

    static const char name[] = "vantrel-test";
    const auto homeBytes = std::strlen (home) + 1;

    if (size < sizeof (name) + homeBytes + 1)
        return ERANGE;

    std::memcpy (buffer, name, sizeof (name));
    std::memcpy (buffer + sizeof (name), home, homeBytes);
    buffer[sizeof (name) + homeBytes] = 0;

    *entry = {};
    entry->pw_name = buffer;
    entry->pw_passwd = buffer + sizeof (name) + homeBytes;
    entry->pw_uid = uid;
    entry->pw_gid = 0;
    entry->pw_gecos = entry->pw_passwd;
    entry->pw_dir = buffer + sizeof (name);
    entry->pw_shell = entry->pw_passwd;
    *result = entry;
    return 0;
}
} // namespace

extern "C" int getpwuid_r (uid_t uid, passwd* entry, char* buffer, size_t size, passwd** result)
{
    return fill (uid, entry, buffer, size, result);
}

extern "C" passwd* getpwuid (uid_t uid)
{
    static passwd entry;
    static char buffer[4096];
    passwd* result = nullptr;
    return fill (uid, &entry, buffer, sizeof (buffer), &result) == 0 ? result : nullptr;
}
