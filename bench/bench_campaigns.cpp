// The Campaigns page's refresh on the ten-year dataset (2,000 clients, 1,000,000 ledger events),
// in alternation with a fixed-text model of the same rows reset under a shown view of the same
// size (the page's table is a view over a model of its read's rows). The refresh
// is the reorder alerts of every client plus the contact fields, so the ratio says how much of
// a visit to the page is the audience rather than the table.
#include "support/dataset.h"
#include "support/fixed_text.h"

#include "app/core/memory.h"
#include "app/clients/campaigns.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/clients/campaigns_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/widget_main.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace cw;

namespace {

const QStringList COLUMNS = {"Client", "Product", "Urgency", "Days left", "Phone", "Email", "Venmo", "Preferred",
                             "Last contacted"};

// A working copy of the ten-year file for this run; the kept file is never written.
const QString& dataset() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString copy = QDir(dir.path()).filePath("campaigns.db");
        QFile::copy(bench::ten_year_dataset_file(), copy);
        return copy;
    }();
    return path;
}

// The presets timed: the page's default and the whole book.
const char* preset_label(int index) { return index == 0 ? "Due or overdue" : "Everyone"; }

int audience_rows(int preset) {
    static std::map<int, int> rows;
    if (!rows.count(preset)) {
        auto conn = db::connect(dataset());
        const auto& urgencies = campaigns::URGENCY_PRESETS.at(preset == 0 ? 0 : 2).urgencies;
        rows[preset] = static_cast<int>(
            campaigns::build_audience(*conn, {.urgencies = urgencies, .skip_contacted_days = 7}).size());
    }
    return rows[preset];
}

// The refresh, in alternation with the same table filled with fixed text for the same rows.
void campaigns_page_refresh(benchmark::State& state) {
    const int preset = static_cast<int>(state.range(0));
    auto conn = db::connect(dataset());
    ui::CampaignsView page(*conn);
    page.resize(1200, 800);
    page.show();
    page.audience_picker()->setCurrentText(preset_label(preset));
    bench::wait_for_workers();
    QApplication::processEvents();
    const int rows = audience_rows(preset);
    bench::FixedTextView fixed(COLUMNS, QStringLiteral("due now"));
    fixed.shown_like(page.recipients_table());
    bench::alternate(
        state,
        [&] {
            fixed.show(rows);
            QApplication::processEvents();
        },
        [&] {
            // The page reads on a worker: a refresh ends when its rows are on the page.
            page.refresh();
            bench::wait_for_workers();
            QApplication::processEvents();
        });
    state.counters["rows"] = page.recipients_table()->model()->rowCount();
}

void presets(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(1);
    bench::fastest_of_five(b, 0.5);
}

BENCHMARK(campaigns_page_refresh)->Apply(presets);

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const { print_fill_ratios("campaigns_page_refresh", preset_label); }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
