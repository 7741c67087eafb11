// The Financials page's "All time" refresh over 20,000 transactions: the period's figures,
// the run-rate of 300 clients, the orders paid for but not booked and every transaction in
// the table, read on a worker and shown, beside filling the same table with fixed text for
// the same rows in the same run (goal: within 2x that fill). The connection keeps the books it
// read until anything is written, so the refresh after a write and the read alone after a write
// are timed beside it.
#include "support/dataset.h"

#include "app/core/dates.h"
#include "app/ops/financials.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/money/financials_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/widget_main.h"

#include <cstdio>
#include <memory>

using namespace cw;

namespace {

constexpr int TRANSACTIONS = 20000;
constexpr double MAX_X_FILL = 2.0;
const bench::DatasetSpec SPEC = {.events = 20000, .persons = 300, .transactions = TRANSACTIONS};

const QString& dataset() {
    static QTemporaryDir dir;
    static const QString path = bench::make_dataset_file(QDir(dir.path()).filePath("financials"), SPEC);
    return path;
}

// The day after the generated books, so "today" is the same in every run.
const dates::FixedToday& fixed_today() {
    static const dates::FixedToday today(bench::dataset_today(SPEC));
    return today;
}

void wait_for_page() {
    bench::wait_for_workers();
    QApplication::processEvents();
}

// The page shown on "All time" over its own connection, each read done.
struct AllTimePage {
    std::unique_ptr<db::Connection> conn = db::connect(dataset());
    ui::FinancialsView page{*conn};

    AllTimePage() {
        page.resize(1200, 800);
        page.show();
        wait_for_page();
        page.period_choice()->setCurrentText(QStringLiteral("All time"));
        wait_for_page();
    }
};

void financials_refresh(benchmark::State& state) {
    fixed_today();
    AllTimePage shown;
    for (auto _ : state) {
        shown.page.refresh();
        wait_for_page();
    }
    state.counters["rows"] = shown.page.transactions_table()->rowCount();
}

// The refresh after another connection committed a write, so the books are read again.
void financials_refresh_after_write(benchmark::State& state) {
    fixed_today();
    AllTimePage shown;
    auto writer = db::connect(dataset());
    for (auto _ : state) {
        state.PauseTiming();
        // A write that changes nothing leaves the file as it was, so the note really changes.
        writer->exec("UPDATE finance_txn SET notes = CASE WHEN notes IS 'a' THEN 'b' ELSE 'a' END "
                     "WHERE id = (SELECT max(id) FROM finance_txn)");
        writer->commit();
        state.ResumeTiming();
        shown.page.refresh();
        wait_for_page();
    }
}

// The page's read alone, as after a write: on a new connection, whose opening is left out.
void financials_read(benchmark::State& state) {
    fixed_today();
    for (auto _ : state) {
        state.PauseTiming();
        auto conn = db::connect(dataset());
        state.ResumeTiming();
        benchmark::DoNotOptimize(financials::read_page(*conn, {}));
        state.PauseTiming();
        conn.reset();
        state.ResumeTiming();
    }
}

// The same table filled with fixed text for the same rows.
void fixed_text_fill(benchmark::State& state) {
    std::unique_ptr<QTableWidget> table(ui::table({"Date", "Kind", "Who / What", "Category", "USD", "Method"}));
    table->resize(1150, 500);
    table->show();
    for (auto _ : state) {
        table->setRowCount(0);
        {
            const ui::TableFill hold(table.get());
            table->setRowCount(TRANSACTIONS);
            for (int r = 0; r < TRANSACTIONS; ++r)
                for (int c = 0; c < 6; ++c) table->setItem(r, c, new QTableWidgetItem(QStringLiteral("2024-05-17")));
        }
        QApplication::processEvents();  // shown, as the page's table is
    }
    state.counters["rows"] = TRANSACTIONS;
}

auto repeat = [](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.5); };
BENCHMARK(fixed_text_fill)->Apply(repeat);
BENCHMARK(financials_refresh)->Apply(repeat);
BENCHMARK(financials_refresh_after_write)->Apply(repeat);
BENCHMARK(financials_read)->Apply(repeat);

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const double fill = fastest("fixed_text_fill");
        const double refresh = fastest("financials_refresh");
        const double x = fill > 0 ? refresh / fill : 0.0;
        std::printf("\n%-32s %10s %10s %8s  %s\n", "Financials page (ms)", "refresh", "fill", "x fill", "goal");
        std::printf("%-32s %10.3f %10.3f %7.2fx  %s\n", "All time, 20,000 transactions", refresh, fill, x,
                    fill > 0 && x <= MAX_X_FILL ? "met" : "MISSED");
        const double after = fastest("financials_refresh_after_write");
        std::printf("%-32s %10.3f %10s %7.2fx\n", "  after a write", after, "", fill > 0 ? after / fill : 0.0);
        std::printf("%-32s %10.3f\n", "  the read alone after a write", fastest("financials_read"));
    }
};

}  // namespace

int main(int argc, char** argv) {
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
