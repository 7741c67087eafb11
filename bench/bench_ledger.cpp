// The stock replay and the learned lead times over generated ledgers of 100,000 and
// 1,000,000 events, each beside the bare scan of the same rows: SQLite stepping the same
// SELECT and reading the columns the computation reads, doing nothing else. The summary at the
// end gives each computation's time as a multiple of its scan and its growth from the small to
// the large ledger. Goal: the replay within 2× its scan, the two timed in turn.
#include "support/dataset.h"
#include "support/goals.h"

#include "app/core/memory.h"
#include "app/stock/inventory.h"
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

// Each round the bare scan of the rows and columns the replay reads (the reference), then the
// replay, each on a new connection: neither finds the other's pages in its cache, and the
// replay's connection holds no replay yet. Opening the connections is left out.
void ledger_compute_stock(benchmark::State& state) {
    const int events = int(state.range(0));
    const QDate today = bench::dataset_today(spec_for(events));
    bench::Alternation rounds;
    for (auto _ : state) {
        auto scanned = open(state);
        auto replayed = open(state);
        rounds.round([&] { bench::replay_scan(*scanned); },
                     [&] { benchmark::DoNotOptimize(inventory::compute_stock(*replayed, today)); });
    }
    rounds.count(state);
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

BENCHMARK(ledger_compute_stock)->Apply(sizes);
BENCHMARK(leads_bare_scan)->Apply(sizes);
BENCHMARK(leads_supplier_lead_stats)->Apply(sizes);
BENCHMARK(spans_bare_scan)->Apply(sizes);
BENCHMARK(spans_fulfillment_spans)->Apply(sizes);

// The console report, then each computation's fastest run against its scan's and against
// its own on the small ledger, and the replay's goal on both.
class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        std::printf("\n%-26s %10s %10s %10s %10s %8s %8s %8s\n", "computation (ms)", "100k", "scan 100k", "1M",
                    "scan 1M", "x scan", "x scan", "growth");
        const Pair small = pair(ledger(SMALL)), large = pair(ledger(LARGE));
        line("ledger_compute_stock", small.subject, small.reference, large.subject, large.reference);
        for (const char* family : {"leads", "spans"}) {
            for (const auto& [name, ms] : ms_) {
                const auto slash = name.find('/');
                const std::string op = name.substr(0, slash);
                if (op.rfind(family, 0) != 0 || op == std::string(family) + "_bare_scan" ||
                    name.substr(slash + 1) != std::to_string(SMALL))
                    continue;
                const std::string scan = std::string(family) + "_bare_scan";
                line(op, ms, fastest(scan + "/" + std::to_string(SMALL)), fastest(op + "/" + std::to_string(LARGE)),
                     fastest(scan + "/" + std::to_string(LARGE)));
            }
        }
        std::printf("\n");
        bench::print_goal("compute_stock, 100,000 events", bench::goals::COMPUTE_STOCK, small.x());
        bench::print_goal("compute_stock, 1,000,000 events", bench::goals::COMPUTE_STOCK, large.x());
    }

private:
    static std::string ledger(int events) { return "ledger_compute_stock/" + std::to_string(events); }

    // A run filtered down to some benchmarks shows "n/a" or "nan" where a figure is missing.
    static void line(const std::string& op, double small, double scan_small, double large, double scan_large) {
        std::printf("%-26s %10.3f %10.3f %10.3f %10.3f %7.2fx %7.2fx %7.2fx\n", op.c_str(), small, scan_small, large,
                    scan_large, bench::ratio(small, scan_small), bench::ratio(large, scan_large),
                    bench::ratio(large, small));
    }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    return cw::bench::run_with_summary<SummaryReporter>(argc, argv);
}
