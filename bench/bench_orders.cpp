// The Orders page over a generated business of 2,000 and of 20,000 purchase orders: a refresh
// of the shown page (every order read with its line sums, the stage and lead of each row, the
// learned lead times) beside one bare scan of the orders in the same run. The summary gives
// the refresh as a multiple of that scan and its growth from the small to the large book: a
// read per row of the table would show as a growth far above the tenfold of the rows.
#include "support/dataset.h"

#include "app/ui/pages/inventory/orders_view.h"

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

void orders_bare_scan(benchmark::State& state) {
    auto conn = db::connect(dataset(int(state.range(0))));
    for (auto _ : state)
        bench::bare_scan(*conn,
                         "SELECT ordered_date, channel, status, delivered_date, tracking_number, payment_hash, "
                         "wallet_address, sent_date, shipping_cost FROM purchase_order",
                         {0, 1, 2, 3, 4, 5, 6, 7});
}

void orders_page_refresh(benchmark::State& state) {
    auto conn = db::connect(dataset(int(state.range(0))));
    ui::OrdersView page(*conn);
    page.resize(1150, 800);
    page.show();
    QApplication::processEvents();
    for (auto _ : state) {
        // The page reads on a worker: a refresh ends when its rows are on the page.
        page.refresh();
        bench::wait_for_workers();
        QApplication::processEvents();
    }
}

auto sizes = [](benchmark::internal::Benchmark* b) {
    bench::fastest_of_five(b->ArgName("orders")->Arg(SMALL)->Arg(LARGE), 0.2);
};
BENCHMARK(orders_bare_scan)->Apply(sizes);
BENCHMARK(orders_page_refresh)->Apply(sizes);

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const double scan_small = get("orders_bare_scan", SMALL), scan_large = get("orders_bare_scan", LARGE);
        const double small = get("orders_page_refresh", SMALL), large = get("orders_page_refresh", LARGE);
        auto ratio = [](double a, double b) { return b > 0 ? a / b : std::nan(""); };
        std::printf("\n%-22s %10s %10s %10s %10s %8s %8s %8s\n", "Orders page (ms)", "2000", "scan 2000", "20000",
                    "scan 20000", "x scan", "x scan", "growth");
        std::printf("%-22s %10.2f %10.3f %10.2f %10.3f %7.1fx %7.1fx %7.2fx\n", "refresh", small, scan_small, large,
                    scan_large, ratio(small, scan_small), ratio(large, scan_large), ratio(large, small));
    }

private:
    double get(const std::string& op, int orders) const {
        auto it = ms_.find(op + "/orders:" + std::to_string(orders));
        return it == ms_.end() ? 0.0 : it->second;
    }
};

}  // namespace

int main(int argc, char** argv) {
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
