// The common main of benchmarks that print a summary table after Google Benchmark's own
// report: the reporter collects the runs it needs and prints them in summary().
#pragma once

#include "judge.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace cw::bench {

// Five repetitions in milliseconds of real time, each of at least `min_time` seconds, judged
// on the fastest: other work on the machine only ever adds time.
inline benchmark::internal::Benchmark* fastest_of_five(benchmark::internal::Benchmark* b, double min_time) {
    return b->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(min_time)
        ->Repetitions(5)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->DisplayAggregatesOnly(true);
}

// The console report, keeping beside it each benchmark's fastest repetition (its "min"
// aggregate) in its display unit, by "function/args" ("function" when it has no arguments).
class FastestRunsReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min" && !r.error_occurred)
                ms_[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] =
                    r.GetAdjustedRealTime();
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Aggregate ? r.aggregate_name == "min" : r.repetitions <= 1)
                for (const auto& [name, counter] : r.counters)
                    counters_[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)][name] =
                        counter.value;
    }

protected:
    // The fastest repetition of `op` ("function/args"); NaN when it did not run.
    double fastest(const std::string& op) const {
        const auto it = ms_.find(op);
        return it == ms_.end() ? std::nan("") : it->second;
    }

    // A counter of `op`'s fastest repetition (its "min" aggregate; the run itself when it was
    // not repeated); NaN when there is none.
    double counter(const std::string& op, const std::string& name) const {
        const auto it = counters_.find(op);
        if (it == counters_.end()) return std::nan("");
        const auto c = it->second.find(name);
        return c == it->second.end() ? std::nan("") : c->second;
    }

    // The reference's and the subject's fastest of an op timed in alternation (Alternation::count).
    using Pair = Paired;
    Pair pair(const std::string& op) const {
        return Paired::of([&](const char* name) { return counter(op, name); });
    }

    // One "refresh, <label>" line per argument (0 and 1) of `paired_op`, a benchmark that times
    // a fixed-text fill of the same table and the refresh in alternation, with their ratio.
    void print_fill_ratios(const std::string& paired_op, const char* (*label)(int)) const {
        std::printf("\n%-32s %10s %10s %8s\n", "computation (ms)", "refresh", "fill", "x fill");
        for (const char* arg : {"0", "1"}) {
            const Pair p = pair(paired_op + "/" + arg);
            std::printf("%-32s %10.3f %10.3f %7.2fx\n", (std::string("refresh, ") + label(arg[0] - '0')).c_str(),
                        p.subject, p.reference, p.x());
        }
    }

    std::map<std::string, double> ms_;
    std::map<std::string, std::map<std::string, double>> counters_;
};

template <typename Reporter>
int run_with_summary(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summary();
    benchmark::Shutdown();
    return 0;
}

}  // namespace cw::bench
