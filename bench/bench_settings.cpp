// The Settings page's refresh over a long product list (5,000 active products): the re-read
// fields, every product's planning rate and the wholesale preview, read on a worker and shown,
// in alternation with filling the same planning table with fixed text for the same rows.
// The first refresh builds the table; every later one only sets the rates again, and is judged
// after another connection's write against the bare scan of the rows its read takes plus that
// fill (the page goal: within 2x, or one frame).
#include "support/dataset.h"
#include "support/goals.h"
#include "support/other_writes.h"
#include "support/page_reads.h"

#include "app/core/memory.h"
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

// The same table filled with fixed text for the same rows.
struct FixedTable {
    std::unique_ptr<QTableWidget> table{ui::table({QStringLiteral("Product"), QStringLiteral("Vials / month")})};
    FixedTable() {
        table->resize(1100, 400);
        table->show();
    }
    void fill() {
        const ui::TableFill hold(table.get());
        table->clearContents();
        table->setRowCount(PRODUCTS);
        for (int r = 0; r < PRODUCTS; ++r) {
            table->setItem(r, 0, new QTableWidgetItem(QStringLiteral("PX0001 \u2014 Peptide 1")));
            table->setItem(r, 1, new QTableWidgetItem(QStringLiteral("12.5 vials/mo")));
        }
    }
};

// The first refresh of a new page (made and dropped off the clock), in alternation with the fill.
void settings_first_refresh(benchmark::State& state) {
    auto conn = db::connect(dataset());
    FixedTable fixed;
    bench::Alternation rounds;
    int rows = 0;
    for (auto _ : state) {
        auto* page = new ui::SettingsView(*conn);
        std::unique_ptr<QScrollArea> window(shown(page));
        rounds.round([&] { fixed.fill(); }, [&] { refresh_and_wait(*page); });
        rows = page->planning_table()->rowCount();
    }
    rounds.count(state);
    state.counters["rows"] = rows;
}

// Every later refresh after another connection's write (a delivery, and in turn an expense or
// a setting), in alternation with the bare scan of the rows its read takes plus the fill, after a
// write too. The read's rows are its own statements, captured from SQLite after such a write.
void settings_refresh(benchmark::State& state) {
    auto conn = db::connect(dataset());
    auto scanner = db::connect(dataset());
    bench::OtherWrites writes(dataset());
    auto* page = new ui::SettingsView(*conn);
    const std::unique_ptr<QScrollArea> window(shown(page));
    refresh_and_wait(*page);
    writes.next();
    const bench::Scans reads =
        bench::statements_run(*scanner, [&] { benchmark::DoNotOptimize(preferences::read_refreshed(*scanner)); });
    FixedTable fixed;
    bench::alternate_after(
        state, [&] { writes.next(); },
        [&] {
            bench::bare_scans(*scanner, reads);
            fixed.fill();
        },
        [&] { refresh_and_wait(*page); });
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

auto repeat = [](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.3); };
BENCHMARK(settings_first_refresh)->Apply(repeat);
BENCHMARK(settings_refresh)->Apply(repeat);
BENCHMARK(settings_read)->Apply(repeat);
BENCHMARK(wholesale_preview)->Apply(repeat);

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        std::printf("\n%-28s %10s %10s %8s\n", "Settings page (ms)", "refresh", "fill", "x fill");
        std::printf("%-28s %10.3f  (the wholesale preview alone: %.3f)\n", "settings_read", fastest("settings_read"),
                    fastest("wholesale_preview"));
        // The goal is the refresh every showing of the tab runs; the first also builds the rows.
        const Pair first = pair("settings_first_refresh"), later = pair("settings_refresh");
        std::printf("%-28s %10.3f %10.3f %7.2fx\n", "settings_first_refresh", first.subject, first.reference, first.x());
        std::printf("%-28s %10.3f %10.3f %7.2fx  %s  (after a write, against its scan + fill)\n",
                    "settings_refresh", later.subject, later.reference, later.x(),
                    bench::goals::page_goal_text(later.subject, later.reference).c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
