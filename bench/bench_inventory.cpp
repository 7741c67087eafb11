// The stock replay on ten years of a business (1,000,000 ledger events): the first call on a
// connection replays the whole ledger; a second call on the unchanged database hands back the
// replay the connection kept, after only its change check. Goal: the second call within 1 %
// of the first.
#include "support/dataset.h"
#include "support/summary_main.h"

#include "app/stock/inventory.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace cw;

namespace {

constexpr double MAX_SHARE_OF_FIRST = 0.01;

const QString& dataset() {
    static const QString path = bench::kept_dataset_file("startup-10y.db", bench::TEN_YEARS);
    return path;
}

// Each run on a new connection, which holds no replay yet: the whole ledger is read.
void first_compute_stock(benchmark::State& state) {
    bench::time_whole_replays(state, dataset(), bench::dataset_today(bench::TEN_YEARS));
}

// The same connection again, nothing written since the replay it keeps.
void second_compute_stock(benchmark::State& state) {
    const QDate today = bench::dataset_today(bench::TEN_YEARS);
    auto conn = db::connect(dataset());
    inventory::compute_stock(*conn, today);
    for (auto _ : state) benchmark::DoNotOptimize(inventory::compute_stock(*conn, today));
}

BENCHMARK(first_compute_stock)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 1.0); });
BENCHMARK(second_compute_stock)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.3); });

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const double first = get("first_compute_stock"), second = get("second_compute_stock");
        const double share = second / first;
        std::printf("\n%-40s %10s\n", "compute_stock, ten years (ms)", "");
        std::printf("%-40s %10.3f\n", "first call (the whole ledger)", first);
        std::printf("%-40s %10.4f\n", "second call, database unchanged", second);
        std::printf("%-40s %9.3f%%  %s\n", "second / first (goal 1%)", 100.0 * share,
                    share <= MAX_SHARE_OF_FIRST ? "met" : "MISSED");
    }

private:
    double get(const std::string& name) const {
        const auto it = ms_.find(name);
        return it == ms_.end() ? std::nan("") : it->second;
    }
};

}  // namespace

int main(int argc, char** argv) {
    int qt_argc = 1;
    QCoreApplication app(qt_argc, argv);  // the kept dataset lies beside the executable
    return bench::run_with_summary<SummaryReporter>(argc, argv);
}
