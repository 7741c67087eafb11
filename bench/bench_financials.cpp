// The Financials page's "All time" refresh over 20,000 transactions after another connection's
// write: the period's figures, the run-rate of 300 clients, the orders paid for but not booked
// and every transaction in the table, read on a worker and shown, in alternation with a bare
// scan of the same rows plus a fixed-text model of as many rows reset under a view (goal:
// within 2x that). The connection keeps the books it read until anything is written, so the
// refresh with nothing written and the read alone after a write are printed beside it. Then "All time" on the ten-year file (200,000 transactions): what the
// page adds to the resident memory, beside the bytes of the read it shows (goal: within 1.5x).
#include "support/dataset.h"
#include "support/fixed_text.h"
#include "support/goals.h"
#include "support/page_reads.h"
#include "support/memory.h"

#include "app/core/memory.h"
#include "app/core/dates.h"
#include "app/ops/financials.h"
#include "app/ui/pages/money/financials_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QAbstractItemModel>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/widget_main.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>

using namespace cw;

namespace {

constexpr int TRANSACTIONS = 20000;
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

// The refresh served from what the connection keeps (nothing written since its last read).
void financials_refresh(benchmark::State& state) {
    fixed_today();
    AllTimePage shown;
    for (auto _ : state) {
        shown.page.refresh();
        wait_for_page();
    }
    state.counters["rows"] = shown.page.transactions_table()->model()->rowCount();
}

// The refresh after another connection committed a write, so the books and the run-rate are
// read again, in alternation with a bare scan of the rows that read takes plus a fixed-text
// model of as many rows reset under a shown view of the page's table's size (the page's table
// is a view over a model of its read's rows).
void financials_refresh_after_write(benchmark::State& state) {
    fixed_today();
    AllTimePage shown;
    auto writer = db::connect(dataset());
    auto scanner = db::connect(dataset());
    const QAbstractItemModel* model = shown.page.transactions_table()->model();
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c) headers << model->headerData(c, Qt::Horizontal).toString();
    const int rows = model->rowCount();
    bench::FixedTextView fixed(headers, QStringLiteral("2024-05-17"));
    fixed.shown_like(shown.page.transactions_table());
    const bench::Scans reads = bench::joined({bench::reads::books(finance::Period("all")), bench::reads::client_book()});
    bench::Alternation rounds;
    for (auto _ : state) {
        // A write that changes nothing leaves the file as it was, so the note really changes.
        writer->exec("UPDATE finance_txn SET notes = CASE WHEN notes IS 'a' THEN 'b' ELSE 'a' END "
                     "WHERE id = (SELECT max(id) FROM finance_txn)");
        writer->commit();
        rounds.round(
            [&] {
                bench::bare_scans(*scanner, reads);
                fixed.show(rows);
                QApplication::processEvents();
            },
            [&] {
                shown.page.refresh();
                wait_for_page();
            });
    }
    rounds.count(state);
    state.counters["rows"] = rows;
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

// The heap bytes of the rows a read hands the page: the vector and every text it holds, a text
// shared by several rows counted once (its characters and the header of its block).
double read_mib(const std::vector<finance::TxnLine>& lines) {
    std::unordered_set<const void*> seen;
    double bytes = static_cast<double>(lines.capacity() * sizeof(finance::TxnLine));
    const auto text = [&](const QString& s) {
        if (s.capacity() > 0 && seen.insert(s.constData()).second)
            bytes += static_cast<double>((static_cast<std::size_t>(s.capacity()) + 1) * sizeof(QChar) + 16);
    };
    for (const finance::TxnLine& l : lines)
        for (const QString* s : {&l.txn_date, &l.kind, &l.method, &l.category, &l.counterparty, &l.ext_ref, &l.notes})
            text(*s);
    return bytes / (1024.0 * 1024.0);
}

struct AllTimeMemory {
    int rows = 0;
    double read = std::nan("");   // MiB the read's rows hold
    double added = std::nan("");  // MiB resident after the All-time fill beyond what was before the page
    double step = std::nan("");   // MiB of that added by the switch from "This month" to "All time"
    double first = std::nan("");  // MiB the process's first page took to show "This month"
};
AllTimeMemory ten_year_memory;

// A Financials page on `conn`, shown, its first read ("This month") on screen.
std::unique_ptr<ui::FinancialsView> shown_page(db::Connection& conn) {
    auto page = std::make_unique<ui::FinancialsView>(conn);
    page->resize(1200, 800);
    page->show();
    wait_for_page();
    return page;
}

// "All time" on a copy of the ten-year file, once: the resident memory before the page is made
// and after its All-time rows are on screen. It runs first, so no earlier benchmark's freed
// blocks are there for the page to reuse. The process's one-time costs (the font database and
// style sheets, the worker threads' connections with the reads every page shares, such as the
// run-rate's demand) are paid by a first page that stays alive, as a window keeps its pages;
// the page measured is a second one, so what it adds is the page and its rows.
void financials_all_time_memory(benchmark::State& state) {
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copperwynde.db"));
    QFile::copy(bench::ten_year_dataset_file(), copy);
    const dates::FixedToday today(bench::dataset_today(bench::TEN_YEARS));
    for (auto _ : state) {
        auto conn = db::connect(copy);
        const double cold = bench::status_mib("VmRSS");
        const std::unique_ptr<ui::FinancialsView> earlier = shown_page(*conn);
        ten_year_memory.first = bench::status_mib("VmRSS") - cold;
        earlier->hide();
        const double before = bench::status_mib("VmRSS");
        {
            const std::unique_ptr<ui::FinancialsView> page = shown_page(*conn);
            const double this_month = bench::status_mib("VmRSS");
            page->period_choice()->setCurrentText(QStringLiteral("All time"));
            wait_for_page();
            ten_year_memory.added = bench::status_mib("VmRSS") - before;
            ten_year_memory.step = bench::status_mib("VmRSS") - this_month;
            ten_year_memory.rows = page->transactions_table()->model()->rowCount();
            ten_year_memory.read = read_mib(page->shown_lines());
        }
    }
    state.counters["rows"] = ten_year_memory.rows;
}

auto repeat = [](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.5); };
BENCHMARK(financials_all_time_memory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK(financials_refresh)->Apply(repeat);
BENCHMARK(financials_refresh_after_write)->Apply(repeat);
BENCHMARK(financials_read)->Apply(repeat);

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const Pair after = pair("financials_refresh_after_write");
        std::printf("\n%-32s %10s %10s %8s  %s\n", "Financials page (ms)", "refresh", "reference", "x ref", "goal");
        std::printf("%-32s %10.3f %10.3f %7.2fx  %s\n", "All time after a write, 20,000", after.subject,
                    after.reference, after.x(), bench::goal_text(bench::goals::FINANCIALS_REFRESH, after.x()).c_str());
        std::printf("%-32s %10.3f  (served from what the connection keeps)\n", "  with nothing written",
                    fastest("financials_refresh"));
        std::printf("%-32s %10.3f\n", "  the read alone after a write", fastest("financials_read"));
        const AllTimeMemory& m = ten_year_memory;
        const double held = bench::ratio(m.added, m.read);
        std::printf("\n%-32s %10s %10s %8s  %s\n", "All time, ten-year file (MiB)", "added", "read", "x read", "goal");
        std::printf("%-32s %10.1f %10.1f %7.2fx  %s\n", (std::to_string(m.rows) + " transactions").c_str(), m.added,
                    m.read, held, bench::goal_text(bench::goals::FINANCIALS_MEMORY, held).c_str());
        // The page itself, its first read and the run-rate kept for the day come before All time.
        std::printf("%-32s %10.1f %10.1f %7.2fx\n", "  from This month to All time", m.step, m.read,
                    bench::ratio(m.step, m.read));
        std::printf("%-32s %10.1f  (the process's first page, This month: fonts, styles, worker connections)\n",
                    "  a first page before it", m.first);
    }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
