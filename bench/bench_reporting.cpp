// The Reporting page over the ten-year file: its one read (every reading of the page, the
// focus list included) on its own, and the refresh that reads it on a worker and shows it,
// beside filling the monthly table with fixed text in the same run.
#include "support/dataset.h"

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

void reporting_read(benchmark::State& state) {
    auto conn = db::connect(dataset());
    for (auto _ : state) benchmark::DoNotOptimize(reporting::readout(*conn));
}

void reporting_refresh(benchmark::State& state) {
    auto conn = db::connect(dataset());
    auto* page = new ui::ReportingView(*conn);
    const std::unique_ptr<QScrollArea> window(ui::scrollable(page));
    window->resize(1400, 900);
    window->show();
    refresh_and_wait(*page);
    for (auto _ : state) refresh_and_wait(*page);
    state.counters["months"] = page->monthly_table()->rowCount();
}

// The monthly table's six rows and nine columns filled with fixed text.
void fixed_text_fill(benchmark::State& state) {
    std::unique_ptr<QTableWidget> table(ui::table({"Month", "New", "Cash in", "Earned", "Net cash", "Vials out",
                                                   "Projected", "Δ vs proj", "MoM %"}));
    table->resize(1100, 300);
    table->show();
    for (auto _ : state) {
        const ui::TableFill hold(table.get());
        table->clearContents();
        table->setRowCount(6);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 9; ++c) table->setItem(r, c, new QTableWidgetItem(QStringLiteral("$12,345")));
    }
}

auto repeat = [](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.3); };
BENCHMARK(fixed_text_fill)->Apply(repeat);
BENCHMARK(reporting_read)->Apply(repeat);
BENCHMARK(reporting_refresh)->Apply(repeat);

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const double fill = fastest("fixed_text_fill");
        const double read = fastest("reporting_read");
        const double refresh = fastest("reporting_refresh");
        std::printf("\n%-28s %10s %10s %10s\n", "Reporting page (ms)", "value", "fill", "x fill");
        std::printf("%-28s %10.3f\n", "reporting_read", read);
        std::printf("%-28s %10.3f %10.3f %9.0fx  (the read is %.0f%% of it)\n", "reporting_refresh", refresh, fill,
                    fill > 0 ? refresh / fill : 0.0, refresh > 0 ? read / refresh * 100.0 : 0.0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
