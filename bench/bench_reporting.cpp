// The Reporting page over the ten-year file: its one read (every reading of the page, the
// focus list included) on its own, and the refresh that reads it on a worker and shows it,
// timed in alternation with filling the monthly table with fixed text and with the read alone.
#include "support/dataset.h"
#include "support/fixed_text.h"

#include "app/core/memory.h"
#include "app/clients/reporting.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/money/reporting_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/widget_main.h"

#include <cstdio>
#include <memory>

using namespace cw;

namespace {

const QString& dataset() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString copy = QDir(dir.path()).filePath("reporting.db");
        QFile::copy(bench::ten_year_dataset_file(), copy);
        return copy;
    }();
    return path;
}

void refresh_and_wait(ui::ReportingView& page) {
    page.refresh();
    bench::wait_for_workers();
    QApplication::processEvents();
}

// The monthly table's six rows and nine columns filled with fixed text, shown.
struct FixedTable {
    std::unique_ptr<QTableWidget> table{ui::table(
        {"Month", "New", "Cash in", "Earned", "Net cash", "Vials out", "Projected", "\u0394 vs proj", "MoM %"})};
    FixedTable() {
        table->resize(1100, 300);
        table->show();
    }
    void fill() { bench::fill_items(table.get(), 6, QStringLiteral("$12,345")); }
};

// The page shown in its scroll wrapper, refreshed once.
struct ShownPage {
    std::unique_ptr<db::Connection> conn = db::connect(dataset());
    ui::ReportingView* page = new ui::ReportingView(*conn);
    std::unique_ptr<QScrollArea> window{ui::scrollable(page)};
    ShownPage() {
        window->resize(1400, 900);
        window->show();
        refresh_and_wait(*page);
    }
};

// The refresh, in alternation with the fixed-text fill of its monthly table.
void reporting_refresh(benchmark::State& state) {
    ShownPage shown;
    FixedTable fixed;
    bench::alternate(state, [&] { fixed.fill(); }, [&] { refresh_and_wait(*shown.page); });
    state.counters["months"] = shown.page->monthly_table()->rowCount();
}

// The refresh, in alternation with its read alone on another connection.
void reporting_refresh_and_read(benchmark::State& state) {
    ShownPage shown;
    auto conn = db::connect(dataset());
    bench::alternate(state, [&] { benchmark::DoNotOptimize(reporting::readout(*conn)); },
                     [&] { refresh_and_wait(*shown.page); });
}

auto repeat = [](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.3); };
BENCHMARK(reporting_refresh)->Apply(repeat);
BENCHMARK(reporting_refresh_and_read)->Apply(repeat);

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const Pair fill = pair("reporting_refresh"), read = pair("reporting_refresh_and_read");
        std::printf("\n%-28s %10s %10s %10s\n", "Reporting page (ms)", "value", "fill", "x fill");
        std::printf("%-28s %10.3f\n", "reporting_read", read.reference);
        std::printf("%-28s %10.3f %10.3f %9.0fx  (the read is %.0f%% of it, timed in alternation with it)\n",
                    "reporting_refresh", fill.subject, fill.reference, fill.x(), 100.0 / read.x());
    }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
