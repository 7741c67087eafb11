// The Forecast page on the ten-year dataset (2,000 clients, 1,000,000 ledger events). Its
// refresh after another connection's write, at the default 12 months and at 60, is set beside
// the bare scan of the rows it reads plus a fixed-text fill of the table of its figures (one row
// per projected month), each after a write too (the page goal: within 2x, or one frame); the
// engine's read at 60 months after a write is printed beside it.
#include "support/dataset.h"
#include "support/fixed_text.h"
#include "support/goals.h"
#include "support/other_writes.h"
#include "support/page_reads.h"

#include "app/core/memory.h"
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

// The refresh after another connection's write (bench::OtherWrites), in alternation with the
// bare scan of the rows it reads (bench::reads::forecast) plus a standard table of one row per
// projected month filled with fixed text, that too after a write. The forecast is kept per
// request until a write, so without the write every round after the first would time the kept
// figures, not a forecast.
void forecast_page_refresh(benchmark::State& state) {
    const int months = static_cast<int>(state.range(0));
    auto conn = db::connect(dataset());
    auto scanner = db::connect(dataset());
    bench::OtherWrites writes(dataset());
    ui::ForecastView page(*conn);
    page.horizon_field()->setValue(months);
    bench::wait_for_workers();
    std::unique_ptr<QTableWidget> table(ui::table(COLUMNS));
    bench::alternate_after(
        state, [&] { writes.next(); },
        [&] {
            bench::bare_scans(*scanner, bench::reads::forecast());
            bench::fill_items(table.get(), months + 1, QStringLiteral("$1,234"));
        },
        [&] {
            // The page reads on a worker: a refresh ends when its figures are on the page.
            page.refresh();
            bench::wait_for_workers();
        });
    state.counters["months"] = static_cast<double>(page.shown()->points.size());
}

// The page's one read at 60 months alone, as a lever change asks for it, after a write.
void forecast_read_60(benchmark::State& state) {
    auto conn = db::connect(dataset());
    bench::OtherWrites writes(dataset());
    for ([[maybe_unused]] auto _ : state) {
        state.PauseTiming();
        writes.next();
        state.ResumeTiming();
        benchmark::DoNotOptimize(growth::forecast(*conn, {.levers = {.horizon_months = 60}}));
    }
}

void horizons(benchmark::internal::Benchmark* b) {
    b->Arg(12)->Arg(60);
    bench::fastest_of_five(b, 0.2);
}

BENCHMARK(forecast_page_refresh)->Apply(horizons);
BENCHMARK(forecast_read_60)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.2); });

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        std::printf("\n%-32s %10s %10s %8s  %s\n", "after a write (ms)", "refresh", "scan+fill", "x ref", "goal");
        for (const char* arg : {"12", "60"}) {
            const Pair p = pair(std::string("forecast_page_refresh/") + arg);
            std::printf("%-32s %10.3f %10.3f %7.2fx  %s\n", (std::string("refresh, ") + arg + " months").c_str(),
                        p.subject, p.reference, p.x(), bench::goals::page_goal_text(p.subject, p.reference).c_str());
        }
        std::printf("%-32s %10.3f  (the engine alone, on the calling thread)\n", "  its read at 60 months",
                    fastest("forecast_read_60"));
    }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
