// What setting up a business from its past costs. Each figure has a section of its own below
// (its data, its benchmarks and its lines of the summary); main() runs them all.
//
// A ledger imported out of date order: compute_stock over the ten-year ledger (1,000,000
// events) inserted in shuffled date order into a new file, beside the same events inserted in
// date order into another (goal: within 1.5x). The replay reads the ledger in date order, so
// in the shuffled file a scan that visits the table row by row would jump across the whole
// file; the figure shows the replay does not depend on the order the rows arrived in. The
// size of both files and of the ledger's indexes is printed beside it.
#include "support/dataset.h"

#include "app/core/schema.h"
#include "app/stock/inventory.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/widget_main.h"

#include <cstdio>
#include <string>

using namespace cw;

namespace {

void repeat(benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.5); }

double megabytes(qint64 bytes) { return static_cast<double>(bytes) / 1e6; }

// ---------------------------------------------------------------- the ledger out of date order

namespace shuffled_ledger {

constexpr double MAX_X_IN_ORDER = 1.5;

enum Order { IN_DATE_ORDER = 0, SHUFFLED = 1 };

const char* order_label(int order) { return order == SHUFFLED ? "shuffled date order" : "date order"; }

// The columns of `table` in both the new file and the attached source, so a source written by
// an older build still copies.
QStringList shared_columns(db::Connection& conn, const QString& table) {
    QStringList source;
    for (const db::Row& r : conn.query("SELECT name FROM pragma_table_info(?, 'src')", {table}))
        source << r.text("name");
    QStringList shared;
    for (const QString& name : db::table_columns(conn, table))
        if (source.contains(name)) shared << name;
    return shared;
}

// A new file holding the ten-year file's products and its ledger inserted in `order`. The
// events get new ids in the order they are inserted, as an import gives them; the shuffle
// is a fixed permutation of the source ids, the same in every run.
QString make_ledger_file(const QString& dir, Order order) {
    const QString path = QDir(dir).filePath(order == SHUFFLED ? "shuffled.db" : "in-order.db");
    auto conn = db::connect(path);
    db::init_db(*conn);
    db::migrate(*conn);
    conn->exec("ATTACH ? AS src", {bench::ten_year_dataset_file()});
    const QString products = shared_columns(*conn, "product").join(", ");
    conn->exec("INSERT INTO product (" + products + ") SELECT " + products + " FROM src.product");
    QStringList events = shared_columns(*conn, "inventory_event");
    events.removeAll(QStringLiteral("id"));
    const QString columns = events.join(", ");
    conn->exec("INSERT INTO inventory_event (" + columns + ") SELECT " + columns + " FROM src.inventory_event " +
               (order == SHUFFLED ? "ORDER BY (id * 2654435761) % 1000003, id" : "ORDER BY event_date, id"));
    conn->commit();
    conn->exec("DETACH src");
    return path;
}

const QString& ledger_file(Order order) {
    static QTemporaryDir dir;
    static const QString files[] = {make_ledger_file(dir.path(), IN_DATE_ORDER), make_ledger_file(dir.path(), SHUFFLED)};
    return files[order];
}

void compute_stock(benchmark::State& state) {
    const auto order = static_cast<Order>(state.range(0));
    bench::time_whole_replays(state, ledger_file(order), bench::dataset_today(bench::TEN_YEARS));
}

BENCHMARK(compute_stock)->Arg(IN_DATE_ORDER)->Arg(SHUFFLED)->Apply(repeat);

// The bytes of the file and of the ledger and each of its indexes, with their share of the
// file: the replay index's share is what the replay's independence of the order costs. From
// SQLite's page statistics (none when this SQLite keeps none).
void print_sizes(Order order) {
    const QString& path = ledger_file(order);
    const qint64 file = QFileInfo(path).size();
    std::printf("%-40s %8.1f MB\n", (std::string("file, ") + order_label(order)).c_str(), megabytes(file));
    auto conn = db::connect(path);
    try {
        for (const db::Row& r : conn->query(
                 "SELECT name, SUM(pgsize) AS bytes FROM dbstat WHERE name = 'inventory_event' OR name IN "
                 "(SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'inventory_event') "
                 "GROUP BY name ORDER BY name = 'inventory_event' DESC, name"))
            std::printf("  %-38s %8.1f MB %5.1f%% of the file\n", qUtf8Printable(r.text("name")),
                        megabytes(r.integer("bytes")), 100.0 * static_cast<double>(r.integer("bytes")) / static_cast<double>(file));
    } catch (const db::Error&) {
        std::printf("  (this SQLite keeps no page statistics)\n");
    }
}

}  // namespace shuffled_ledger

// ---------------------------------------------------------------- the summary

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const { shuffled_ledger(); }

private:
    void shuffled_ledger() const {
        using namespace shuffled_ledger;
        const double in_order = fastest("compute_stock/0"), shuffled = fastest("compute_stock/1");
        if (in_order <= 0 || shuffled <= 0) return;  // not run
        const double x = shuffled / in_order;
        std::printf("\n%-40s %10s\n", "compute_stock, 1,000,000 events (ms)", "");
        std::printf("%-40s %10.3f\n", "inserted in date order", in_order);
        std::printf("%-40s %10.3f\n", "inserted in shuffled date order", shuffled);
        std::printf("%-40s %9.2fx  %s\n", "shuffled / in order (goal 1.5x)", x,
                    x <= MAX_X_IN_ORDER ? "met" : "MISSED");
        print_sizes(IN_DATE_ORDER);
        print_sizes(SHUFFLED);
    }
};

}  // namespace

int main(int argc, char** argv) {
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
