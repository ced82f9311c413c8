// Support for end-to-end tests: runs vantrel-host on the built bundle as a child process,
// headless and with a data folder of the test's own, and reads what it prints and writes.
//
//   class MyTest : public e2e::HostTest {};
//   TEST_F (MyTest, Something)
//   {
//       const auto run = runOk ("process", { "--set-text", "Wet=On", "--out", path ("out.wav") });
//       EXPECT_EQ (e2e::valueOf (run, "output.finite"), "true");
//       const auto output = e2e::readWav (path ("out.wav"));
//   }
#pragma once

#include "ClientChunk.h"
#include "PrivateFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e
{
using Values = std::map<std::string, std::string>;

struct HostResult
{
    int exitCode = -1;       // valid when the host exited normally
    int signal = 0;          // non-zero when the host was killed by a signal (a crash)
    bool timedOut = false;
    std::string out, err;

    bool exitedNormally() const { return signal == 0 && ! timedOut; }
    // "key: value" lines of stdout, escapes in values read back; a repeated key keeps its first value.
    Values values() const;
};

// The built host tool and bundle (VANTREL_HOST and VANTREL_BUNDLE in the environment override them).
juce::String hostPath();
juce::String bundlePath();
// The bare VST 3 host, with no JUCE of its own (VANTREL_BARE_HOST overrides it).
juce::String bareHostPath();

// A fresh folder for one test (named by a plain file name) in the program's private folder.
juce::File freshWorkFolder (const juce::String& testName);

// Variables of the host's environment that differ from this process's: a value, or none to
// leave the variable out.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs the host with these arguments in workFolder, with XDG_DATA_HOME = workFolder/data-home,
// a PATH of one empty folder (no program of the machine's, such as the desktop's save dialogs),
// no display (unless withDisplay: then this process's DISPLAY) and no standard input, then the
// changes to its environment. Waits at most timeoutSeconds, then kills it.
HostResult runHost (const std::vector<std::string>& args, const juce::File& workFolder, double timeoutSeconds = 120.0,
                    bool withDisplay = false, const Environment& changes = {});

// As runHost, for another program. inChild, when given, runs in the child just before exec: it
// may only make system calls on what was made before the fork, and a false result ends the
// child with status 126.
HostResult runProgram (const std::string& program, const std::vector<std::string>& args, const juce::File& workFolder,
                       double timeoutSeconds = 120.0, bool withDisplay = false, const Environment& changes = {},
                       const std::function<bool()>& inChild = {});

// The changes that make a host run find the account's home folder at accountHome, or no entry
// for the account when accountHome is none, in place of the password database.
Environment accountHomeAt (const std::optional<std::string>& accountHome);

// Formats a result for a failure message.
std::string describe (const HostResult& result);

// A value printed by the host; "<missing KEY>" or NaN when it printed no such key.
std::string valueOf (const Values& values, const std::string& key);
double numberOf (const Values& values, const std::string& key);

// Audio files: a WAV file as a buffer with its sample rate (nothing when unreadable), and back.
struct Audio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
};
std::optional<Audio> readWav (const std::string& file);
bool writeWav (const std::string& file, const juce::AudioBuffer<float>& buffer, double sampleRate);

// A component chunk as save-state --raw writes it: the "VstW" header and bank record (176
// bytes), the plug-in's own blob ("VC2!", length, text, zero byte), then the VST 3 client's
// private tail.
struct ComponentChunk
{
    static constexpr size_t framingSize = vtest::client::framingSize;

    static ComponentChunk split (const juce::MemoryBlock& bytes);

    // The chunk with the framing's sizes brought in line with the (perhaps damaged) blob.
    juce::MemoryBlock join() const;

    std::string framing, text, tail;
    juce::uint32 lengthField = 0;
};

// Base fixture: each test gets its own work folder (also its children's data folder). Names
// joined to it that could start with "~" or "/" go through presets::childNamed.
class HostTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // Runs "<command> <bundle> <options...>"; a run that fails, crashes or writes to stderr fails the test.
    Values runOk (const std::string& command, std::vector<std::string> options = {});
    // Runs the host with exactly these arguments.
    HostResult run (const std::vector<std::string>& args) const { return runHost (args, work); }

    // A file in the work folder, joined as text: JUCE would take a name starting with "~" for a home.
    std::string path (const std::string& name) const { return work.getFullPathName().toStdString() + "/" + name; }
    static std::string bundle() { return bundlePath().toStdString(); }

    juce::File work;
};
} // namespace e2e
