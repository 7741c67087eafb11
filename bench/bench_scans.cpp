// The Scan Log dialog's table filled from a large scan log (5,000 client/product summaries)
// beside filling the same table with fixed text for the same rows and columns: the fill
// formats dates and figures per cell, so it should stay within a small multiple of the bare
// fill however long the log grows.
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

#include "support/widget_main.h"

#include <cstdio>
#include <memory>

using namespace cw;

namespace {

constexpr int SUMMARIES = 5'000;
constexpr double MAX_X_FILL = 3.0;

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

void scan_log_fill(benchmark::State& state) {
    EmptyBook book;
    net::MemoryStore store;  // no token: the dialog fetches nothing
    ui::ScanLogDialog dialog(*book.conn, store);
    const auto rows = summaries();
    for (auto _ : state) dialog.fill(rows);
    state.counters["rows"] = dialog.scan_table()->rowCount();
}

// The same table filled with fixed text for the same rows.
void fixed_text_fill(benchmark::State& state) {
    EmptyBook book;
    net::MemoryStore store;
    ui::ScanLogDialog dialog(*book.conn, store);
    QTableWidget* table = dialog.scan_table();
    for (auto _ : state) {
        const ui::TableFill fill(table);
        table->setRowCount(SUMMARIES);
        for (int r = 0; r < SUMMARIES; ++r)
            for (int c = 0; c < table->columnCount(); ++c)
                table->setItem(r, c, new QTableWidgetItem(QStringLiteral("2026-03-20")));
    }
}

BENCHMARK(fixed_text_fill)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.3); });
BENCHMARK(scan_log_fill)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.3); });

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const double fixed = fastest("fixed_text_fill"), fill = fastest("scan_log_fill");
        const double x = fixed > 0 ? fill / fixed : 0.0;
        std::printf("\n%-28s %10s %10s %8s  %s\n", "computation (ms)", "fill", "fixed", "x fixed", "goal");
        std::printf("%-28s %10.3f %10.3f %7.2fx  %s\n", "scan log table, 5,000 rows", fill, fixed, x,
                    fixed > 0 && x <= MAX_X_FILL ? "met" : "MISSED");
    }
};

}  // namespace

int main(int argc, char** argv) {
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
