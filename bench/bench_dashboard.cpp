// The Dashboard's refresh on the ten-year dataset (2,000 clients, 1,000,000 ledger events),
// in alternation with calling the engines the page shows one after the other on one
// connection: the ratio says what the worker hop and the fill add to the reading (goal: within
// 1.5x). A fill of its agenda table with fixed text for the same rows is printed beside it.
#include "support/dataset.h"
#include "support/fixed_text.h"
#include "support/goals.h"

#include "app/core/memory.h"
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

// Every engine the page shows, called in turn on one kept connection, as a worker holds one;
// what is owed is read once and handed to the briefing, as the page's read does.
void engines_direct(db::Connection& conn) {
    benchmark::DoNotOptimize(franchisee::money_summary(conn));
    const auto owed = franchisee::owed_to_people(conn);
    benchmark::DoNotOptimize(supplies::low_stock(conn));
    benchmark::DoNotOptimize(agenda::agenda_items(conn, std::nullopt, HORIZON_DAYS));
    const auto stock = inventory::compute_stock(conn);
    benchmark::DoNotOptimize(franchisee::rolling_inventory(conn, stock));
    benchmark::DoNotOptimize(franchisee::tracked_product_ids(conn));
    benchmark::DoNotOptimize(products::active_products(conn));
    benchmark::DoNotOptimize(briefing::briefing(conn, owed));
}

// The refresh, in alternation with its engines called directly.
void dashboard_refresh(benchmark::State& state) {
    auto conn = db::connect(dataset());
    auto engines = db::connect(dataset());
    ui::DashboardView page(*conn);
    bench::alternate(
        state, [&] { engines_direct(*engines); },
        [&] {
            // The page reads on a worker: a refresh ends when every section is on the page.
            page.refresh();
            bench::wait_for_workers();
        });
    state.counters["agenda rows"] = static_cast<double>(page.agenda().size());
}

// The agenda table filled with fixed text for as many rows as the page shows.
void fixed_text_fill(benchmark::State& state) {
    auto conn = db::connect(dataset());
    const int rows = static_cast<int>(agenda::agenda_items(*conn, std::nullopt, HORIZON_DAYS).size());
    std::unique_ptr<QTableWidget> table(ui::table(COLUMNS));
    for (auto _ : state) bench::fill_items(table.get(), rows, QStringLiteral("soon"));
    state.counters["rows"] = rows;
}

void timed(benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.5); }

BENCHMARK(fixed_text_fill)->Apply(timed);
BENCHMARK(dashboard_refresh)->Apply(timed);

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const Pair p = pair("dashboard_refresh");
        std::printf("\n%-28s %10s %10s %10s %9s\n", "computation (ms)", "refresh", "engines", "agenda fill",
                    "x engines");
        std::printf("%-28s %10.3f %10.3f %10.3f %8.2fx  %s\n", "Dashboard refresh", p.subject, p.reference,
                    fastest("fixed_text_fill"), p.x(), bench::goal_text(bench::goals::DASHBOARD_REFRESH, p.x()).c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
