// Coverage-guided fuzzing (libFuzzer) of the readers that take bytes from outside. One source,
// built once per target with VANTREL_FUZZ_TARGET set to 1 (host state blob text), 2 (preset
// file) or 3 ("Settings.txt"). Every input must load into a usable state or change nothing;
// a broken check aborts, so the fuzzer keeps the input that broke it.

#include "DamagedInputTargets.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
[[noreturn]] void report (const std::string& what)
{
    std::fprintf (stderr, "damaged input check failed: %s\n", what.c_str());
    std::abort();
}

#if VANTREL_FUZZ_TARGET == 1
using Target = fuzz::StateTarget;
juce::MemoryBlock seedOf (Target& t) { return t.originalText(); }
fuzz::Outcome feed (Target& t, const uint8_t* data, size_t size)
{
    // Every input starts from the same state, so that a reported input fails again on its own.
    t.reset();
    return t.restoreText (data, size);
}
#elif VANTREL_FUZZ_TARGET == 2
using Target = fuzz::PresetTarget;
juce::MemoryBlock seedOf (Target& t) { return t.originalFile(); }
fuzz::Outcome feed (Target& t, const uint8_t* data, size_t size) { return t.load (data, size); }
#elif VANTREL_FUZZ_TARGET == 3
using Target = fuzz::SettingsTarget;
juce::MemoryBlock seedOf (Target& t) { return t.originalFile(); }
fuzz::Outcome feed (Target& t, const uint8_t* data, size_t size) { return t.load (data, size); }
#else
 #error "VANTREL_FUZZ_TARGET must be 1, 2 or 3"
#endif

// The product instance keeps its data folder under XDG_DATA_HOME: a fresh folder of the run's
// own, in memory where the machine has such a folder.
juce::File makeDataHome()
{
    const juce::File memory ("/dev/shm");
    const auto base = memory.isDirectory() && memory.hasWriteAccess() ? memory : juce::File ("/tmp");
    auto folder = base.getChildFile ("vantrel-fuzz-" + juce::Uuid().toString());
    folder.createDirectory();
    setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
    return folder;
}

struct Run
{
    Run() : dataHome (makeDataHome()), target (report) {}
    ~Run() { dataHome.deleteRecursively(); }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File dataHome;
    Target target;
};

Run* run = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    run = new Run();

    // The script seeds an empty corpus with the real input this target starts from.
    if (const auto* seedFolder = std::getenv ("VANTREL_FUZZ_SEED_DIR"))
    {
        const auto seed = seedOf (run->target);
        juce::File (seedFolder).getChildFile ("original").replaceWithData (seed.getData(), seed.getSize());
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    feed (run->target, data, size);
    return 0;
}
