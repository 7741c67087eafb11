// The stock replay on ten years of a business (1,000,000 ledger events): the first call on a
// connection replays the whole ledger; a second call on the unchanged database hands back the
// replay the connection kept, after only its change check. Goal: the second call within 1 %
// of the first.
#include "support/dataset.h"
#include "support/goals.h"
#include "support/summary_main.h"

#include "app/core/memory.h"
#include "app/stock/inventory.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace cw;

namespace {

const QString& dataset() {
    static const QString path = bench::kept_dataset_file("startup-10y.db", bench::TEN_YEARS);
    return path;
}

// Each round on a new connection, which holds no replay yet: the first call reads the whole
// ledger (the reference), the second on the same connection, nothing written since, is the
// subject. Opening and closing the connection are left out.
void compute_stock_twice(benchmark::State& state) {
    const QDate today = bench::dataset_today(bench::TEN_YEARS);
    bench::Alternation rounds;
    for (auto _ : state) {
        auto conn = db::connect(dataset());
        rounds.round([&] { benchmark::DoNotOptimize(inventory::compute_stock(*conn, today)); },
                     [&] { benchmark::DoNotOptimize(inventory::compute_stock(*conn, today)); });
    }
    rounds.count(state);
}

BENCHMARK(compute_stock_twice)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 1.0); });

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const Pair p = pair("compute_stock_twice");
        const double share = 100.0 * p.x();
        std::printf("\n%-40s %10s\n", "compute_stock, ten years (ms)", "");
        std::printf("%-40s %10.3f\n", "first call (the whole ledger)", p.reference);
        std::printf("%-40s %10.4f\n", "second call, database unchanged", p.subject);
        std::printf("%-40s %9.3f%%  %s\n", "second / first", share,
                    bench::goal_text(bench::goals::SECOND_REPLAY_SHARE, share).c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    int qt_argc = 1;
    QCoreApplication app(qt_argc, argv);  // the kept dataset lies beside the executable
    return bench::run_with_summary<SummaryReporter>(argc, argv);
}
