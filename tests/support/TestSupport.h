#pragma once

#include "PrivateFolder.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <optional>
#include <string>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace vtest
{
// Runs the message loop of this (message) thread for about the given time, so that
// timers and async updates fire. Modal loops are off, so this stands in for runDispatchLoopUntil.
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

// A variable of this process's environment set (or, given no value, unset) for the life of the
// object, then put back as it was. Programs started meanwhile get a copy of it.
class ScopedVariable
{
public:
    ScopedVariable (const char* n, const std::optional<std::string>& value) : name (n)
    {
        const char* old = std::getenv (n);
        previous = old != nullptr ? std::optional<std::string> (old) : std::nullopt;

        if (value)
            setenv (n, value->c_str(), 1);
        else
            unsetenv (n);
    }

    ~ScopedVariable()
    {
        if (previous) setenv (name, previous->c_str(), 1);
        else unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedVariable)
};

// Points the data folder at a fresh folder inside the program's private folder for the life of
// the object.
struct ScopedDataHome
{
    ScopedDataHome()
        : folder (madeFolder()), dataHome ("XDG_DATA_HOME", folder.getFullPathName().toStdString())
    {
    }

    ~ScopedDataHome() { vtest::remove (folder); }

    juce::File folder;
    ScopedVariable dataHome;

private:
    // A short name (a socket's path is limited), and one no one else has.
    static juce::File madeFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toStdString() + "/d-XXXXXX";
        return ::mkdtemp (pattern.data()) != nullptr ? juce::File (pattern) : juce::File();
    }
};

// Every write of a file beyond a few bytes fails while this lives, as on a full disk (file
// permissions do not bind the superuser the tests may run as).
class FileSizeLimit
{
public:
    FileSizeLimit()
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto tiny = previous;
        tiny.rlim_cur = 8;
        limited = setrlimit (RLIMIT_FSIZE, &tiny) == 0;
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool limited = false;

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FileSizeLimit)
};

// The process's umask for the life of the object (programs started meanwhile inherit it).
struct ScopedUmask
{
    explicit ScopedUmask (mode_t mask) : previous (::umask (mask)) {}
    ~ScopedUmask() { ::umask (previous); }
    mode_t previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedUmask)
};

// The permission bits of a file or folder (links followed); -1 when it is not there.
inline int modeOf (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

// The file is immutable while this lives: nobody, the superuser included, can replace, change or
// remove it. Needs the right to set the flag (the superuser has it), and the file in memory that
// goes with the run (goesWithTheRun), so that a run killed meanwhile leaves no file that only the
// superuser could remove; locked says whether the flag was set.
class ImmutableFile
{
public:
    explicit ImmutableFile (const juce::File& f) : path (f.getFullPathName().toStdString())
    {
        locked = mayChange (f, "lock") && goesWithTheRun (f) && setFlag (true);
    }

    ~ImmutableFile()
    {
        if (locked)
            setFlag (false);
    }

    bool locked = false;

private:
    bool setFlag (bool on) const
    {
        const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close (fd);
        return done;
    }

    std::string path;

    JUCE_DECLARE_NON_COPYABLE (ImmutableFile)
};

// What is at source mounted over target (both inside the private folder) while this lives,
// read-only when asked: only where the run's mounts are its own (hasOwnMounts), which end with
// it however it ends. mounted says whether it was done.
class ScopedMount
{
public:
    ScopedMount (const juce::File& source, const juce::File& t, bool readOnly)
        : target (t), mounted (bindMount (source, t, readOnly))
    {
    }

    ~ScopedMount()
    {
        if (mounted)
            unmount (target);
    }

    const juce::File target;
    const bool mounted;

    JUCE_DECLARE_NON_COPYABLE (ScopedMount)
};

// Same shape and every sample equal to the last bit.
inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}
} // namespace vtest
