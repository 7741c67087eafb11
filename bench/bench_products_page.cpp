// The Products page's refresh over 150 products, 600 offerings and 2,000 received orders, after
// another connection wrote an offering's price, in alternation with the bare scan of the rows it
// reads plus filling the same table with fixed text for the same rows, after a write too: the
// refresh reads offerings, lead statistics and settings once (the page goal: within 2x, or one
// frame).
#include "support/dataset.h"
#include "support/goals.h"
#include "support/page_reads.h"

#include "app/core/memory.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/sourcing/products_view.h"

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

constexpr int PRODUCTS = 150;
constexpr int OFFERINGS = 600;
constexpr int RECEIVED_ORDERS = 2000;

const QStringList COLUMNS = {"Code", "Name", "Strength", "Tier", "Best $/vial", "Best supplier", "Fastest (obs.)",
                             "Sell/vial", "Margin", "Active"};

// The generated business with its orders all received and its offerings topped up to the
// counts above; made once per process.
const QString& dataset() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = bench::make_dataset_file(
            QDir(dir.path()).filePath("products"),
            {.events = 20000, .products = PRODUCTS, .orders = RECEIVED_ORDERS, .suppliers = 8, .persons = 300});
        auto conn = db::connect(file);
        conn->exec("UPDATE purchase_order SET status = 'Received', "
                   "delivered_date = COALESCE(delivered_date, date(ordered_date, '+12 days'))");
        const auto have = conn->scalar("SELECT COUNT(*) FROM supplier_product")->as_integer().value_or(0);
        const auto products = conn->query("SELECT id FROM product ORDER BY id");
        const auto suppliers = conn->query("SELECT id FROM supplier ORDER BY id");
        const char* channels[] = {"China Warehouse", "US Warehouse", "US Warehouse (single vial)", "EU Warehouse"};
        for (std::int64_t n = have; n < OFFERINGS; ++n) {
            const auto i = static_cast<std::size_t>(n);
            conn->exec("INSERT INTO supplier_product (supplier_id, product_id, cost_per_vial, cost_full_kit, kit_size, "
                       "min_kits, channel, active) VALUES (?, ?, ?, ?, 10, ?, ?, 1)",
                       {suppliers[i % suppliers.size()].integer("id"), products[(i * 7) % products.size()].integer("id"),
                        3.0 + double(i % 29), 30.0 + double(i % 29) * 9.5, double(i % 4), channels[i % 4]});
        }
        conn->commit();
        return file;
    }();
    return path;
}

// The same table filled with fixed text for the same rows, sorting off while it fills.
void fixed_text_fill(QTableWidget* table) {
    table->setSortingEnabled(false);
    table->clearContents();
    table->setRowCount(PRODUCTS);
    for (int r = 0; r < PRODUCTS; ++r)
        for (int c = 0; c < COLUMNS.size(); ++c) table->setItem(r, c, new QTableWidgetItem(QStringLiteral("$1,234.50")));
    table->setSortingEnabled(true);
}

// A write from another connection to what the page reads: one offering's price moved by a cent,
// up and down in turn (a row set to what it holds writes nothing). The worker connection the page
// reads on keeps its read until its tables are written.
class CatalogueWrites {
public:
    void next() {
        writer_->exec("UPDATE supplier_product SET cost_per_vial = cost_per_vial + ? "
                      "WHERE id = (SELECT min(id) FROM supplier_product)",
                      {up_ ? 0.01 : -0.01});
        writer_->commit();
        up_ = !up_;
    }

private:
    std::unique_ptr<db::Connection> writer_ = db::connect(dataset());
    bool up_ = true;
};

// The refresh of a new page after such a write, in alternation with the bare scan of the rows
// it reads plus that fill, after a write too. The page is made and dropped off the clock each
// round: a page refreshed over an unchanged catalogue keeps the table it has, and the fill is
// what is measured here.
void products_page_refresh(benchmark::State& state) {
    auto conn = db::connect(dataset());
    auto scanner = db::connect(dataset());
    CatalogueWrites writes;
    std::unique_ptr<QTableWidget> table(ui::table(COLUMNS));
    table->setSortingEnabled(true);
    bench::Alternation rounds;
    int rows = 0;
    for (auto _ : state) {
        auto page = std::make_unique<ui::ProductsView>(*conn);
        writes.next();
        rounds.add_reference(bench::Alternation::time_ms([&] {
            bench::bare_scans(*scanner, bench::reads::products());
            fixed_text_fill(table.get());
        }));
        writes.next();
        rounds.add_subject(bench::Alternation::time_ms([&] {
            // The page reads on a worker: a refresh ends when its rows are on the page.
            page->refresh();
            bench::wait_for_workers();
        }));
        rows = page->products_table()->rowCount();
    }
    rounds.count(state);
    state.counters["rows"] = rows;
}

BENCHMARK(products_page_refresh)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.3); });

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const Pair p = pair("products_page_refresh");
        std::printf("\n%-28s %10s %10s %8s\n", "after a write (ms)", "refresh", "scan+fill", "x ref");
        std::printf("%-28s %10.3f %10.3f %7.2fx  %s\n", "products page refresh", p.subject, p.reference, p.x(),
                    bench::goals::page_goal_text(p.subject, p.reference).c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
