// The Scan Log dialog's table filled from a large scan log (5,000 client/product summaries)
// beside filling the same table with fixed text for the same rows and columns, the two timed
// in turn: the fill formats dates and figures per cell, so it should stay within twice the bare
// fill however long the log grows.
#include "app/core/memory.h"
#include "app/clients/scans.h"
#include "app/core/schema.h"
#include "app/net/credentials.h"
#include "app/ui/dialogs/clients/scan_log_dialog.h"
#include "app/ui/kit/widgets.h"

#include <QApplication>
#include <QDir>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/goals.h"
#include "support/judge.h"
#include "support/widget_main.h"

#include <cstdio>
#include <memory>

using namespace cw;

namespace {

constexpr int SUMMARIES = 5'000;

// Summaries as a year of scans gives them: one to six vials each, 28 to 40 days apart.
std::vector<scans::ScanSummary> summaries() {
    std::vector<scans::ScanSummary> out;
    const QDate first(2025, 3, 1);
    for (int i = 0; i < SUMMARIES; ++i) {
        std::vector<QDate> episodes;
        QDate day = first.addDays(i % 90);
        for (int v = 0; v <= i % 6; ++v, day = day.addDays(28 + (i + v) % 13)) episodes.push_back(day);
        out.push_back({.person_id = i + 1,
                       .name = QStringLiteral("Client %1").arg(i + 1),
                       .product_id = 1 + i % 40,
                       .product_code = QStringLiteral("P%1").arg(i % 40, 3, 10, QLatin1Char('0')),
                       .scans = 3 * static_cast<int>(episodes.size()),
                       .last_scan = episodes.back().addDays(i % 9),
                       .episodes = episodes,
                       .shelf_days = 60.0});
    }
    return out;
}

struct EmptyBook {
    QTemporaryDir dir;
    std::unique_ptr<db::Connection> conn = db::connect(QDir(dir.path()).filePath("scans.db"));
    EmptyBook() {
        db::init_db(*conn);
        db::migrate(*conn);
    }
};

// Each iteration fills the same table twice: with fixed text (the reference), then from the
// summaries (the subject).
void scan_log_fill(benchmark::State& state) {
    EmptyBook book;
    net::MemoryStore store;  // no token: the dialog fetches nothing
    ui::ScanLogDialog dialog(*book.conn, store);
    QTableWidget* table = dialog.scan_table();
    const auto rows = summaries();
    const QString fixed = QStringLiteral("2026-03-20");
    bench::alternate(
        state,
        [&] {
            const ui::TableFill fill(table);
            table->setRowCount(SUMMARIES);
            for (int r = 0; r < SUMMARIES; ++r)
                for (int c = 0; c < table->columnCount(); ++c) table->setItem(r, c, new QTableWidgetItem(fixed));
        },
        [&] { dialog.fill(rows); });
    state.counters["rows"] = table->rowCount();
}

BENCHMARK(scan_log_fill)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.3); });

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const Pair p = pair("scan_log_fill");
        std::printf("\n%-28s %10s %10s %8s\n", "computation (ms)", "fill", "fixed", "x fixed");
        std::printf("%-28s %10.3f %10.3f %7.2fx\n", "scan log table, 5,000 rows", p.subject, p.reference, p.x());
        bench::print_goal("scan log table, 5,000 rows", bench::goals::SCAN_LOG_FILL, p.x());
    }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
