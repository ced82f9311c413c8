// Runs every registered benchmark, then prints for each the cost in nanoseconds per stereo sample
// and its ratio to the reference "OversamplerPass" (see BenchSupport.h for the convention).
// Without arguments each benchmark is repeated 5 times and the median is used. Costs are CPU time
// per stereo sample, which a busy machine disturbs less than wall-clock time.

#include "BenchSupport.h"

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
        for (const auto& name : order)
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
            order.push_back (name);
        nsPerSample[name].push_back (nsPerIteration / counter->second.value);
    }

    static double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }

    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> nsPerSample;
};
} // namespace

int main (int argc, char** argv)
{
    std::vector<char*> args (argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    bool hasRepetitions = false;
    for (int i = 1; i < argc; ++i)
        hasRepetitions = hasRepetitions || std::string (argv[i]).rfind ("--benchmark_repetitions", 0) == 0;
    if (! hasRepetitions)
        args.push_back (repetitions.data());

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
