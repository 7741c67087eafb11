// The stock replay and the learned lead times over generated ledgers of 100,000 and
// 1,000,000 events, each beside the bare scan of the same rows: SQLite stepping the same
// SELECT and reading its columns, doing nothing else. The summary at the end gives each
// computation's time as a multiple of its scan and its growth from the small to the large
// ledger.
#include "support/dataset.h"

#include "app/stock/orders.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/summary_main.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace cw;

namespace {

constexpr int SMALL = 100000;
constexpr int LARGE = 1000000;

bench::DatasetSpec spec_for(int events) { return {.events = events, .products = 150}; }

// Each ledger is generated once per process, on first use.
const QString& dataset(int events) {
    static QTemporaryDir dir;
    static std::map<int, QString> paths;
    auto it = paths.find(events);
    if (it == paths.end()) it = paths.emplace(events, bench::make_dataset_file(dir.path(), spec_for(events))).first;
    return it->second;
}

std::unique_ptr<db::Connection> open(const benchmark::State& state) {
    return db::connect(dataset(static_cast<int>(state.range(0))));
}

// The replay's own query, stepped with every column read.
void ledger_bare_scan(benchmark::State& state) {
    auto conn = open(state);
    for (auto _ : state)
        bench::bare_scan(*conn,
                         "SELECT product_id, movement_type, status, qty_in, qty_out, qty_reserved, qty_released, "
                         "borrowable, due_date FROM inventory_event ORDER BY event_date, id",
                         {1, 2, 8});
}

void ledger_compute_stock(benchmark::State& state) {
    const int events = int(state.range(0));
    bench::time_whole_replays(state, dataset(events), bench::dataset_today(spec_for(events)));
}

// The lead statistics' own query.
void leads_bare_scan(benchmark::State& state) {
    auto conn = open(state);
    for (auto _ : state) {
        std::size_t bytes = 0;
        db::Statement rows(*conn,
                           "SELECT supplier_id, channel, ordered_date, delivered_date FROM purchase_order "
                           "WHERE status = 'Received' AND ordered_date IS NOT NULL AND delivered_date IS NOT NULL "
                           "AND (?1 IS NULL OR channel = ?1) AND (?2 IS NULL OR supplier_id = ?2)",
                           {db::Value(), db::Value()});
        while (rows.step())
            bytes += std::size_t(rows.integer(0)) + rows.text_view(1).size() + rows.text_view(2).size() +
                     rows.text_view(3).size();
        benchmark::DoNotOptimize(bytes);
    }
}

void leads_supplier_lead_stats(benchmark::State& state) {
    auto conn = open(state);
    for (auto _ : state) benchmark::DoNotOptimize(orders::supplier_lead_stats(*conn));
}

// The segment spans' own query.
void spans_bare_scan(benchmark::State& state) {
    auto conn = open(state);
    for (auto _ : state) {
        std::size_t bytes = 0;
        db::Statement rows(*conn, "SELECT sent_date, paid_date, expected_ship_date, delivered_date FROM purchase_order");
        while (rows.step())
            bytes += rows.text_view(0).size() + rows.text_view(1).size() + rows.text_view(2).size() +
                     rows.text_view(3).size();
        benchmark::DoNotOptimize(bytes);
    }
}

void spans_fulfillment_spans(benchmark::State& state) {
    auto conn = open(state);
    for (auto _ : state) benchmark::DoNotOptimize(orders::fulfillment_spans(*conn));
}

// Repeated, and judged on the fastest repetition: other work on the machine only ever adds time.
void sizes(benchmark::internal::Benchmark* b) {
    bench::fastest_of_five(b->Arg(SMALL)->Arg(LARGE), 0.5);
}

BENCHMARK(ledger_bare_scan)->Apply(sizes);
BENCHMARK(ledger_compute_stock)->Apply(sizes);
BENCHMARK(leads_bare_scan)->Apply(sizes);
BENCHMARK(leads_supplier_lead_stats)->Apply(sizes);
BENCHMARK(spans_bare_scan)->Apply(sizes);
BENCHMARK(spans_fulfillment_spans)->Apply(sizes);

// The console report, then each computation's fastest run against its scan's and against
// its own on the small ledger.
class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        std::printf("\n%-26s %10s %10s %10s %10s %8s %8s %8s\n", "computation (ms)", "100k", "scan 100k", "1M",
                    "scan 1M", "x scan", "x scan", "growth");
        for (const auto& [name, small] : ms_) {
            const auto slash = name.find('/');
            const std::string op = name.substr(0, slash);
            const std::string family = op.substr(0, op.find('_'));
            if (op == family + "_bare_scan" || name.substr(slash + 1) != std::to_string(SMALL)) continue;
            const double large = get(op, LARGE);
            const double scan_small = get(family + "_bare_scan", SMALL);
            const double scan_large = get(family + "_bare_scan", LARGE);
            // A run filtered down to some benchmarks shows "nan" where a figure is missing.
            auto ratio = [](double a, double b) { return b > 0 ? a / b : std::nan(""); };
            std::printf("%-26s %10.3f %10.3f %10.3f %10.3f %7.2fx %7.2fx %7.2fx\n", op.c_str(), small, scan_small,
                        large, scan_large, ratio(small, scan_small), ratio(large, scan_large), ratio(large, small));
        }
    }

private:
    double get(const std::string& op, int events) const {
        auto it = ms_.find(op + "/" + std::to_string(events));
        return it == ms_.end() ? 0.0 : it->second;
    }
};

}  // namespace

int main(int argc, char** argv) {
    return cw::bench::run_with_summary<SummaryReporter>(argc, argv);
}
