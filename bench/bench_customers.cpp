// The Customers page's refresh over a book of 500 clients with stacks, ladders and referrals,
// after another connection's write, in alternation with the bare scan of the rows it reads
// plus the same rows in fixed text as a model reset under a view (its table shows a model),
// each after a write (the page goal: within 2x, or one frame); its read with nothing written
// (served from the rows the connection keeps) and its first read on a new connection beside it.
// The Documents page's refresh over 2,000 documents beside a fill of a table of items.
#include "support/dataset.h"
#include "support/fixed_text.h"
#include "support/goals.h"
#include "support/other_writes.h"
#include "support/page_reads.h"

#include "app/core/memory.h"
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

// The refresh of the shown page after another connection's write (a delivery to a client, and
// in turn an expense or a setting: the connection keeps every client's row until then), in
// alternation with the bare scan of the rows it reads plus a fixed-text model of the same rows
// reset under a shown view of the same size (the page's table is a view over a model of its
// read's rows), that too after a write.
void customers_page_refresh(benchmark::State& state) {
    auto conn = db::connect(dataset());
    auto scanner = db::connect(dataset());
    bench::OtherWrites writes(dataset());
    ui::CustomersView page(*conn);
    page.resize(1200, 800);
    page.show();
    bench::wait_for_workers();
    QApplication::processEvents();
    bench::FixedTextView fixed(CUSTOMER_COLUMNS, QStringLiteral("$1,234"));
    fixed.shown_like(page.customers_table());
    const int rows = page_rows(true);
    const bench::Scans reads = [] {
        auto fresh = db::connect(dataset());
        return bench::reads::customers(*fresh);
    }();
    bench::alternate_after(
        state, [&] { writes.next(); },
        [&] {
            bench::bare_scans(*scanner, reads);
            fixed.show(rows);
            QApplication::processEvents();
        },
        [&] {
            // The page reads on a worker: a refresh ends when its rows are on the page.
            page.refresh();
            bench::wait_for_workers();
            QApplication::processEvents();
        });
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

// The refresh, in alternation with a table of the page's columns filled with fixed text for the
// same rows (the page's table holds items).
void documents_page_refresh(benchmark::State& state) {
    auto conn = db::connect(dataset());
    ui::DocumentsView page(*conn);
    std::unique_ptr<QTableWidget> table(ui::table(DOCUMENT_COLUMNS));
    const int rows = page_rows(false);
    bench::alternate(state, [&] { bench::fill_items(table.get(), rows, QStringLiteral("$1,234")); }, [&] { page.refresh(); });
    state.counters["rows"] = rows_of(page.documents_table());
}

BENCHMARK(customers_page_refresh)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.5); });
BENCHMARK(customers_read)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.5); });
BENCHMARK(customers_first_read)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.5); });
BENCHMARK(documents_page_refresh)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.5); });

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const Pair customers = pair("customers_page_refresh");
        const Pair documents = pair("documents_page_refresh");
        std::printf("\n%-28s %10s %10s %8s\n", "page (ms)", "refresh", "reference", "x ref");
        std::printf("%-28s %10.3f %10.3f %7.2fx  %s\n", "Customers, 500, after write", customers.subject,
                    customers.reference, customers.x(),
                    bench::goals::page_goal_text(customers.subject, customers.reference).c_str());
        std::printf("%-28s %10.3f  (served from the rows the connection keeps)\n", "  its read, nothing written",
                    fastest("customers_read"));
        std::printf("%-28s %10.3f\n", "  its first read after a write", fastest("customers_first_read"));
        std::printf("%-28s %10.3f %10.3f %7.2fx  (reference: fixed-text fill of the same table)\n",
                    "Documents, 2,000 documents", documents.subject, documents.reference, documents.x());
    }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
