// The Customers page's refresh over a book of 500 clients with stacks, ladders and referrals,
// and the Documents page's refresh over 2,000 documents, each beside filling the same table
// with fixed text for the same rows in the same run. The Customers read shares one read of
// the products, ladders, discounts and shelf settings among all its rows (goal: within 5x the
// fill); its read alone is timed beside it, and the first read after a write, before the
// connection keeps every client's row.
#include "support/dataset.h"

#include "app/clients/customers.h"
#include "app/clients/documents.h"
#include "app/core/db.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/clients/customers_view.h"
#include "app/ui/pages/money/documents_view.h"

#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/widget_main.h"

#include <cstdio>
#include <memory>
#include <string>

using namespace cw;

namespace {

constexpr int CLIENTS = 500;
constexpr int DOCUMENTS = 2000;
constexpr double MAX_X_FILL = 5.0;

const QStringList CUSTOMER_COLUMNS = {"Customer", "Status", "Type",    "Product", "Weekly mg",
                                      "Kit",      "Vials on hand", "Mo. revenue", "Mo. net", "Commission"};
const QStringList DOCUMENT_COLUMNS = {"Date", "Type", "Number", "Customer", "Total", "Status"};

const bench::DatasetSpec SPEC = {.events = 20000,
                                 .products = 150,
                                 .persons = CLIENTS,
                                 .max_stack_items = 3,
                                 .ladders = 6,
                                 .ladder_share = 0.3,
                                 .backfill_per_person = 4,
                                 .referrals = true};

// The book, generated once per process with its documents added: a third each of invoices,
// quotes and packing slips, four lines each, for the dataset's clients in turn.
const QString& dataset() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = bench::make_dataset_file(QDir(dir.path()).filePath("customers"), SPEC);
        auto conn = db::connect(file);
        const auto persons = conn->query("SELECT id FROM person ORDER BY id");
        db::UnitOfWork unit(*conn);
        for (int i = 0; i < DOCUMENTS; ++i) {
            const QString kind = documents::KINDS[i % 3];
            documents::save_document(
                *conn, {.kind = kind,
                        .person_id = persons[static_cast<std::size_t>(i) % persons.size()].integer("id"),
                        .bill_to = "Client\nStreet 1",
                        .lines = {{"BPC-10", "", 2, 45}, {"TB-5", "", 1, 60}, {"Water", "", 2, 4}, {"Pads", "", 10, 0.2}}});
        }
        unit.commit();
        return file;
    }();
    return path;
}

// The rows a page's table shows, whether it holds items or shows a model.
int rows_of(const QTableView* table) { return table->model()->rowCount(); }

void customers_page_refresh(benchmark::State& state) {
    auto conn = db::connect(dataset());
    ui::CustomersView page(*conn);
    for (auto _ : state) {
        // The page reads on a worker: a refresh ends when its rows are on the page.
        page.refresh();
        bench::wait_for_workers();
    }
    state.counters["rows"] = rows_of(page.customers_table());
}

// The page's read alone, on the calling thread.
void customers_read(benchmark::State& state) {
    auto conn = db::connect(dataset());
    for (auto _ : state) benchmark::DoNotOptimize(customers::customer_list(*conn, {.stage = "active"}));
}

// The same read on a new connection each time, which keeps no client rows yet: what the first
// read after a write costs. Opening and closing the connection are left out.
void customers_first_read(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto conn = db::connect(dataset());
        state.ResumeTiming();
        benchmark::DoNotOptimize(customers::customer_list(*conn, {.stage = "active"}));
        state.PauseTiming();
        conn.reset();
        state.ResumeTiming();
    }
}

void documents_page_refresh(benchmark::State& state) {
    auto conn = db::connect(dataset());
    ui::DocumentsView page(*conn);
    for (auto _ : state) page.refresh();
    state.counters["rows"] = rows_of(page.documents_table());
}

// The rows each page shows, counted once by building it.
int page_rows(bool customers) {
    static const std::pair<int, int> rows = [] {
        auto conn = db::connect(dataset());
        ui::CustomersView c(*conn);
        c.refresh();
        bench::wait_for_workers();
        const ui::DocumentsView d(*conn);
        return std::pair{rows_of(c.customers_table()), rows_of(d.documents_table())};
    }();
    return customers ? rows.first : rows.second;
}

// A table of the page's columns filled with fixed text for the same rows.
void fixed_text_fill(benchmark::State& state) {
    const bool customers = state.range(0) == 0;
    const QStringList& columns = customers ? CUSTOMER_COLUMNS : DOCUMENT_COLUMNS;
    const int rows = page_rows(customers);
    std::unique_ptr<QTableWidget> table(ui::table(columns));
    for (auto _ : state) {
        table->clearContents();
        const ui::TableFill filling(table.get());
        table->setRowCount(rows);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns.size(); ++c) table->setItem(r, c, new QTableWidgetItem(QStringLiteral("$1,234")));
    }
    state.counters["rows"] = rows;
}

BENCHMARK(fixed_text_fill)->Arg(0)->Arg(1)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.5); });
BENCHMARK(customers_page_refresh)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.5); });
BENCHMARK(customers_read)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.5); });
BENCHMARK(customers_first_read)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.5); });
BENCHMARK(documents_page_refresh)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.5); });

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        std::printf("\n%-28s %10s %10s %8s\n", "page (ms)", "refresh", "fill", "x fill");
        const auto line = [this](const char* name, const std::string& refresh_op, const std::string& fill_op,
                                 bool goal) {
            const double refresh = fastest(refresh_op), fill = fastest(fill_op);
            const double ratio = fill > 0 ? refresh / fill : 0.0;
            std::printf("%-28s %10.3f %10.3f %7.2fx%s\n", name, refresh, fill, ratio,
                        goal ? (ratio <= MAX_X_FILL ? "  met" : "  MISSED") : "");
        };
        line("Customers, 500 clients", "customers_page_refresh", "fixed_text_fill/0", true);
        line("  its read alone", "customers_read", "fixed_text_fill/0", false);
        line("  its first read after a write", "customers_first_read", "fixed_text_fill/0", false);
        line("Documents, 2,000 documents", "documents_page_refresh", "fixed_text_fill/1", false);
    }
};

}  // namespace

int main(int argc, char** argv) {
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
