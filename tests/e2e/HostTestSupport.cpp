/*
 * Runs a host program as a child process for end-to-end tests, inside a per-test work folder, with
 * a rewritten environment and its stdout and stderr captured to files, then parses the "key:
 * value" lines it prints. runProgram prepares argv and envp before fork, polls the child until it
 * exits or a deadline passes, and filters JUCE's own noise out of stderr. HostTest::SetUp gives
 * each test a fresh work folder, and runOk checks for a clean run. WAV helpers and ComponentChunk
 * let tests read audio and take a state chunk apart, edit its text and rebuild it.
 */
#include "HostTestSupport.h"

#include "ClientChunk.h"
#include "PresetBrowsing.h"
#include "PrivateFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

// The parent's environment, copied into the child's envp with some variables removed or replaced.
extern char** environ;

namespace e2e
{
// A value as the host wrote it: "\n", "\r" and "\\" stand for a line break, a carriage return
// and a backslash.
static std::string unescaped (const std::string& text)
{
    std::string value;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A backslash at the very end is kept as is; any other escaped character stands for
        // itself, so "a\\nb" gives 'a', a line break, 'b', and "\\t" gives just 't'.
        if (text[i] == '\\' && i + 1 < text.size())
        {
            const char next = text[++i];
            value += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        }
        else
        {
            value += text[i];
        }
    }
    return value;
}

Values HostResult::values() const
{
    Values result;
    std::istringstream lines (out);
    std::string line;

    while (std::getline (lines, line))
    {
        // Only the first ": " splits, so a value may itself contain ": ".
        const auto colon = line.find (": ");
        if (colon == std::string::npos)
        {
            // "key:" with an empty value
            if (! line.empty() && line.back() == ':')
                result.emplace (line.substr (0, line.size() - 1), "");
            continue;
        }
        // emplace keeps the first value when a key repeats; lines with no ": " that don't end in
        // ':' are dropped.
        result.emplace (line.substr (0, colon), unescaped (line.substr (colon + 2)));
    }
    return result;
}

// The build puts the paths in; the environment may point the tests at another host or bundle.
static juce::String fromEnvironment (const char* name, const char* builtIn)
{
    const char* value = std::getenv (name);
    // A variable set to an empty string counts as unset.
    return juce::String::fromUTF8 (value != nullptr && *value != 0 ? value : builtIn);
}

juce::String hostPath()   { return fromEnvironment ("VANTREL_HOST", VANTREL_E2E_HOST); }
juce::String bundlePath() { return fromEnvironment ("VANTREL_BUNDLE", VANTREL_E2E_BUNDLE); }
juce::String bareHostPath() { return fromEnvironment ("VANTREL_BARE_HOST", VANTREL_E2E_BARE_HOST); }

juce::File freshWorkFolder (const juce::String& testName)
{
    const juce::File work (vtest::privateFolder() + "/work");
    work.createDirectory();
    const auto folder = presets::childNamed (work, testName);
    // An empty File tells the caller the test name gave no usable child or the old folder could
    // not be removed, so every run starts from an empty folder.
    if (folder == juce::File() || ! vtest::remove (folder))
        return {};
    // Becomes XDG_DATA_HOME for the child in runProgram.
    folder.getChildFile ("data-home").createDirectory();
    return folder;
}

Environment accountHomeAt (const std::optional<std::string>& accountHome)
{
    // A nullopt account home removes VANTREL_ACCOUNT_HOME from the child's environment, since an
    // inherited entry is dropped and no new one is added.
    return { { "LD_PRELOAD", VANTREL_E2E_ACCOUNT_SHIM }, { "VANTREL_ACCOUNT_HOME", accountHome } };
}

HostResult runHost (const std::vector<std::string>& args, const juce::File& workFolder, double timeoutSeconds,
                    bool withDisplay, const Environment& changes)
{
    return runProgram (hostPath().toStdString(), args, workFolder, timeoutSeconds, withDisplay, changes);
}

HostResult runProgram (const std::string& program, const std::vector<std::string>& args, const juce::File& workFolder,
                       double timeoutSeconds, bool withDisplay, const Environment& changes,
                       const std::function<bool()>& inChild)
{
    HostResult result;
    const std::string folder = workFolder.getFullPathName().toStdString();
    const std::string outPath = folder + "/host-stdout.txt";
    const std::string errPath = folder + "/host-stderr.txt";

    // Everything the child needs is built before fork: after it, only exec-safe calls.
    std::vector<std::string> argStrings { program };
    // argv[0] is the program path; the pointers point into argStrings, which the forked child
    // still holds at execve.
    argStrings.insert (argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    // No program of the machine's is found unless the test puts it on the PATH: the plug-in looks
    // for the desktop's save dialogs there (zenity, kdialog).
    const auto programs = workFolder.getChildFile ("no-programs");
    programs.createDirectory();

    auto all = changes;
    // These go first so the caller's changes, applied later, can override PATH or XDG_DATA_HOME.
    all.insert (all.begin(), { { "XDG_DATA_HOME", folder + "/data-home" }, { "PATH", programs.getFullPathName().toStdString() } });
    const auto changed = [&all] (const std::string& entry)
    {
        for (const auto& change : all)
            if (entry.rfind (change.first + "=", 0) == 0)
                return true;
        return false;
    };

    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        // DISPLAY is passed on only when withDisplay is set; WAYLAND_DISPLAY never is.
        if ((entry.rfind ("DISPLAY=", 0) == 0 && ! withDisplay) || entry.rfind ("WAYLAND_DISPLAY=", 0) == 0 || changed (entry))
            continue;
        envStrings.push_back (entry);
    }

    // The last change of a variable counts.
    std::map<std::string, std::optional<std::string>> values;
    // The map also orders the added variables by name.
    for (const auto& [name, value] : all)
        values[name] = value;
    for (const auto& [name, value] : values)
        if (value)
            envStrings.push_back (name + "=" + *value);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    const pid_t pid = fork();
    // Each failure before exec exits with 127, like a failed exec, while a false inChild exits
    // with 126; inChild runs after redirection, so what it prints lands in the capture files.
    if (pid == 0)
    {
        // The host goes with the test, however the test ends.
        prctl (PR_SET_PDEATHSIG, SIGKILL);
        const int outFd = open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int nullFd = open ("/dev/null", O_RDONLY);
        if (outFd < 0 || errFd < 0 || nullFd < 0 || chdir (folder.c_str()) != 0)
            _exit (127);
        dup2 (nullFd, 0);
        dup2 (outFd, 1);
        dup2 (errFd, 2);
        if (inChild && ! inChild())
            _exit (126);
        execve (program.c_str(), argv.data(), envp.data());
        _exit (127);
    }

    if (pid < 0)
    {
        result.err = "fork failed";
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);
    int status = 0;

    for (;;)
    {
        // Polls every 2 ms rather than blocking, so the deadline can be checked.
        const pid_t done = waitpid (pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline)
        {
            // The killed child is reaped here; exitCode and signal are then left as HostResult
            // starts them.
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    if (! result.timedOut)
    {
        if (WIFEXITED (status))
            result.exitCode = WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            result.signal = WTERMSIG (status);
    }

    // Read only after the child is gone, so the files are complete.
    result.out = juce::File (outPath).loadFileAsString().toStdString();
    result.err = juce::File (errPath).loadFileAsString().toStdString();

    // A debug build of JUCE (the host's and the plug-in's copy) announces its version on stderr,
    // and JUCE's hosting code asserts when the plug-in asks for a restart from its own message
    // thread (JUCE's plug-in client does so on Linux; the hosting copes). Neither is the host
    // tool speaking; every other line stays.
    std::istringstream lines (result.err);
    std::string line, kept;
    while (std::getline (lines, line))
    {
        // A banner is "JUCE v" followed only by digits and dots: "JUCE v7.0.12" is dropped, "JUCE
        // v7.0.12 debug" is kept.
        const bool banner = line.rfind ("JUCE v", 0) == 0 && line.find_first_not_of ("0123456789.", 6) == std::string::npos;
        const bool hostingAssertion = line.rfind ("JUCE Assertion failure in juce_VST3PluginFormat.cpp", 0) == 0;
        if (! banner && ! hostingAssertion)
            kept += line + "\n";
    }
    result.err = kept;
    return result;
}

std::string describe (const HostResult& result)
{
    std::ostringstream text;
    text << "exit " << result.exitCode;
    // The exit code is always printed; the signal only when nonzero.
    if (result.signal != 0)
        text << ", killed by signal " << result.signal;
    if (result.timedOut)
        text << ", timed out";
    text << "\n--- stdout ---\n" << result.out << "--- stderr ---\n" << result.err;
    return text.str();
}

std::string valueOf (const Values& values, const std::string& key)
{
    const auto it = values.find (key);
    // A missing key gives a marker that names it, so a failed comparison shows which key was
    // absent.
    return it != values.end() ? it->second : "<missing " + key + ">";
}

double numberOf (const Values& values, const std::string& key)
{
    const auto it = values.find (key);
    // NaN for a missing key makes every numeric comparison fail; text that isn't a number gives
    // whatever getDoubleValue returns for it.
    return it != values.end() ? juce::String (it->second).getDoubleValue() : std::nan ("");
}

std::optional<Audio> readWav (const std::string& file)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileInputStream> (juce::File (file));
    if (! stream->openedOk())
        return std::nullopt;

    // The true argument lets the format delete the stream if it cannot read it, so release comes
    // first to avoid two owners.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return std::nullopt;

    Audio audio;
    audio.sampleRate = reader->sampleRate;
    // The buffer holds the whole file at once.
    audio.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio.buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return audio;
}

bool writeWav (const std::string& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    juce::WavAudioFormat wav;
    auto stream = juce::File (file).createOutputStream();
    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

ComponentChunk ComponentChunk::split (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    // After framingSize bytes comes a blob of a 4-byte tag, a 4-byte little-endian text length,
    // the text and one zero byte: a length of 5 gives blobSize 14, text at framingSize + 8 and
    // tail from framingSize + 14.
    const auto blobSize = 8 + (size_t) juce::ByteOrder::littleEndianInt (data + framingSize + 4) + 1;

    ComponentChunk chunk;
    chunk.framing = std::string (data, framingSize);
    chunk.text = std::string (data + framingSize + 8, blobSize - 9);
    chunk.tail = std::string (data + framingSize + blobSize, bytes.getSize() - framingSize - blobSize);
    // join writes lengthField as stored, not text.size(), so a test can set a length that differs
    // from the text.
    chunk.lengthField = (juce::uint32) chunk.text.size();
    return chunk;
}

juce::MemoryBlock ComponentChunk::join() const
{
    juce::MemoryOutputStream blob;
    // split never checks the tag; join always writes this one.
    blob.write ("VC2!", 4);
    // JUCE's writeInt is little-endian, matching what split reads.
    blob.writeInt ((int) lengthField);
    blob.write (text.data(), text.size());
    blob.writeByte (0);

    // The size of everything after the framing goes to setBankSizes with a copy of the framing,
    // leaving the stored framing unchanged.
    const auto dataSize = (juce::uint32) (blob.getDataSize() + tail.size());
    auto head = framing;
    vtest::client::setBankSizes (head, dataSize);

    juce::MemoryOutputStream out;
    out.write (head.data(), head.size());
    out.write (blob.getData(), blob.getDataSize());
    out.write (tail.data(), tail.size());
    return out.getMemoryBlock();
}

void HostTest::SetUp()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto name = juce::String (test->test_suite_name()) + "." + test->name();
    // Parameterised test names contain '/', which would otherwise nest folders.
    work = freshWorkFolder (name.replaceCharacter ('/', '_'));
    // A failed assertion in SetUp stops the test before its body uses an empty work folder.
    ASSERT_NE (work, juce::File()) << "no work folder for " << name;
}

Values HostTest::runOk (const std::string& command, std::vector<std::string> options)
{
    // The command and the bundle path come before the caller's options.
    options.insert (options.begin(), { command, bundle() });
    const auto result = run (options);
    // A clean run is a normal exit with code 0 and nothing left on stderr after filtering; the
    // values are returned even when the check fails.
    EXPECT_TRUE (result.exitedNormally() && result.exitCode == 0 && result.err.empty()) << describe (result);
    return result.values();
}
} // namespace e2e
