// What host states cost through the real bundle, handed to the plug-in's IComponent::setState in a
// memory stream as a bare VST 3 host does, in one process:
//   runs      the runs of many documents of 4096 names each (tests/support/InputShapes.h), one
//             after another into one instance: the whole run in seconds, the first and the last
//             ten in milliseconds and their ratio (about 1 when what came before costs nothing)
//   large     a state of --megabytes in each shape, each restored into a new instance by a
//             process of its own (this program with --restore FILE, which reads the file,
//             restores it and prints the seconds that took and its peak memory): the restore's
//             seconds and the process's peak memory in MB, each against a state of the same
//             size refused at its first byte
//   tails     what JUCE's VST 3 client reads behind the plug-in's state (its private tail, where
//             it keeps the host's bypass), each into a new instance: a 76-byte state whose tail
//             claims 2^31-1 properties, tails of many distinct names within the cap on a stream
//             and past it (ms); then 4096-name documents restored after the largest of those
//             tails against the same number restored before it (ms each, and their ratio)
//   together  --threads instances, each restoring --rounds documents of 4096 names of its own
//             from a thread of its own, all at the same moment, against the same restores taken
//             in turns on one thread: both in seconds, their ratio, and the slowest single restore
//   preset files
//             the largest state the product writes, as the chunk alone and inside whole
//             .vstpreset files as the VST 3 SDK lays them out (64 KiB of host metadata; other
//             chunks filling the file's cap; a byte past it), in streams that tell their size and
//             that do not, each restored into a new instance by a process of its own (--restore
//             FILE [--stream unsized] [--times 11]: the memory at the first restore, the median
//             time of eleven, the fresh state restored between), the median of five processes: the
//             restore's milliseconds, the memory the process held at its peak during the restore
//             beyond what it held before (MB), each against the chunk alone in a stream that tells
//             its size, and the process's peak (MB)
//
//   vantrel_bundle_state_bench [--bundle PATH] [--documents 150] [--megabytes 100]
//                              [--shapes "plain,CDATA"] [--runs none] [--large none]
//                              [--tails none] [--threads 8] [--rounds 10] [--together none]
//                              [--preset-files none] [--write-states FOLDER]
// With --write-states it measures nothing and writes the large states as raw component chunks
// instead ("first byte.chunk", "plain.chunk", ...), for other hosts.

#include "ArgumentPath.h"
#include "BenchSupport.h"
#include "BundleInstance.h"
#include "ClientChunk.h"
#include "HostStateBlob.h"
#include "VST3ClientState.h"
#include "InputBenchSupport.h"
#include "PrivateFolder.h"
#include "InputShapes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef VANTREL_BENCH_BUNDLE
 #define VANTREL_BENCH_BUNDLE ""
#endif

namespace
{
using vtest::BundleInstance;
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

using namespace vtest::client;

// The component chunk (the framing, the plug-in's own blob: "VC2!", its text length, the text, a
// zero byte; then the client's tail) with another text in the plug-in's blob.
std::string withPluginText (const std::string& chunk, const std::string& text, bool damageFirstByte = false)
{
    const auto oldBlob = 8 + (size_t) juce::ByteOrder::littleEndianInt (chunk.data() + framingSize + 4) + 1;
    const auto tail = chunk.substr (framingSize + oldBlob);
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size());

    std::string out = chunk.substr (0, framingSize);
    out.reserve (framingSize + 9 + text.size() + tail.size());
    out.append (damageFirstByte ? "XC2!" : "VC2!", 4);
    out.append (reinterpret_cast<const char*> (&length), 4);
    out += text;
    out += '\0';
    out += tail;
    setBankSizes (out, (juce::uint32) (out.size() - framingSize));
    return out;
}

// The chunk with another private tail behind the plug-in's blob.
std::string withClientTail (const std::string& chunk, const std::string& tail)
{
    const auto blob = 8 + (size_t) juce::ByteOrder::littleEndianInt (chunk.data() + framingSize + 4) + 1;
    auto out = chunk.substr (0, framingSize + blob) + tail;
    setBankSizes (out, (juce::uint32) (out.size() - framingSize));
    return out;
}

using vbench::chosen;
using vbench::splitList;

void printRuns (const juce::String& bundle, const std::string& freshChunk, size_t documents)
{
    std::printf ("\nrestore through the bundle, %zu documents of 4096 names in a row (s; ms; last ten / first ten)\n", documents);
    std::printf ("%-28s %9s %12s %12s %8s\n", "run", "all", "first ten", "last ten", "ratio");

    for (const auto& run : vtest::documentRuns())
    {
        std::vector<std::string> chunks;

        for (size_t i = 0; i < documents; ++i)
            chunks.push_back (withPluginText (freshChunk, run.make (i)));

        BundleInstance plugin (bundle);
        std::vector<double> seconds;

        for (const auto& chunk : chunks)
        {
            const auto start = Clock::now();
            plugin.setState (chunk.data(), chunk.size());
            seconds.push_back (secondsSince (start));
        }

        const auto ten = std::min<size_t> (10, seconds.size());
        double all = 0.0, first = 0.0, last = 0.0;

        for (size_t i = 0; i < seconds.size(); ++i)
        {
            all += seconds[i];
            first += i < ten ? seconds[i] : 0.0;
            last += i + ten >= seconds.size() ? seconds[i] : 0.0;
        }

        std::printf ("%-28s %9.2f %12.1f %12.1f %8.2f\n", run.name, all, first * 1000.0, last * 1000.0,
                     first > 0.0 ? last / first : 0.0);
        std::fflush (stdout);
    }
}

void printTails (const juce::String& bundle, const std::string& freshChunk)
{
    std::printf ("\nthe VST 3 client's private tail through the bundle, each into a new instance (ms)\n");
    std::printf ("%-44s %10s %9s\n", "state", "bytes", "time");

    // The plug-in's part of the 76-byte state is 24 bytes of nothing it can read; the framing is
    // left out, as a host with a state of its own making may.
    const auto tooManyProperties = "XXXX" + std::string (20, '\0') + tailAround (treeClaimingProperties());
    const auto largestTail = withClientTail (freshChunk, tailAround (treeOfNames (300000)));

    const std::pair<const char*, std::string> states[] {
        { "76 bytes: 2^31-1 properties claimed", tooManyProperties },
        { "2^31-1 properties claimed, in the framing", withClientTail (freshChunk, tailAround (treeClaimingProperties())) },
        { "60,000 distinct names (within the cap)", withClientTail (freshChunk, tailAround (treeOfNames (60000))) },
        { "300,000 distinct names", largestTail },
        { "the client's own tail", freshChunk },
    };

    for (const auto& [name, state] : states)
    {
        BundleInstance plugin (bundle);
        const auto start = Clock::now();
        plugin.setState (state.data(), state.size());
        std::printf ("%-44s %10zu %9.2f\n", name, state.size(), secondsSince (start) * 1000.0);
        std::fflush (stdout);
    }

    // Documents of names of their own, none read before in this process.
    const auto& run = vtest::documentRuns()[1];
    constexpr size_t count = 20, firstIndex = 1000000;
    std::vector<std::string> documents;

    for (size_t i = 0; i < 2 * count; ++i)
        documents.push_back (withPluginText (freshChunk, run.make (firstIndex + i)));

    BundleInstance plugin (bundle);
    const auto restoreAll = [&plugin, &documents] (size_t from)
    {
        const auto start = Clock::now();

        for (size_t i = from; i < from + count; ++i)
            plugin.setState (documents[i].data(), documents[i].size());

        return secondsSince (start) * 1000.0 / (double) count;
    };

    const auto before = restoreAll (0);
    plugin.setState (largestTail.data(), largestTail.size());
    const auto after = restoreAll (count);
    std::printf ("%s documents of 4096 names: %.2f ms each before the 300,000-name tail, %.2f ms after (x%.2f)\n",
                 run.name, before, after, after / before);
}

// Each instance restores its own documents, every name its own: first all in turns on this
// thread, then all instances at once, each from a thread of its own started together.
void printTogether (const juce::String& bundle, const std::string& freshChunk, size_t threads, size_t rounds)
{
    std::printf ("\nrestore through the bundle, %zu instances x %zu documents of 4096 names of their own"
                 " (s; x in turns; slowest single restore in ms)\n", threads, rounds);
    std::printf ("%-28s %9s %8s %12s\n", "restores", "all", "x", "slowest");

    const auto& run = vtest::documentRun ("random names");
    std::vector<std::unique_ptr<BundleInstance>> instances;
    std::vector<std::vector<std::string>> chunks (threads);

    for (size_t t = 0; t < threads; ++t)
    {
        instances.push_back (std::make_unique<BundleInstance> (bundle));

        for (size_t r = 0; r < rounds; ++r)
            chunks[t].push_back (withPluginText (freshChunk, run.make (t * rounds + r)));
    }

    const auto restore = [&] (size_t t, size_t r)
    {
        const auto start = Clock::now();
        instances[t]->setState (chunks[t][r].data(), chunks[t][r].size());
        return secondsSince (start);
    };

    double inTurns = 0.0, slowestInTurns = 0.0;
    {
        const auto start = Clock::now();

        for (size_t r = 0; r < rounds; ++r)
            for (size_t t = 0; t < threads; ++t)
                slowestInTurns = std::max (slowestInTurns, restore (t, r));

        inTurns = secondsSince (start);
    }

    std::vector<double> slowest (threads, 0.0);
    std::atomic<size_t> ready { 0 };
    std::atomic<bool> go { false };
    std::vector<std::thread> workers;

    for (size_t t = 0; t < threads; ++t)
        workers.emplace_back ([&, t]
        {
            ++ready;

            while (! go.load())
                std::this_thread::yield();

            for (size_t r = 0; r < rounds; ++r)
                slowest[t] = std::max (slowest[t], restore (t, r));
        });

    while (ready.load() < threads)
        std::this_thread::yield();

    const auto start = Clock::now();
    go = true;

    for (auto& worker : workers)
        worker.join();

    const auto atOnce = secondsSince (start);

    std::printf ("%-28s %9.3f %8.2f %12.1f\n", "in turns", inTurns, 1.0, slowestInTurns * 1000.0);
    std::printf ("%-28s %9.3f %8.2f %12.1f\n", "at the same moment", atOnce, inTurns > 0.0 ? atOnce / inTurns : 0.0,
                 *std::max_element (slowest.begin(), slowest.end()) * 1000.0);
    std::fflush (stdout);
}

// The large states: one refused at its first byte, then one of each shape wanted.
template <typename Use>
void forEachLargeState (const std::string& freshChunk, size_t megabytes, const std::vector<std::string>& wantedShapes, Use&& use)
{
    const auto bytes = megabytes * 1000 * 1000;
    use ("first byte", withPluginText (freshChunk, vtest::inputShape ("plain").make (bytes), true));

    for (const auto& shape : vtest::inputShapes())
        if (chosen (wantedShapes, shape.name))
            use (shape.name, withPluginText (freshChunk, shape.make (bytes)));
}

// What a restore in a process of its own printed: its seconds, the process's peak memory in MB,
// and what the process held at its peak during the restore beyond what it held before (MB).
struct RestoreCost
{
    double seconds = 0.0, peak = 0.0, restorePeak = 0.0;
};

// Runs this program with --restore on the file (in a stream that cannot tell its size when
// unsized; restored so many times, the fresh state between, for the median time) and gives what
// it printed; nothing when it fails.
std::optional<RestoreCost> restoreInAProcessOfItsOwn (const juce::String& bundle, const juce::File& chunk, bool unsized = false,
                                                      int times = 1)
{
    const std::string self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::vector<std::string> arguments { self, "--bundle", bundle.toStdString(), "--restore", chunk.getFullPathName().toStdString(),
                                         "--times", std::to_string (times) };

    if (unsized)
        arguments.insert (arguments.end(), { "--stream", "unsized" });

    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    int output[2];

    if (::pipe (output) != 0)
        return std::nullopt;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, output[1], 1);
    posix_spawn_file_actions_addclose (&actions, output[0]);
    pid_t child = 0;
    const auto spawned = ::posix_spawn (&child, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (output[1]);

    std::string printed;
    char buffer[256];

    for (ssize_t n; spawned == 0 && (n = ::read (output[0], buffer, sizeof (buffer))) > 0;)
        printed.append (buffer, (size_t) n);

    ::close (output[0]);

    if (spawned != 0)
        return std::nullopt;

    int status = 0;
    RestoreCost cost;

    if (::waitpid (child, &status, 0) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0
         || std::sscanf (printed.c_str(), "%lf %lf %lf", &cost.seconds, &cost.peak, &cost.restorePeak) != 3)
        return std::nullopt;

    return cost;
}

void printLarge (const juce::String& bundle, const std::string& freshChunk, size_t megabytes,
                 const std::vector<std::string>& wantedShapes)
{
    std::printf ("\nrestore through the bundle, %zu MB states, each in a process of its own (s; MB of the process's peak memory; x a state refused at its first byte)\n",
                 megabytes);
    std::printf ("%-28s %9s %8s %9s %8s\n", "shape", "time", "x", "memory", "x");

    double firstByteSeconds = 0.0, firstBytePeak = 0.0;
    const auto file = juce::File::createTempFile (".chunk");

    forEachLargeState (freshChunk, megabytes, wantedShapes, [&] (const char* name, const std::string& chunk)
    {
        vtest::replaceWithData (file, chunk.data(), chunk.size());
        const auto cost = restoreInAProcessOfItsOwn (bundle, file);

        if (! cost)
        {
            std::printf ("%-28s failed\n", name);
            return;
        }

        const auto seconds = cost->seconds, peak = cost->peak;

        if (firstByteSeconds == 0.0)
        {
            firstByteSeconds = seconds;
            firstBytePeak = peak;
        }

        std::printf ("%-28s %9.3f %8.2f %9.1f %8.2f\n", name, seconds, seconds / firstByteSeconds, peak,
                     firstBytePeak > 0.0 ? peak / firstBytePeak : 0.0);
        std::fflush (stdout);
    });

    vtest::remove (file);
}

// The largest state the product writes: the fresh chunk with its text padded to 1 MiB by the
// blanks XML allows after the root element.
std::string largestChunk (const std::string& freshChunk)
{
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (freshChunk.data() + framingSize + 4);
    auto text = freshChunk.substr (framingSize + 8, length);
    text.resize (morvane::HostStateBlob::maximumSize - 9, ' ');
    return withPluginText (freshChunk, text);
}

std::string controllerState (size_t size)
{
    std::string bytes (size, '\0');

    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) (i * 7);

    return bytes;
}

// A whole .vstpreset file around the chunk with other chunks of so many bytes in all, half
// controller state, half host metadata.
std::string presetFileAround (const std::string& chunk, size_t others)
{
    return wholePresetFile ({ { "Comp", chunk }, { "Cont", controllerState (others / 2) }, { "Info", metaInfo (others - others / 2) } });
}

void printPresetFiles (const juce::String& bundle, const std::string& freshChunk)
{
    std::printf ("\nrestore of the largest state through the bundle, each in a process of its own, median of 5"
                 " (ms; MB held at the restore's peak beyond before it; x the chunk alone; MB of the process's peak)\n");
    std::printf ("%-58s %9s %9s %8s %8s %7s %9s\n", "state", "bytes", "time", "x", "restore", "x", "process");

    const auto chunk = largestChunk (freshChunk);
    const auto fileCap = morvane::platform::clientframing::maximumPresetFileSize (morvane::HostStateBlob::maximumSize);
    const auto room = fileCap - morvane::platform::clientframing::presetFileFraming - chunk.size();

    const struct { const char* name; std::string bytes; bool unsized; } states[] {
        { "the chunk alone", chunk, false },
        { "the chunk alone, size unknown", chunk, true },
        { ".vstpreset, 64 KiB of host metadata", wholePresetFile ({ { "Comp", chunk }, { "Cont", {} }, { "Info", metaInfo (1 << 16) } }), false },
        { ".vstpreset, 64 KiB of host metadata, size unknown", wholePresetFile ({ { "Comp", chunk }, { "Cont", {} }, { "Info", metaInfo (1 << 16) } }), true },
        { ".vstpreset, other chunks filling its cap", presetFileAround (chunk, room), false },
        { ".vstpreset, other chunks filling its cap, size unknown", presetFileAround (chunk, room), true },
        { ".vstpreset a byte past its cap (refused)", presetFileAround (chunk, room + 1), false },
        { ".vstpreset a byte past its cap (refused), size unknown", presetFileAround (chunk, room + 1), true },
    };

    const auto file = juce::File::createTempFile (".vstpreset");
    double firstSeconds = 0.0, firstRestorePeak = 0.0;

    for (const auto& state : states)
    {
        vtest::replaceWithData (file, state.bytes.data(), state.bytes.size());
        std::vector<RestoreCost> costs;

        for (int i = 0; i < 5; ++i)
            if (const auto cost = restoreInAProcessOfItsOwn (bundle, file, state.unsized, 11))
                costs.push_back (*cost);

        if (costs.size() != 5)
        {
            std::printf ("%-58s failed\n", state.name);
            continue;
        }

        const auto median = [&costs] (double RestoreCost::*field)
        {
            std::vector<double> values;

            for (const auto& cost : costs)
                values.push_back (cost.*field);

            std::sort (values.begin(), values.end());
            return values[values.size() / 2];
        };

        const auto seconds = median (&RestoreCost::seconds), restorePeak = median (&RestoreCost::restorePeak);

        if (firstSeconds == 0.0)
        {
            firstSeconds = seconds;
            firstRestorePeak = restorePeak;
        }

        std::printf ("%-58s %9zu %9.2f %8.2f %8.2f %7.2f %9.1f\n", state.name, state.bytes.size(), seconds * 1000.0, seconds / firstSeconds,
                     restorePeak, firstRestorePeak > 0.0 ? restorePeak / firstRestorePeak : 0.0, median (&RestoreCost::peak));
        std::fflush (stdout);
    }

    vtest::remove (file);
}

// The memory the process holds now, in bytes.
double residentBytes()
{
    return vbench::statusBytes ("VmRSS:");
}

// Starts the process's peak memory afresh at what it holds now.
void resetPeak()
{
    if (auto* refs = std::fopen ("/proc/self/clear_refs", "w"))
    {
        std::fputs ("5", refs);
        std::fclose (refs);
    }
}
} // namespace

int main (int argc, char** argv)
{
    vtest::enterPrivateFolder ("vbench");
    juce::String bundle (VANTREL_BENCH_BUNDLE);
    std::vector<std::string> wantedShapes;
    juce::String writeFolder, restoreFile;
    size_t documents = 150, megabytes = 100, threads = 8, rounds = 10, times = 1;
    bool runs = true, large = true, tails = true, together = true, presetFiles = true, unsizedStream = false;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string flag = argv[i];

        if (flag == "--bundle")          bundle = argv[i + 1];
        else if (flag == "--documents")  documents = (size_t) std::stoul (argv[i + 1]);
        else if (flag == "--megabytes")  megabytes = (size_t) std::stoul (argv[i + 1]);
        else if (flag == "--shapes")     wantedShapes = splitList (argv[i + 1]);
        else if (flag == "--runs")       runs = std::strcmp (argv[i + 1], "none") != 0;
        else if (flag == "--large")      large = std::strcmp (argv[i + 1], "none") != 0;
        else if (flag == "--tails")      tails = std::strcmp (argv[i + 1], "none") != 0;
        else if (flag == "--threads")    threads = std::max<size_t> (1, (size_t) std::stoul (argv[i + 1]));
        else if (flag == "--rounds")     rounds = std::max<size_t> (1, (size_t) std::stoul (argv[i + 1]));
        else if (flag == "--together")   together = std::strcmp (argv[i + 1], "none") != 0;
        else if (flag == "--preset-files") presetFiles = std::strcmp (argv[i + 1], "none") != 0;
        else if (flag == "--stream")     unsizedStream = std::strcmp (argv[i + 1], "unsized") == 0;
        else if (flag == "--times")      times = std::max<size_t> (1, (size_t) std::stoul (argv[i + 1]));
        else if (flag == "--write-states") writeFolder = argv[i + 1];
        else if (flag == "--restore")    restoreFile = argv[i + 1];
        else
        {
            std::fprintf (stderr, "unknown option %s\n", flag.c_str());
            return 1;
        }
    }

    vbench::environment();

    BundleInstance probe (bundle);

    if (! probe.loaded())
    {
        std::fprintf (stderr, "cannot load the bundle %s\n", bundle.toRawUTF8());
        return 1;
    }

    const auto freshChunk = probe.getState();

    if (restoreFile.isNotEmpty())
    {
        juce::MemoryBlock chunk;

        if (! vhost::fileFromArgument (restoreFile).loadFileAsData (chunk))
        {
            std::fprintf (stderr, "cannot read %s\n", restoreFile.toRawUTF8());
            return 1;
        }

        std::vector<double> seconds;
        double peak = 0.0, restorePeak = 0.0;

        for (size_t i = 0; i < times; ++i)
        {
            if (i > 0)
                probe.setState (freshChunk.data(), freshChunk.size());

            resetPeak();
            const auto before = residentBytes();
            const auto start = Clock::now();
            probe.setState (chunk.getData(), chunk.getSize(), { ! unsizedStream });
            seconds.push_back (secondsSince (start));

            // The process's own count: the system's count for a child would also hold the memory
            // of the process that started it.
            if (i == 0)
            {
                peak = vbench::peakBytes();
                restorePeak = peak - before;
            }
        }

        std::sort (seconds.begin(), seconds.end());
        std::printf ("%.6f %.1f %.3f\n", seconds[seconds.size() / 2], peak / 1.0e6, restorePeak / 1.0e6);
        return 0;
    }

    if (writeFolder.isNotEmpty())
    {
        // The folder asked for: written into, never removed.
        const auto folder = vhost::fileFromArgument (writeFolder);
        folder.createDirectory();
        forEachLargeState (freshChunk, megabytes, wantedShapes, [&] (const char* name, const std::string& chunk)
        {
            folder.getChildFile (juce::String (name) + ".chunk").replaceWithData (chunk.data(), chunk.size());
        });
        return 0;
    }

    if (runs)
        printRuns (bundle, freshChunk, documents);

    if (tails)
        printTails (bundle, freshChunk);
    if (together)
        printTogether (bundle, freshChunk, threads, rounds);

    if (large)
        printLarge (bundle, freshChunk, megabytes, wantedShapes);

    if (presetFiles)
        printPresetFiles (bundle, freshChunk);

    return 0;
}
