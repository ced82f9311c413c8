// Coverage-guided fuzzing (libFuzzer) of the readers that take bytes from outside. One source,
// built once per target with VANTREL_FUZZ_TARGET set to 1 (host state blob text), 2 (preset
// file) or 3 ("Settings.txt"). Every input must load into a usable state or change nothing;
// a broken check aborts, so the fuzzer keeps the input that broke it.

#include "DamagedInputTargets.h"
#include "../../tools/ArgumentPath.h"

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

// The product instance keeps its data folder under XDG_DATA_HOME, in the run's private folder.
struct Run
{
    Run() : target (report) {}

    juce::ScopedJuceInitialiser_GUI juce;
    Target target;
};

Run* run = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Before the fuzzer starts any thread of its own.
    vtest::enterPrivateFolder ("vfuzz");
    run = new Run();

    // The script seeds an empty corpus with the real input this target starts from.
    if (const auto* seedFolder = std::getenv ("VANTREL_FUZZ_SEED_DIR"))
    {
        const auto seed = seedOf (run->target);
        vhost::fileFromArgument (seedFolder).getChildFile ("original").replaceWithData (seed.getData(), seed.getSize());
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    feed (run->target, data, size);
    return 0;
}
