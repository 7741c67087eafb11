// The Dashboard's refresh on the ten-year dataset (2,000 clients, 1,000,000 ledger events),
// beside filling its agenda table with fixed text for the same rows, and beside calling the
// engines the page shows one after the other on one connection. The first ratio says how much
// of a visit is the reading rather than the table; the second what the worker hop and the fill
// add to the reading (goal: within 1.5x).
#include "support/dataset.h"

#include "app/clients/agenda.h"
#include "app/clients/briefing.h"
#include "app/clients/franchisee.h"
#include "app/stock/inventory.h"
#include "app/stock/product_records.h"
#include "app/stock/supplies.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/overview/dashboard_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/widget_main.h"

#include <cstdio>
#include <memory>

using namespace cw;

namespace {

constexpr int HORIZON_DAYS = 14;
constexpr double GOAL = 1.5;
const QStringList COLUMNS = {"Date", "In", "What", "Detail", "Status"};

// A working copy of the ten-year file for this run; the kept file is never written.
const QString& dataset() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString copy = QDir(dir.path()).filePath("dashboard.db");
        QFile::copy(bench::ten_year_dataset_file(), copy);
        return copy;
    }();
    return path;
}

void dashboard_refresh(benchmark::State& state) {
    auto conn = db::connect(dataset());
    ui::DashboardView page(*conn);
    for (auto _ : state) {
        // The page reads on a worker: a refresh ends when every section is on the page.
        page.refresh();
        bench::wait_for_workers();
    }
    state.counters["agenda rows"] = static_cast<double>(page.agenda().size());
}

// Every engine the page shows, called in turn on one kept connection, as a worker holds one;
// what is owed is read once and handed to the briefing, as the page's read does.
void engines_direct(benchmark::State& state) {
    auto conn = db::connect(dataset());
    for (auto _ : state) {
        benchmark::DoNotOptimize(franchisee::money_summary(*conn));
        const auto owed = franchisee::owed_to_people(*conn);
        benchmark::DoNotOptimize(supplies::low_stock(*conn));
        benchmark::DoNotOptimize(agenda::agenda_items(*conn, std::nullopt, HORIZON_DAYS));
        const auto stock = inventory::compute_stock(*conn);
        benchmark::DoNotOptimize(franchisee::rolling_inventory(*conn, stock));
        benchmark::DoNotOptimize(franchisee::tracked_product_ids(*conn));
        benchmark::DoNotOptimize(products::active_products(*conn));
        benchmark::DoNotOptimize(briefing::briefing(*conn, owed));
    }
}

// The agenda table filled with fixed text for as many rows as the page shows.
void fixed_text_fill(benchmark::State& state) {
    auto conn = db::connect(dataset());
    const int rows = static_cast<int>(agenda::agenda_items(*conn, std::nullopt, HORIZON_DAYS).size());
    std::unique_ptr<QTableWidget> table(ui::table(COLUMNS));
    for (auto _ : state) {
        table->clearContents();
        table->setRowCount(rows);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < COLUMNS.size(); ++c) table->setItem(r, c, new QTableWidgetItem(QStringLiteral("soon")));
    }
    state.counters["rows"] = rows;
}

void timed(benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.5); }

BENCHMARK(fixed_text_fill)->Apply(timed);
BENCHMARK(engines_direct)->Apply(timed);
BENCHMARK(dashboard_refresh)->Apply(timed);

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const double fill = fastest("fixed_text_fill");
        const double direct = fastest("engines_direct");
        const double refresh = fastest("dashboard_refresh");
        std::printf("\n%-28s %10s %10s %10s %8s %9s\n", "computation (ms)", "refresh", "engines", "fill", "x fill",
                    "x engines");
        const double ratio = direct > 0 ? refresh / direct : 0.0;
        std::printf("%-28s %10.3f %10.3f %10.3f %7.1fx %8.2fx  %s\n", "Dashboard refresh", refresh, direct, fill,
                    fill > 0 ? refresh / fill : 0.0, ratio, ratio <= GOAL ? "met" : "MISSED");
    }
};

}  // namespace

int main(int argc, char** argv) {
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
