// The BTC Gains page's refresh on the ten-year dataset with its BTC history imported from the
// books (a lot per sale paid in BTC, a disposal per purchase), in alternation with the page's
// two tables shown as fixed-text models of the same rows. The page reads on a worker; a
// refresh is timed until its rows are shown. A refresh matches the whole history four times (the
// three methods of the comparison and the chosen one), so the ratio says how much of a visit is
// the matching rather than the tables.
#include "support/dataset.h"
#include "support/fixed_text.h"

#include "app/core/memory.h"
#include "app/books/btc.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/money/btc_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QAbstractItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/widget_main.h"

#include <cstdio>
#include <memory>
#include <string>

using namespace cw;

namespace {

// A working copy of the ten-year file with its BTC history imported; the kept file is never
// written.
const QString& dataset() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString copy = QDir(dir.path()).filePath("btc.db");
        QFile::copy(bench::ten_year_dataset_file(), copy);
        auto conn = db::connect(copy);
        btc::import_from_books(*conn);
        return copy;
    }();
    return path;
}

// The periods timed: the whole history, and the last year that has disposals.
const char* period_label(int index) { return index == 0 ? "All time" : "last year"; }

void select_period(ui::BtcView& page, int index) {
    page.period_picker()->setCurrentIndex(index == 0 ? 1 : 2);  // "All time", then the newest other year
    bench::wait_for_workers();  // the page reads on a worker
}

struct Rows {
    int disposals = 0;
    int lots = 0;
};

Rows shown_rows(int index) {
    auto conn = db::connect(dataset());
    ui::BtcView page(*conn);
    bench::wait_for_workers();
    select_period(page, index);
    return {page.disposals_table()->model()->rowCount(), page.lots_table()->model()->rowCount()};
}

// The refresh of the shown page, in alternation with its two tables as fixed-text models of the
// same rows reset under shown views of the same sizes (the page's tables are views over models
// of its read's rows).
void btc_page_refresh(benchmark::State& state) {
    const Rows rows = shown_rows(static_cast<int>(state.range(0)));
    auto conn = db::connect(dataset());
    ui::BtcView page(*conn);
    page.resize(1200, 800);
    page.show();
    bench::wait_for_workers();
    select_period(page, static_cast<int>(state.range(0)));
    QApplication::processEvents();
    bench::FixedTextView disposals(
        {"Disposed", "BTC", "Proceeds", "Cost basis", "Gain/Loss", "Short-term", "Long-term", "Source"}, "0.50000000");
    bench::FixedTextView lots({"Acquired", "BTC", "Cost basis", "$/BTC", "Remaining BTC", "Source"}, "0.50000000");
    disposals.shown_like(page.disposals_table());
    lots.shown_like(page.lots_table());
    bench::alternate(
        state,
        [&] {
            disposals.show(rows.disposals);
            lots.show(rows.lots);
            QApplication::processEvents();
        },
        [&] {
            page.refresh();
            bench::wait_for_workers();
            QApplication::processEvents();
        });
    state.counters["disposals"] = page.disposals_table()->model()->rowCount();
    state.counters["lots"] = page.lots_table()->model()->rowCount();
}

void periods(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(1);
    bench::fastest_of_five(b, 0.5);
}

BENCHMARK(btc_page_refresh)->Apply(periods);

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const { print_fill_ratios("btc_page_refresh", period_label); }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
