// Lot costing and shelf provenance for every product of the generated business (100,000
// ledger rows, received orders behind its restocks), beside the stock replay of the same
// ledger, the two timed in turn. Goal: the source lots and the cost of goods of every product
// together within 2× the replay.
#include "support/dataset.h"
#include "support/goals.h"

#include "app/stock/fifo.h"
#include "app/stock/inventory.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/summary_main.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

using namespace cw;

namespace {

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

// Each round on new connections, as a page opens its own: one replay of the whole ledger (the
// reference, on a connection that holds no replay yet), then the source lots and the cost of
// goods of every product (the subject), each part timed on its own as well. Opening and
// closing the connections are left out.
void lots_and_cogs_beside_replay(benchmark::State& state) {
    const QDate today = bench::dataset_today(spec());
    std::vector<std::int64_t> ids;
    {
        auto conn = db::connect(dataset());
        ids = product_ids(*conn);
    }
    bench::Alternation rounds;
    double lots_ms = std::numeric_limits<double>::infinity(), cogs_ms = lots_ms;
    for (auto _ : state) {
        auto replayed = db::connect(dataset());
        auto costed = db::connect(dataset());
        rounds.add_reference(
            bench::Alternation::time_ms([&] { benchmark::DoNotOptimize(inventory::compute_stock(*replayed, today)); }));
        const double lots = bench::Alternation::time_ms([&] {
            for (std::int64_t id : ids) benchmark::DoNotOptimize(fifo::on_hand_source_lots(*costed, id));
        });
        const double cogs = bench::Alternation::time_ms([&] {
            for (std::int64_t id : ids) benchmark::DoNotOptimize(fifo::fifo_cogs(*costed, id));
        });
        rounds.add_subject(lots + cogs);
        lots_ms = std::min(lots_ms, lots);
        cogs_ms = std::min(cogs_ms, cogs);
    }
    rounds.count(state);
    state.counters["lots_ms"] = lots_ms;
    state.counters["cogs_ms"] = cogs_ms;
    state.counters["products"] = double(ids.size());
}

BENCHMARK(lots_and_cogs_beside_replay)->Apply([](benchmark::internal::Benchmark* b) {
    bench::fastest_of_five(b, 0.5);
});

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const std::string op = "lots_and_cogs_beside_replay";
        const Pair p = pair(op);
        const double lots = counter(op, "lots_ms"), cogs = counter(op, "cogs_ms");
        std::printf("\n%-36s %9s %8s\n", "computation (ms)", "time", "x replay");
        std::printf("%-36s %9.3f\n", "compute_stock", p.reference);
        std::printf("%-36s %9.3f %7.2fx\n", "on_hand_source_lots, every product", lots, bench::ratio(lots, p.reference));
        std::printf("%-36s %9.3f %7.2fx\n", "fifo_cogs, every product", cogs, bench::ratio(cogs, p.reference));
        std::printf("%-36s %9.3f %7.2fx\n", "together", p.subject, p.x());
        bench::print_goal("source lots + cost of goods, every product", bench::goals::STOCK_LOTS_AND_COGS, p.x());
    }
};

}  // namespace

int main(int argc, char** argv) { return cw::bench::run_with_summary<SummaryReporter>(argc, argv); }
