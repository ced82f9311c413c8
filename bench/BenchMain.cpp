// Runs every registered benchmark, then prints for each the cost in nanoseconds per stereo sample
// and its ratio to the reference "OversamplerPass" (see BenchSupport.h for the convention).
// Unless told otherwise, each benchmark is repeated 5 times, the repetitions of all benchmarks are
// interleaved at random (so a busy spell of the machine does not fall on one benchmark alone), and
// the median is used. Costs are CPU time per stereo sample, which a busy machine disturbs less than
// wall-clock time.

#include "BenchSupport.h"
#include "PrivateFolder.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const auto& run : runs)
        {
            if (run.run_type == Run::RT_Iteration && ! run.error_occurred && run.iterations > 0)
                record (run);
            if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1)
                shown.push_back (run);
        }
        if (! shown.empty())
            ConsoleReporter::ReportRuns (shown);
    }

    void printSummary() const
    {
        double reference = 0.0;
        if (auto it = nsPerSample.find (vbench::referenceName); it != nsPerSample.end())
            reference = median (it->second);

        std::printf ("\n%-28s %14s %12s\n", "benchmark (48 kHz, 512)", "ns/stereo smp", "x reference");
        for (const auto& [family, name] : order)
        {
            const double ns = median (nsPerSample.at (name));
            if (reference > 0.0)
                std::printf ("%-28s %14.3f %12.3f\n", name.c_str(), ns, ns / reference);
            else
                std::printf ("%-28s %14.3f %12s\n", name.c_str(), ns, "-");
        }
        if (reference <= 0.0)
            std::printf ("(no \"%s\" run: ratios not available)\n", vbench::referenceName);
    }

private:
    void record (const Run& run)
    {
        const auto counter = run.counters.find (vbench::stereoSamplesCounter);
        if (counter == run.counters.end() || counter->second.value <= 0.0)
            return;

        const std::string name = run.run_name.function_name;
        const double nsPerIteration = run.cpu_accumulated_time * 1e9 / (double) run.iterations;
        if (nsPerSample.find (name) == nsPerSample.end())
        {
            // Registration order, whatever order the repetitions ran in.
            const auto at = std::find_if (order.begin(), order.end(), [&] (const auto& o) { return o.first > run.family_index; });
            order.insert (at, { run.family_index, name });
        }
        nsPerSample[name].push_back (nsPerIteration / counter->second.value);
    }

    static double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }

    std::vector<std::pair<int64_t, std::string>> order;
    std::map<std::string, std::vector<double>> nsPerSample;
};
} // namespace

int main (int argc, char** argv)
{
    vtest::enterPrivateFolder ("vbench");
    std::vector<char*> args (argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    auto given = [&] (const std::string& flag)
    {
        for (int i = 1; i < argc; ++i)
            if (std::string (argv[i]).rfind (flag, 0) == 0)
                return true;
        return false;
    };
    if (! given ("--benchmark_repetitions"))
        args.push_back (repetitions.data());
    if (! given ("--benchmark_enable_random_interleaving"))
        args.push_back (interleaving.data());

    int count = (int) args.size();
    benchmark::Initialize (&count, args.data());
    if (benchmark::ReportUnrecognizedArguments (count, args.data()))
        return 1;

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
