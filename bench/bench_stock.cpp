// Lot costing and shelf provenance for every product of the generated business (100,000
// ledger rows, received orders behind its restocks), beside the stock replay of the same data
// in the same run. Goal: the source lots and the cost of goods of every product together
// within 3× the replay.
#include "support/dataset.h"

#include "app/stock/fifo.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/summary_main.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace cw;

namespace {

constexpr double MAX_X_REPLAY = 3.0;

const bench::DatasetSpec& spec() {
    static const bench::DatasetSpec s{};
    return s;
}

const QString& dataset() {
    static QTemporaryDir dir;
    static const QString path = bench::make_dataset_file(QDir(dir.path()).filePath("stock"), spec());
    return path;
}

std::vector<std::int64_t> product_ids(db::Connection& conn) {
    std::vector<std::int64_t> ids;
    for (const db::Row& r : conn.query("SELECT id FROM product ORDER BY id")) ids.push_back(r.integer("id"));
    return ids;
}

void compute_stock(benchmark::State& state) {
    bench::time_whole_replays(state, dataset(), bench::dataset_today(spec()));
}

void source_lots_every_product(benchmark::State& state) {
    auto conn = db::connect(dataset());
    const auto ids = product_ids(*conn);
    for (auto _ : state)
        for (std::int64_t id : ids) benchmark::DoNotOptimize(fifo::on_hand_source_lots(*conn, id));
}

void fifo_cogs_every_product(benchmark::State& state) {
    auto conn = db::connect(dataset());
    const auto ids = product_ids(*conn);
    for (auto _ : state)
        for (std::int64_t id : ids) benchmark::DoNotOptimize(fifo::fifo_cogs(*conn, id));
}

void repeat(benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.3); }

BENCHMARK(compute_stock)->Apply(repeat);
BENCHMARK(source_lots_every_product)->Apply(repeat);
BENCHMARK(fifo_cogs_every_product)->Apply(repeat);

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const double replay = get("compute_stock"), lots = get("source_lots_every_product"),
                     cogs = get("fifo_cogs_every_product");
        const auto ratio = [](double a, double b) { return b > 0 ? a / b : std::nan(""); };
        std::printf("\n%-34s %9s %8s\n", "computation (ms)", "time", "x replay");
        std::printf("%-34s %9.3f\n", "compute_stock", replay);
        std::printf("%-34s %9.3f %7.2fx\n", "on_hand_source_lots, every product", lots, ratio(lots, replay));
        std::printf("%-34s %9.3f %7.2fx\n", "fifo_cogs, every product", cogs, ratio(cogs, replay));
        const double both = ratio(lots + cogs, replay);
        std::printf("%-34s %9.3f %7.2fx  %s\n", "together", lots + cogs, both,
                    both <= MAX_X_REPLAY ? "met" : "MISSED");
    }

private:
    double get(const std::string& name) const {
        const auto it = ms_.find(name);
        return it == ms_.end() ? 0.0 : it->second;
    }
};

}  // namespace

int main(int argc, char** argv) { return cw::bench::run_with_summary<SummaryReporter>(argc, argv); }
