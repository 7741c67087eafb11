// The Orders page over a generated business of 2,000 and of 20,000 purchase orders: a refresh
// of the shown page (every order read with its line sums, the stage and lead of each row, the
// learned lead times) in alternation with one bare scan of the orders plus a fixed-text model
// reset of the same rows. The summary gives the refresh as a multiple of that reference and its growth from the small to the large book: a
// read per row of the table would show as a growth far above the tenfold of the rows.
#include "support/dataset.h"
#include "support/fixed_text.h"

#include "app/core/memory.h"
#include "app/ui/pages/inventory/orders_view.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/widget_main.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace cw;

namespace {

constexpr int SMALL = 2000;
constexpr int LARGE = 20000;

const QString& dataset(int orders) {
    static QTemporaryDir dir;
    static std::map<int, QString> paths;
    auto it = paths.find(orders);
    if (it == paths.end())
        it = paths
                 .emplace(orders, bench::make_dataset_file(QDir(dir.path()).filePath(QString::number(orders)),
                                                           {.events = 100000, .orders = orders}))
                 .first;
    return it->second;
}

// The page's headings and row count, read off a shown page.
struct Shape {
    QStringList headers;
    int rows = 0;
};

// The refresh, in alternation with one bare scan of the orders plus a fixed-text model of the
// same rows reset under a shown view of the same size (the page's table is a view over a
// model of its read's rows).
void orders_page_refresh(benchmark::State& state) {
    auto conn = db::connect(dataset(int(state.range(0))));
    ui::OrdersView page(*conn);
    page.resize(1150, 800);
    page.show();
    bench::wait_for_workers();
    QApplication::processEvents();
    const QAbstractItemModel* shown = page.orders_table()->model();
    Shape shape{{}, shown->rowCount()};
    for (int c = 0; c < shown->columnCount(); ++c) shape.headers << shown->headerData(c, Qt::Horizontal).toString();
    bench::FixedTextView fixed(shape.headers, QStringLiteral("2024-05-17"));
    fixed.shown_like(page.orders_table());
    bench::alternate(
        state,
        [&] {
            bench::bare_scan(*conn,
                             "SELECT ordered_date, channel, status, delivered_date, tracking_number, payment_hash, "
                             "wallet_address, sent_date, shipping_cost FROM purchase_order",
                             {0, 1, 2, 3, 4, 5, 6, 7});
            fixed.show(shape.rows);
            QApplication::processEvents();
        },
        [&] {
            // The page reads on a worker: a refresh ends when its rows are on the page.
            page.refresh();
            bench::wait_for_workers();
            QApplication::processEvents();
        });
    state.counters["rows"] = shape.rows;
}

auto sizes = [](benchmark::internal::Benchmark* b) {
    bench::fastest_of_five(b->ArgName("orders")->Arg(SMALL)->Arg(LARGE), 0.2);
};
BENCHMARK(orders_page_refresh)->Apply(sizes);

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const Pair small = get(SMALL), large = get(LARGE);
        std::printf("\n%-22s %10s %10s %10s %10s %8s %8s %8s\n", "Orders page (ms)", "2000", "ref 2000", "20000",
                    "ref 20000", "x ref", "x ref", "growth");
        std::printf("%-22s %10.2f %10.3f %10.2f %10.3f %7.1fx %7.1fx %7.2fx\n", "refresh", small.subject,
                    small.reference, large.subject, large.reference, small.x(), large.x(),
                    bench::ratio(large.subject, small.subject));
        std::printf("reference: a bare scan of the orders + a fixed-text model reset of the same rows\n");
    }

private:
    Pair get(int orders) const { return pair("orders_page_refresh/orders:" + std::to_string(orders)); }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
