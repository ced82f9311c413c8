// What reading outside documents costs, by shape and size: each worst-case shape of
// tests/support/InputShapes.h against a plain document of the same size, at 256 KiB, 512 KiB and
// 1 MiB, through the four ways such a document reaches an instance:
//   start-up  a new instance whose data folder holds the document as "Presets/Init.vtrl"
//   settings  a new instance whose data folder holds it as "Settings.txt"
//   next      the editor's "next" stepping onto it as a listed preset file
//   restore   the host restoring it as the instance's state
// For each it prints the median wall-clock time in milliseconds, the ratio to the plain document
// of the same size, and the growth from 512 KiB to 1 MiB (about 2 when the cost is linear).
//
// Then the peak memory of each shape's restore at the largest size, above what the process held
// before, in MB and as a multiple of the document's size.
//
// Then runs of many documents of 4096 names each (tests/support/InputShapes.h), one after another
// in one process as a project of many instances or a folder of presets brings them: restored into
// one instance, and stepped through with "next". Nothing empties JUCE's pool of names between the
// documents of a run. For each it prints the whole run in seconds, the first and the last ten
// documents in milliseconds and their ratio (about 1 when what came before costs nothing), and
// what the process holds more at the end than at the start.
//
//   vantrel_input_bench [--paths start-up,next] [--shapes "plain,root attributes"]
//                       [--sizes 256,512,1024] [--give-up-after SECONDS]
//                       [--runs "random names"] [--documents 150]
// A shape whose run at one size takes longer than --give-up-after (default 30 s) is not run at
// the larger sizes of that path. "--runs none" leaves the runs out, "--shapes none" the shapes.

#include "BenchSupport.h"
#include "InputBenchSupport.h"
#include "PrivateFolder.h"
#include "InputShapes.h"

#include "DualChannelDelayAudioProcessor.h"
#include "PresetBrowsing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

juce::File dataFolder()
{
    static const juce::File folder = []
    {
        DualChannelDelayAudioProcessor probe;
        return probe.pluginState.dataFolder;
    }();
    return folder;
}

void writeFile (const juce::File& file, const std::string& text)
{
    file.getParentDirectory().createDirectory();
    vtest::replaceWithData (file, text.data(), text.size());
}

// Runs a measurement (which times what it measures itself) while the runs are short, and gives
// the median in seconds. JUCE keeps every element and attribute name in one pool for the whole
// process, and a name already there costs less than a new one; names a run left behind are let go
// before the next, as a new process would start.
template <typename Measure>
double median (Measure&& measure)
{
    std::vector<double> runs;
    const auto start = Clock::now();

    do
    {
        juce::StringPool::getGlobalPool().garbageCollect();
        runs.push_back (measure());
    }
    while (runs.size() < 7 && (runs.size() < 3 || secondsSince (start) < 1.0) && runs.back() < 2.0);

    std::sort (runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

double startUp (const std::string& text, const char* fileName)
{
    const auto file = dataFolder().getChildFile (fileName);
    writeFile (file, text);

    const auto seconds = median ([]
    {
        const auto start = Clock::now();
        auto processor = std::make_unique<DualChannelDelayAudioProcessor>();
        const auto taken = secondsSince (start);
        processor.reset();
        return taken;
    });

    vtest::remove (file);
    return seconds;
}

double next (const std::string& text)
{
    const auto file = dataFolder().getChildFile ("Presets/Bench/Shape.vtrl");
    writeFile (file, text);

    DualChannelDelayAudioProcessor processor;
    auto& state = processor.pluginState;
    state.updatePresetList();
    const auto position = state.factoryPresets.size() + state.presetFiles.indexOf (file);

    const auto seconds = median ([&]
    {
        state.currentPresetIndex = position - 1;
        const auto start = Clock::now();
        presets::loadAt (state, position);
        return secondsSince (start);
    });

    vtest::remove (file.getParentDirectory());
    return seconds;
}

double restore (const std::string& text)
{
    const auto blob = vtest::hostState (text);
    DualChannelDelayAudioProcessor processor;

    return median ([&]
    {
        const auto start = Clock::now();
        processor.setStateInformation (blob.data(), (int) blob.size());
        return secondsSince (start);
    });
}

struct Path
{
    const char* name;
    double (*measure) (const std::string&);
};

const std::vector<Path> paths {
    { "start-up", [] (const std::string& t) { return startUp (t, "Presets/Init.vtrl"); } },
    { "settings", [] (const std::string& t) { return startUp (t, "Settings.txt"); } },
    { "next", next },
    { "restore", restore },
};

using vbench::chosen;
using vbench::splitList;

//==============================================================================
// The memory the process holds, in bytes.
double residentBytes()
{
    long pages = 0, resident = 0;

    if (auto* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;

        std::fclose (statm);
    }

    return (double) resident * (double) ::sysconf (_SC_PAGESIZE);
}

void resetPeak()
{
    if (auto* clear = std::fopen ("/proc/self/clear_refs", "w"))
    {
        std::fputs ("5", clear);
        std::fclose (clear);
    }
}

// What one restore of the text adds to the process's memory at its peak, in bytes. Memory that
// earlier runs freed is handed back first, so that the restore cannot hide in it.
double restorePeak (const std::string& text)
{
    const auto blob = vtest::hostState (text);
    DualChannelDelayAudioProcessor processor;
    ::malloc_trim (0);
    const auto before = residentBytes();
    resetPeak();
    processor.setStateInformation (blob.data(), (int) blob.size());
    return vbench::peakBytes() - before;
}

struct RunCost
{
    std::vector<double> seconds;   // one per document, in order
    double grownBytes = 0.0;
};

RunCost restoreRun (const vtest::DocumentRun& run, size_t documents)
{
    std::vector<std::string> blobs;

    for (size_t i = 0; i < documents; ++i)
        blobs.push_back (vtest::hostState (run.make (i)));

    DualChannelDelayAudioProcessor processor;
    juce::StringPool::getGlobalPool().garbageCollect();
    RunCost cost;
    const auto before = residentBytes();

    for (const auto& blob : blobs)
    {
        const auto start = Clock::now();
        processor.setStateInformation (blob.data(), (int) blob.size());
        cost.seconds.push_back (secondsSince (start));
    }

    cost.grownBytes = residentBytes() - before;
    return cost;
}

RunCost nextRun (const vtest::DocumentRun& run, size_t documents)
{
    const auto bank = dataFolder().getChildFile ("Presets/Run");

    for (size_t i = 0; i < documents; ++i)
        writeFile (bank.getChildFile (vtest::shapes::number (i) + ".vtrl"), run.make (i));

    RunCost cost;
    {
        DualChannelDelayAudioProcessor processor;
        auto& state = processor.pluginState;
        state.updatePresetList();
        const auto first = state.factoryPresets.size();
        juce::StringPool::getGlobalPool().garbageCollect();
        const auto before = residentBytes();

        for (size_t i = 0; i < documents; ++i)
        {
            const auto start = Clock::now();
            presets::loadAt (state, first + (int) i);
            cost.seconds.push_back (secondsSince (start));
        }

        cost.grownBytes = residentBytes() - before;
    }

    vtest::remove (bank);
    return cost;
}

void printRuns (const std::vector<std::string>& wantedPaths, const std::vector<std::string>& wantedRuns, size_t documents)
{
    const std::vector<std::pair<const char*, RunCost (*) (const vtest::DocumentRun&, size_t)>> runPaths {
        { "next", nextRun },
        { "restore", restoreRun },
    };

    for (const auto& [pathName, measure] : runPaths)
    {
        if (! chosen (wantedPaths, pathName))
            continue;

        std::printf ("\n%s, %zu documents of 4096 names in a row (s; ms; last ten / first ten; MB held more at the end)\n",
                     pathName, documents);
        std::printf ("%-28s %9s %12s %12s %8s %8s\n", "run", "all", "first ten", "last ten", "ratio", "memory");

        for (const auto& run : vtest::documentRuns())
        {
            if (! chosen (wantedRuns, run.name))
                continue;

            std::printf ("%-28s", run.name);
            std::fflush (stdout);
            const auto cost = measure (run, documents);
            const auto ten = std::min<size_t> (10, cost.seconds.size());
            double all = 0.0, first = 0.0, last = 0.0;

            for (size_t i = 0; i < cost.seconds.size(); ++i)
            {
                all += cost.seconds[i];
                first += i < ten ? cost.seconds[i] : 0.0;
                last += i + ten >= cost.seconds.size() ? cost.seconds[i] : 0.0;
            }

            std::printf (" %9.2f %12.1f %12.1f %8.2f %8.1f\n", all, first * 1000.0, last * 1000.0,
                         first > 0.0 ? last / first : 0.0, cost.grownBytes / 1.0e6);
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    vtest::enterPrivateFolder ("vbench");
    std::vector<std::string> wantedPaths, wantedShapes, wantedRuns;
    std::vector<size_t> sizes { 256, 512, 1024 };
    double giveUpAfter = 30.0;
    size_t documents = 150;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string flag = argv[i];

        if (flag == "--paths")              wantedPaths = splitList (argv[i + 1]);
        else if (flag == "--shapes")        wantedShapes = splitList (argv[i + 1]);
        else if (flag == "--give-up-after") giveUpAfter = std::atof (argv[i + 1]);
        else if (flag == "--runs")          wantedRuns = splitList (argv[i + 1]);
        else if (flag == "--documents")     documents = (size_t) std::stoul (argv[i + 1]);
        else if (flag == "--sizes")
        {
            sizes.clear();
            for (auto& s : splitList (argv[i + 1]))
                sizes.push_back ((size_t) std::stoul (s));
        }
        else
        {
            std::fprintf (stderr, "unknown option %s\n", flag.c_str());
            return 1;
        }
    }

    vbench::environment();
    dataFolder();
    const std::vector<std::string> none { "none" };

    for (const auto& path : paths)
    {
        if (! chosen (wantedPaths, path.name) || wantedShapes == none)
            continue;

        std::printf ("\n%s (ms; x plain at the same size; growth from the size before)\n", path.name);
        std::printf ("%-20s", "shape");
        for (auto kib : sizes)
            std::printf (" %9zu KiB %8s %6s", kib, "x plain", "growth");
        std::printf ("\n");

        std::map<size_t, double> plain;

        for (const auto& shape : vtest::inputShapes())
        {
            if (! chosen (wantedShapes, shape.name) && std::strcmp (shape.name, "plain") != 0)
                continue;

            std::printf ("%-20s", shape.name);
            std::fflush (stdout);
            double before = 0.0;
            bool gaveUp = false;

            for (auto kib : sizes)
            {
                if (gaveUp)
                {
                    std::printf (" %13s %8s %6s", "not run", "", "");
                    continue;
                }

                const auto seconds = path.measure (shape.make (kib * 1024));

                if (std::strcmp (shape.name, "plain") == 0)
                    plain[kib] = seconds;

                std::printf (" %13.2f %8.2f", seconds * 1000.0, plain[kib] > 0.0 ? seconds / plain[kib] : 0.0);

                if (before > 0.0)
                    std::printf (" %6.2f", seconds / before);
                else
                    std::printf (" %6s", "");

                std::fflush (stdout);
                before = seconds;
                gaveUp = seconds > giveUpAfter;
            }

            std::printf ("\n");
        }
    }

    if (chosen (wantedPaths, "restore") && wantedShapes != none)
    {
        const auto kib = sizes.back();
        std::printf ("\nrestore, peak memory at %zu KiB (MB above what the process held; x the document's size)\n", kib);

        for (const auto& shape : vtest::inputShapes())
        {
            if (! chosen (wantedShapes, shape.name) && std::strcmp (shape.name, "plain") != 0)
                continue;

            const auto text = shape.make (kib * 1024);
            const auto peak = restorePeak (text);
            std::printf ("%-20s %9.1f %8.1f\n", shape.name, peak / 1.0e6, peak / (double) text.size());
            std::fflush (stdout);
        }
    }

    if (wantedRuns != none)
        printRuns (wantedPaths, wantedRuns, documents);

    return 0;
}
