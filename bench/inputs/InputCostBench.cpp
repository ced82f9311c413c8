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
//   vantrel_input_bench [--paths start-up,next] [--shapes "plain,root attributes"]
//                       [--sizes 256,512,1024] [--give-up-after SECONDS]
// A shape whose run at one size takes longer than --give-up-after (default 30 s) is not run at
// the larger sizes of that path.

#include "BenchSupport.h"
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
    file.replaceWithData (text.data(), text.size());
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

    file.deleteFile();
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

    file.getParentDirectory().deleteRecursively();
    return seconds;
}

double restore (const std::string& text)
{
    juce::MemoryBlock blob;
    const auto length = (juce::uint32) text.size();
    blob.append ("VC2!", 4);
    blob.append (&length, 4);
    blob.append (text.data(), text.size());
    blob.append ("", 1);

    DualChannelDelayAudioProcessor processor;

    return median ([&]
    {
        const auto start = Clock::now();
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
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

std::vector<std::string> splitList (const char* text)
{
    std::vector<std::string> items;
    juce::StringArray tokens;
    tokens.addTokens (text, ",", "");

    for (auto& token : tokens)
        items.push_back (token.trim().toStdString());

    return items;
}

bool chosen (const std::vector<std::string>& wanted, const std::string& name)
{
    return wanted.empty() || std::find (wanted.begin(), wanted.end(), name) != wanted.end();
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> wantedPaths, wantedShapes;
    std::vector<size_t> sizes { 256, 512, 1024 };
    double giveUpAfter = 30.0;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string flag = argv[i];

        if (flag == "--paths")              wantedPaths = splitList (argv[i + 1]);
        else if (flag == "--shapes")        wantedShapes = splitList (argv[i + 1]);
        else if (flag == "--give-up-after") giveUpAfter = std::atof (argv[i + 1]);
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

    for (const auto& path : paths)
    {
        if (! chosen (wantedPaths, path.name))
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

    return 0;
}
