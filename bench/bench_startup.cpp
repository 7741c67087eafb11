// Launch to shown window: everything the desktop start does before the event loop (the
// writability check and the structural health check, opening and migrating, building the main
// window and showing it) on a new database and on ten years of a business (2,000 clients, 150
// products, 1,000,000 ledger events, 200,000 transactions). The automatic snapshot with the
// full integrity check runs behind the shown window; its own time is measured apart, beside
// both checks alone. The summary gives the ten-year launch beside a later launch of an existing
// new file, timed in alternation (goal: within 1.5x), with the first launch of a new file, and
// the memory of a ten-year launch: resident at the window and the peak until the snapshot is
// done (goal: the peak within 1.3× the resident size at the window).
#include "support/dataset.h"
#include "support/goals.h"
#include "support/memory.h"
#include "support/widget_main.h"

#include "app/core/memory.h"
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
#include <cstring>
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
        QFile::copy(bench::kept_dataset_file("startup-10y.db", bench::TEN_YEARS), copy);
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

// A new file made by a first launch, kept for the process: its later launches open a file
// that needs neither creating nor migrating.
const QString& existing_new_file() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath("copperwynde.db");
        if (auto started = ui::start(file, app_pages())) started.reset();  // waits for the snapshot behind it
        return file;
    }();
    return path;
}

// One launch of `path` to the shown window, in ms; what runs behind the window is waited for
// after it, off the clock.
double timed_launch(const QString& path, benchmark::State& state) {
    QElapsedTimer clock;
    clock.start();
    auto started = launch(path, state);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    started.reset();
    return ms;
}

// The launch on the ten-year file, in alternation with a second launch of an existing new file
// (the reference: the same start-up with next to nothing in the file).
void startup_ten_years(benchmark::State& state) {
    const QString path = dataset_copy();
    const QString fresh = existing_new_file();
    bench::Alternation rounds;
    for (auto _ : state) {
        rounds.add_reference(timed_launch(fresh, state));
        rounds.add_subject(timed_launch(path, state));
        if (state.error_occurred()) break;
    }
    rounds.count(state);
}

// What the window no longer waits for: the snapshot of the unchanged ten-year file (streamed
// into a temporary file, given the full integrity check and compared with the newest snapshot)
// on its own connection.
void snapshot_behind_window_ten_years(benchmark::State& state) {
    const QString path = dataset_copy();
    ui::BackgroundSnapshot(path).wait();  // the first one writes; the runs measure the usual case
    for (auto _ : state) ui::BackgroundSnapshot(path).wait();
}

// The two checks SQLite offers, each over the whole ten-year file: the full one runs behind the
// window; the quick one, measured here to show why the start path reads only header and schema.
void check_ten_years(benchmark::State& state, const char* pragma) {
    auto conn = db::connect(dataset_copy());
    for (auto _ : state) {
        if (conn->scalar(pragma).value_or(db::Value()).as_text() != QStringLiteral("ok"))
            state.SkipWithError("the dataset failed its check");
    }
}
void quick_check_ten_years(benchmark::State& state) { check_ten_years(state, "PRAGMA quick_check"); }
void integrity_check_ten_years(benchmark::State& state) { check_ten_years(state, "PRAGMA integrity_check"); }

struct Memory {
    double at_window = std::nan("");  // resident once the window is on screen
    double peak = std::nan("");       // the most resident from launch until the snapshot is done
};
Memory ten_years_memory;

// One launch on the ten-year file with the peak counted from its beginning (writing 5 to
// clear_refs resets the kernel's high-water mark), to the snapshot's end.
void memory_ten_years(benchmark::State& state) {
    const QString path = dataset_copy();
    for (auto _ : state) {
        if (!bench::reset_peak()) state.SkipWithError("no clear_refs");
        auto started = launch(path, state);
        if (!started) break;
        ten_years_memory.at_window = bench::status_mib("VmRSS");
        started->snapshot->wait();
        ten_years_memory.peak = bench::status_mib("VmHWM");
    }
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
BENCHMARK(quick_check_ten_years)->Apply(repeated);
BENCHMARK(integrity_check_ten_years)->Apply(repeated);
BENCHMARK(memory_ten_years)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The console report, then the fastest launch of each database and their ratio.
class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        auto get = [this](const char* name) {
            auto it = ms_.find(name);
            return it == ms_.end() ? std::nan("") : it->second;
        };
        const Pair ten = pair("startup_ten_years");
        std::printf("\n%-44s %10s\n", "launch to shown window (fastest, ms)", "");
        std::printf("%-44s %10.1f\n", "new database, first launch (creates, migrates)", get("startup_new_database"));
        std::printf("%-44s %10.1f\n", "existing new database, a later launch", ten.reference);
        std::printf("%-44s %10.1f\n", "ten-year database", ten.subject);
        std::printf("%-44s %9.2fx  %s  (in alternation)\n", "ten years / existing new", ten.x(),
                    bench::goal_text(bench::goals::STARTUP_TEN_YEARS, ten.x()).c_str());
        std::printf("%-44s %10.1f\n", "snapshot behind the window, ten years", get("snapshot_behind_window_ten_years"));
        std::printf("%-44s %10.1f\n", "quick_check, ten years (not on the start path)", get("quick_check_ten_years"));
        std::printf("%-44s %10.1f\n", "integrity_check, ten years (behind it)", get("integrity_check_ten_years"));
        const Memory& m = ten_years_memory;
        const double ratio = bench::ratio(m.peak, m.at_window);
        std::printf("\n%-44s %10s\n", "memory, ten years (MiB)", "");
        std::printf("%-44s %10.1f\n", "resident at the shown window", m.at_window);
        std::printf("%-44s %10.1f\n", "peak, launch to the snapshot's end", m.peak);
        std::printf("%-44s %9.2fx  %s\n", "peak / at the window", ratio,
                    bench::goal_text(bench::goals::STARTUP_PEAK, ratio).c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
