// Launch to shown window: everything the desktop start does before the event loop (the
// writability and health checks, opening and migrating, building the main window and showing
// it) on a new database and on ten years of a business (2,000 clients, 150 products, 1,000,000
// ledger events, 200,000 transactions). The automatic snapshot runs behind the shown window;
// its own time is measured apart. The summary gives both launch times and their ratio.
#include "support/dataset.h"
#include "support/summary_main.h"

#include "app/ui/kit/page_registry.h"
#include "app/ui/pages/register_pages.h"
#include "app/ui/shell/app_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace cw;

namespace {

// The application's own pages, kept for the life of every window a test starts.
const ui::PageRegistry& app_pages() {
    static const ui::PageRegistry pages = ui::pages::all_pages();
    return pages;
}

// A working copy per process, so that the snapshots start-up writes stay out of the cache.
const QString& dataset_copy() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString copy = dir.filePath("copperwynde.db");
        QFile::copy(bench::ten_year_dataset_file(), copy);
        return copy;
    }();
    return path;
}

// Start-up as main runs it, until the window is on screen.
std::optional<ui::Started> launch(const QString& db_path, benchmark::State& state) {
    auto started = ui::start(db_path, app_pages());
    if (!started) {
        state.SkipWithError("start-up failed");
        return started;
    }
    QWindow* window = started->window->windowHandle();
    while (!window || !window->isExposed()) {
        QCoreApplication::processEvents();
        window = started->window->windowHandle();
    }
    QCoreApplication::processEvents();  // the first paint
    return started;
}

void startup_new_database(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        const QString path = dir->filePath("copperwynde.db");
        state.ResumeTiming();
        auto started = launch(path, state);
        state.PauseTiming();
        started.reset();  // waits for the snapshot behind the window
        dir.reset();
        state.ResumeTiming();
        if (state.error_occurred()) break;
    }
}

void startup_ten_years(benchmark::State& state) {
    const QString path = dataset_copy();
    for (auto _ : state) {
        auto started = launch(path, state);
        state.PauseTiming();
        started.reset();
        state.ResumeTiming();
        if (state.error_occurred()) break;
    }
}

// What the window no longer waits for: the snapshot of the unchanged ten-year file (copied and
// compared with the newest snapshot) on its own connection.
void snapshot_behind_window_ten_years(benchmark::State& state) {
    const QString path = dataset_copy();
    ui::BackgroundSnapshot(path).wait();  // the first one writes; the runs measure the usual case
    for (auto _ : state) ui::BackgroundSnapshot(path).wait();
}

void repeated(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(5)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->DisplayAggregatesOnly(true);
}

BENCHMARK(startup_new_database)->Apply(repeated);
BENCHMARK(startup_ten_years)->Apply(repeated);
BENCHMARK(snapshot_behind_window_ten_years)->Apply(repeated);

// The console report, then the fastest launch of each database and their ratio.
class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        auto get = [this](const char* name) {
            auto it = ms_.find(name);
            return it == ms_.end() ? std::nan("") : it->second;
        };
        const double fresh = get("startup_new_database");
        const double ten = get("startup_ten_years");
        std::printf("\n%-44s %10s\n", "launch to shown window (fastest, ms)", "");
        std::printf("%-44s %10.1f\n", "new database", fresh);
        std::printf("%-44s %10.1f\n", "ten-year database", ten);
        std::printf("%-44s %9.2fx\n", "ten years / new", ten / fresh);
        std::printf("%-44s %10.1f\n", "snapshot behind the window, ten years", get("snapshot_behind_window_ten_years"));
    }
};

}  // namespace

int main(int argc, char** argv) {
    // A benchmark needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    return bench::run_with_summary<SummaryReporter>(argc, argv);
}
