// The Forecast page on the ten-year dataset (2,000 clients, 1,000,000 ledger events). Its
// refresh at the default 12 months and at 60 is set beside a fixed-text fill of the table of
// its figures (one row per projected month), and the recompute at 60 months, which reads the
// products' demand once for each of its 61 months, beside one monthly_vials_by_product plus
// one money_summary (goal: within 65×).
#include "support/dataset.h"
#include "support/fixed_text.h"
#include "support/goals.h"

#include "app/clients/franchisee.h"
#include "app/clients/growth.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/money/forecast_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/widget_main.h"

#include <cstdio>
#include <memory>
#include <string>

using namespace cw;

namespace {

const QStringList COLUMNS = {"Month", "Clients", "Revenue / mo", "Net / mo", "Cumulative net", "Vials / mo",
                             "Kits / mo"};

// A working copy of the ten-year file for this run; the kept file is never written.
const QString& dataset() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString copy = QDir(dir.path()).filePath("forecast.db");
        QFile::copy(bench::ten_year_dataset_file(), copy);
        return copy;
    }();
    return path;
}

// The refresh, in alternation with a standard table of one row per projected month filled
// with fixed text.
void forecast_page_refresh(benchmark::State& state) {
    const int months = static_cast<int>(state.range(0));
    auto conn = db::connect(dataset());
    ui::ForecastView page(*conn);
    page.horizon_field()->setValue(months);
    std::unique_ptr<QTableWidget> table(ui::table(COLUMNS));
    bench::alternate(
        state, [&] { bench::fill_items(table.get(), months + 1, QStringLiteral("$1,234")); },
        [&] {
            // The page reads on a worker: a refresh ends when its figures are on the page.
            page.refresh();
            bench::wait_for_workers();
        });
    state.counters["months"] = static_cast<double>(page.shown()->points.size());
}

// The page's one read at 60 months, as a lever change asks for it, in alternation with one
// monthly demand and one money summary.
void forecast_recompute_60(benchmark::State& state) {
    auto conn = db::connect(dataset());
    bench::alternate(
        state,
        [&] {
            benchmark::DoNotOptimize(franchisee::monthly_vials_by_product(*conn));
            benchmark::DoNotOptimize(franchisee::money_summary(*conn));
        },
        [&] { benchmark::DoNotOptimize(growth::forecast(*conn, {.levers = {.horizon_months = 60}})); });
}

void horizons(benchmark::internal::Benchmark* b) {
    b->Arg(12)->Arg(60);
    bench::fastest_of_five(b, 0.2);
}

BENCHMARK(forecast_page_refresh)->Apply(horizons);
BENCHMARK(forecast_recompute_60)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.2); });

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        std::printf("\n%-32s %10s %10s %8s\n", "computation (ms)", "refresh", "reference", "x ref");
        for (const char* arg : {"12", "60"}) {
            const Pair p = pair(std::string("forecast_page_refresh/") + arg);
            std::printf("%-32s %10.3f %10.3f %7.1fx  (reference: fixed-text fill of a table of its months)\n",
                        (std::string("refresh, ") + arg + " months").c_str(), p.subject, p.reference, p.x());
        }
        const Pair p = pair("forecast_recompute_60");
        std::printf("%-32s %10.3f %10.3f %7.1fx  %s\n", "recompute, 60 months", p.subject, p.reference, p.x(),
                    bench::goal_text(bench::goals::FORECAST_RECOMPUTE, p.x()).c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
