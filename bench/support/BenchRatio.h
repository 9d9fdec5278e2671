#pragma once
// Runs the registered benchmarks and prints, after them, each benchmark's ratio to its
// baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qzbench {

struct Ratio {
    std::string label;                   // what is compared
    std::string measured;                // benchmark name as reported
    std::vector<std::string> baselines;  // their times add up
    std::string counter;                 // empty: CPU time per iteration; else this counter of each run
    std::string target;                  // printed beside the ratio
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            Seen& seen = m_seen[run.benchmark_name()];
            // CPU time: other work on the machine stretches the wall clock of one run more than another's.
            seen.seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            for (const auto& [name, counter] : run.counters) seen.counters[name] = counter.value;
        }
    }

    // Prints every ratio whose runs all ran (a filter may leave some out).
    void PrintRatios(const std::vector<Ratio>& ratios) {
        for (const Ratio& r : ratios) {
            double measured = 0, baseline = 0;
            if (!Value(r.measured, r.counter, measured)) continue;
            bool complete = true;
            for (const std::string& b : r.baselines) {
                double v = 0;
                complete = complete && Value(b, r.counter, v);
                baseline += v;
            }
            if (!complete || baseline == 0) continue;
            std::printf("ratio  %-58s %8.3f   (target %s)\n", r.label.c_str(), measured / baseline, r.target.c_str());
        }
        std::fflush(stdout);
    }

private:
    struct Seen {
        double seconds = 0;
        std::map<std::string, double> counters;
    };
    bool Value(const std::string& name, const std::string& counter, double& value) const {
        auto it = m_seen.find(name);
        if (it == m_seen.end()) return false;
        if (counter.empty()) {
            value = it->second.seconds;
            return true;
        }
        auto c = it->second.counters.find(counter);
        if (c == it->second.counters.end()) return false;
        value = c->second;
        return true;
    }
    std::map<std::string, Seen> m_seen;
};

// The body of a benchmark program's main after its own set-up.
inline int RunWithRatios(int& argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(ratios);
    benchmark::Shutdown();
    return 0;
}

}  // namespace qzbench
