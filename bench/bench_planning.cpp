// The planning engines over the generated business with a client book of 500 and of 5,000
// clients (stacks, ladders, backfilled and live deliveries, referrals), in dose and in
// dose-free mode, each beside one bare scan of the ledger in the same run: SQLite stepping
// every ledger row and reading the columns the planning reads, doing nothing else. The
// summary gives each computation's time as a multiple of that scan and its growth from the
// small to the large book.
#include "support/dataset.h"

#include "app/clients/franchisee.h"
#include "app/clients/scoring.h"
#include "app/core/dates.h"
#include "app/core/settings.h"

#include <QDir>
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

constexpr int SMALL = 500;
constexpr int LARGE = 5000;
// The most a computation may take against the scan, and against itself on the small book.
constexpr double MAX_X_SCAN = 4.0;
constexpr double MAX_GROWTH = 11.0;

bench::DatasetSpec spec_for(int clients) {
    return {.products = 150,
            .persons = clients,
            .max_stack_items = 3,
            .ladders = 6,
            .ladder_share = 0.3,
            .backfill_per_person = 4,
            .referrals = true};
}

// Each book is generated once per process, on first use, in a folder of its own.
const QString& dataset(int clients) {
    static QTemporaryDir dir;
    static std::map<int, QString> paths;
    auto it = paths.find(clients);
    if (it == paths.end())
        it = paths
                 .emplace(clients, bench::make_dataset_file(QDir(dir.path()).filePath(QString::number(clients)),
                                                            spec_for(clients)))
                 .first;
    return it->second;
}

int clients_of(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

// The book of the run's size, with the dose-free switch as the run asks.
std::unique_ptr<db::Connection> open(const benchmark::State& state) {
    auto conn = db::connect(dataset(clients_of(state)));
    settings::set_setting(*conn, QStringLiteral("dosing_safe"), state.range(1) != 0);
    return conn;
}

QDate today_of(const benchmark::State& state) { return bench::dataset_today(spec_for(clients_of(state))); }

void ledger_bare_scan(benchmark::State& state) {
    auto conn = open(state);
    for (auto _ : state)
        bench::bare_scan(*conn,
                         "SELECT person_id, product_id, movement_type, event_date, qty_in, qty_out, qty_reserved, "
                         "qty_released, status FROM inventory_event",
                         {2, 3, 8});
}

// One computation over the book of the run, as of the day after the ledger.
template <auto compute>
void computation(benchmark::State& state) {
    auto conn = open(state);
    const QDate today = today_of(state);
    for (auto _ : state) benchmark::DoNotOptimize(compute(*conn, today));
}

constexpr auto money_summary = [](db::Connection& c, const QDate& d) { return franchisee::money_summary(c, d); };
constexpr auto reorder_alerts = [](db::Connection& c, const QDate& d) { return franchisee::reorder_alerts(c, d); };
constexpr auto score_prospects = [](db::Connection& c, const QDate& d) { return scoring::score_prospects(c, d); };
constexpr auto monthly_vials = [](db::Connection& c, const QDate& d) {
    return franchisee::monthly_vials_by_product(c, d);
};
// Its demand is taken at the real date, which the run fixes to the dataset's day.
constexpr auto rolling_inventory = [](db::Connection& c, const QDate& d) {
    const dates::FixedToday fixed(d);
    return franchisee::rolling_inventory(c, d);
};

void sizes(benchmark::internal::Benchmark* b) {
    bench::fastest_of_five(b->ArgNames({"clients", "dose_free"})->ArgsProduct({{SMALL, LARGE}, {0, 1}}), 0.3);
}

BENCHMARK(ledger_bare_scan)->Apply(sizes);
BENCHMARK(computation<money_summary>)->Name("money_summary")->Apply(sizes);
BENCHMARK(computation<reorder_alerts>)->Name("reorder_alerts")->Apply(sizes);
BENCHMARK(computation<score_prospects>)->Name("score_prospects")->Apply(sizes);
BENCHMARK(computation<monthly_vials>)->Name("monthly_vials_by_product")->Apply(sizes);
BENCHMARK(computation<rolling_inventory>)->Name("rolling_inventory")->Apply(sizes);

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        std::printf("\n%-34s %9s %9s %9s %9s %8s %8s %8s  %s\n", "computation (ms)", "500", "scan 500", "5000",
                    "scan 5000", "x scan", "x scan", "growth", "goal");
        for (const char* op : {"money_summary", "reorder_alerts", "score_prospects", "monthly_vials_by_product",
                               "rolling_inventory"}) {
            for (int free : {0, 1}) {
                const double small = get(op, SMALL, free), large = get(op, LARGE, free);
                const double scan_small = get("ledger_bare_scan", SMALL, free);
                const double scan_large = get("ledger_bare_scan", LARGE, free);
                // A run filtered down to some benchmarks shows "nan" where a figure is missing.
                auto ratio = [](double a, double b) { return b > 0 ? a / b : std::nan(""); };
                const double xs = ratio(small, scan_small), xl = ratio(large, scan_large), g = ratio(large, small);
                const bool met = xs <= MAX_X_SCAN && xl <= MAX_X_SCAN && g <= MAX_GROWTH;
                const std::string label = std::string(op) + (free ? " dose-free" : " dose");
                std::printf("%-34s %9.3f %9.3f %9.3f %9.3f %7.2fx %7.2fx %7.2fx  %s\n", label.c_str(), small,
                            scan_small, large, scan_large, xs, xl, g, met ? "met" : "MISSED");
            }
        }
    }

private:
    double get(const std::string& op, int clients, int free) const {
        auto it = ms_.find(op + "/clients:" + std::to_string(clients) + "/dose_free:" + std::to_string(free));
        return it == ms_.end() ? 0.0 : it->second;
    }
};

}  // namespace

int main(int argc, char** argv) {
    return cw::bench::run_with_summary<SummaryReporter>(argc, argv);
}
