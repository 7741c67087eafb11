#include "support/dataset.h"

#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
