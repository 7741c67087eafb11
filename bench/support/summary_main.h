// The common main of benchmarks that print a summary table after Google Benchmark's own
// report: the reporter collects the runs it needs and prints them in summary().
#pragma once

#include <benchmark/benchmark.h>

namespace cw::bench {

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
