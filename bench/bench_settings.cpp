// The Settings page's refresh over a long product list (5,000 active products): the re-read
// fields, every product's planning rate and the wholesale preview, read on a worker and shown,
// beside filling the same planning table with fixed text for the same rows in the same run.
// The first refresh builds the table; every later one only sets the rates again.
#include "support/dataset.h"

#include "app/ui/kit/widgets.h"
#include "app/ui/pages/configure/settings_view.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/widget_main.h"

#include <cstdio>
#include <memory>

using namespace cw;

namespace {

constexpr int PRODUCTS = 5000;
// Most of a refresh is its read (the wholesale preview works through every client on a tier)
// and the page's layout settling; the rates themselves cost about what a fixed-text fill does.
constexpr double MAX_X_FILL = 20.0;

const QString& dataset() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = bench::make_dataset_file(QDir(dir.path()).filePath("settings"),
                                                      {.events = 20000, .products = PRODUCTS, .persons = 300});
        auto conn = db::connect(file);
        conn->exec("UPDATE product SET active = 1, typical_vials_per_month = (id % 40) * 0.5");
        conn->commit();
        return file;
    }();
    return path;
}

// A refresh ends when what it read is on the page.
void refresh_and_wait(ui::SettingsView& page) {
    page.refresh();
    bench::wait_for_workers();
    QApplication::processEvents();
}

// The page in its scroll wrapper at a window's size, as the Configure page shows it.
QScrollArea* shown(ui::SettingsView* page) {
    QScrollArea* area = ui::scrollable(page);
    area->resize(1150, 800);
    area->show();
    QApplication::processEvents();
    return area;
}

void settings_first_refresh(benchmark::State& state) {
    auto conn = db::connect(dataset());
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* page = new ui::SettingsView(*conn);
        std::unique_ptr<QScrollArea> window(shown(page));
        state.ResumeTiming();
        refresh_and_wait(*page);
        rows = page->planning_table()->rowCount();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

void settings_refresh(benchmark::State& state) {
    auto conn = db::connect(dataset());
    auto* page = new ui::SettingsView(*conn);
    const std::unique_ptr<QScrollArea> window(shown(page));
    refresh_and_wait(*page);
    for (auto _ : state) refresh_and_wait(*page);
    state.counters["rows"] = page->planning_table()->rowCount();
}

// The page's read alone, and the wholesale preview alone (which every step of a wholesale field
// runs on the GUI thread).
void settings_read(benchmark::State& state) {
    auto conn = db::connect(dataset());
    for (auto _ : state) benchmark::DoNotOptimize(preferences::read_refreshed(*conn));
}
void wholesale_preview(benchmark::State& state) {
    auto conn = db::connect(dataset());
    for (auto _ : state) benchmark::DoNotOptimize(preferences::wholesale_preview(*conn, {15, 25, 35, 45}));
}

// The same table filled with fixed text for the same rows.
void fixed_text_fill(benchmark::State& state) {
    std::unique_ptr<QTableWidget> table(ui::table({QStringLiteral("Product"), QStringLiteral("Vials / month")}));
    table->resize(1100, 400);
    table->show();
    for (auto _ : state) {
        const ui::TableFill hold(table.get());
        table->clearContents();
        table->setRowCount(PRODUCTS);
        for (int r = 0; r < PRODUCTS; ++r) {
            table->setItem(r, 0, new QTableWidgetItem(QStringLiteral("PX0001 \u2014 Peptide 1")));
            table->setItem(r, 1, new QTableWidgetItem(QStringLiteral("12.5 vials/mo")));
        }
    }
}

auto repeat = [](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.3); };
BENCHMARK(fixed_text_fill)->Apply(repeat);
BENCHMARK(settings_first_refresh)->Apply(repeat);
BENCHMARK(settings_refresh)->Apply(repeat);
BENCHMARK(settings_read)->Apply(repeat);
BENCHMARK(wholesale_preview)->Apply(repeat);

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const double fill = fastest("fixed_text_fill");
        std::printf("\n%-28s %10s %10s %8s  %s\n", "Settings page (ms)", "refresh", "fill", "x fill", "goal");
        std::printf("%-28s %10.3f  (the wholesale preview alone: %.3f)\n", "settings_read", fastest("settings_read"),
                    fastest("wholesale_preview"));
        for (const char* op : {"settings_first_refresh", "settings_refresh"}) {
            const double refresh = fastest(op);
            const double x = fill > 0 ? refresh / fill : 0.0;
            // The goal is the refresh every showing of the tab runs; the first also builds the rows.
            const bool goal = std::string(op) == "settings_refresh";
            std::printf("%-28s %10.3f %10.3f %7.2fx  %s\n", op, refresh, fill, x,
                        !goal ? "" : fill > 0 && x <= MAX_X_FILL ? "met" : "MISSED");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
