// What setting up a business from its past costs. Each figure has a section of its own below
// (its data, its benchmarks and its lines of the summary); main() runs them all.
//
// A ledger imported out of date order: compute_stock over the ten-year ledger (1,000,000
// events) inserted in shuffled date order into a new file, in alternation with the same events
// inserted in date order into another (goal: within 1.5x). The replay reads the ledger in date order, so
// in the shuffled file a scan that visits the table row by row would jump across the whole
// file; the figure shows the replay does not depend on the order the rows arrived in. The
// size of both files and of the ledger's indexes is printed beside it.
//
// CSV onboarding: the preview and the import of a dated delivery history (1,000 and 10,000
// rows over a book of 2,000 clients) and of a book of clients (200 and 2,000 new clients),
// each with the bare CSV read of the same text. The goal is scaling: ten times the rows in at
// most eleven times the time, so no step reads or writes per row in proportion to what the
// file or the database already holds; each step's two sizes are timed in alternation. Beside
// them, the CSV Import tab's fill of a preview's table (1,000 and 10,000 rows) as a ratio to
// filling the same table with fixed text, timed in alternation with it.

#include "support/dataset.h"
#include "support/fixed_text.h"
#include "support/goals.h"

#include "app/core/memory.h"
#include "app/core/csv.h"
#include "app/core/schema.h"
#include "app/ops/setup_import.h"
#include "app/stock/inventory.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/configure/imports_tool.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTableWidget>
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

void repeat(benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.5); }

double megabytes(qint64 bytes) { return static_cast<double>(bytes) / 1e6; }

// ---------------------------------------------------------------- the ledger out of date order

namespace shuffled_ledger {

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

// The replay of each file on a new connection (opened and closed off the clock), the file in
// date order first, in alternation round by round.
void compute_stock(benchmark::State& state) {
    const QDate today = bench::dataset_today(bench::TEN_YEARS);
    bench::Alternation rounds;
    for (auto _ : state) {
        auto in_order = db::connect(ledger_file(IN_DATE_ORDER));
        auto shuffled = db::connect(ledger_file(SHUFFLED));
        rounds.round([&] { benchmark::DoNotOptimize(inventory::compute_stock(*in_order, today)); },
                     [&] { benchmark::DoNotOptimize(inventory::compute_stock(*shuffled, today)); });
    }
    rounds.count(state);
}

BENCHMARK(compute_stock)->Apply(repeat);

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

// ---------------------------------------------------------------- CSV onboarding

namespace csv_onboarding {

namespace si = setup_import;

constexpr int PRODUCTS = 50;
constexpr int BOOK_CLIENTS = 2'000;  // the clients the delivery history names

QString product_code(int i) { return QStringLiteral("P-%1").arg(i % PRODUCTS, 3, 10, QLatin1Char('0')); }
QString client_ref(int i) { return QStringLiteral("C-%1").arg(i, 5, 10, QLatin1Char('0')); }

// A new file with the products and, when asked, the book of clients with their references.
QString make_book(const QString& dir, const QString& name, bool with_clients) {
    const QString path = QDir(dir).filePath(name);
    auto conn = db::connect(path);
    db::init_db(*conn);
    db::migrate(*conn);
    db::UnitOfWork unit(*conn);
    for (int p = 0; p < PRODUCTS; ++p)
        conn->exec("INSERT INTO product(code, name, active) VALUES(?, ?, 1)", {product_code(p), "Product"});
    for (int c = 0; with_clients && c < BOOK_CLIENTS; ++c)
        conn->exec("INSERT INTO person(name, stage, external_ref) VALUES(?, 'active', ?)",
                   {QStringLiteral("Client %1").arg(c), client_ref(c)});
    unit.commit();
    return path;
}

const QString& book_file(bool with_clients) {
    static QTemporaryDir dir;
    static const QString files[] = {make_book(dir.path(), "products.db", false),
                                    make_book(dir.path(), "book.db", true)};
    return files[with_clients ? 1 : 0];
}

// `rows` dated deliveries spread over the book's clients, a few days apart.
QString deliveries_csv(int rows) {
    QString text = QStringLiteral("client_external_ref,client_name,product_code,delivery_date,vials,notes\n");
    const QDate first(2016, 1, 1);
    for (int r = 0; r < rows; ++r) {
        const int client = r % BOOK_CLIENTS;
        text += QStringLiteral("%1,Client %2,%3,%4,%5,Historical delivery\n")
                    .arg(client_ref(client))
                    .arg(client)
                    .arg(product_code(r))
                    .arg(first.addDays(r / BOOK_CLIENTS * 30 + client % 28).toString(Qt::ISODate))
                    .arg(1 + r % 6);
    }
    return text;
}

// `rows` new clients, each with its reference, e-mail and product.
QString clients_csv(int rows) {
    QString text = QStringLiteral("external_ref,name,stage,product_code,activated_date,email,phone,city,notes\n");
    for (int r = 0; r < rows; ++r)
        text += QStringLiteral("N-%1,New Client %1,active,%2,2025-03-01,new%1@example.com,555-0100,Denver,Imported\n")
                    .arg(r)
                    .arg(product_code(r));
    return text;
}

// `rows` planning rates, for the table fill.
QString planning_csv(int rows) {
    QString text = QStringLiteral("product_code,planning_vials_30_days\n");
    for (int r = 0; r < rows; ++r) text += product_code(r) + QStringLiteral(",%1\n").arg(r % 9);
    return text;
}

// The ready rows the row checks give those files, with the values the import writes.
si::OnboardingPreview ready_deliveries(db::Connection& conn, int rows) {
    std::map<QString, std::int64_t> people, products;
    for (const db::Row& r : conn.query("SELECT id, external_ref FROM person")) people[r.text("external_ref")] = r.integer("id");
    for (const db::Row& r : conn.query("SELECT id, code FROM product")) products[r.text("code")] = r.integer("id");
    si::OnboardingPreview p{.kind = "deliveries"};
    const QDate first(2016, 1, 1);
    for (int r = 0; r < rows; ++r) {
        const int client = r % BOOK_CLIENTS;
        p.rows.push_back({.line = r + 2,
                          .status = imports::STATUS_READY,
                          .data = si::RowData{{"person_id", people.at(client_ref(client))},
                                              {"product_id", products.at(product_code(r))},
                                              {"delivery_date", first.addDays(r / BOOK_CLIENTS * 30 + client % 28)
                                                                    .toString(Qt::ISODate)},
                                              {"vials", double(1 + r % 6)},
                                              {"notes", "Historical delivery"}}});
    }
    p.ready = rows;
    return p;
}

si::OnboardingPreview ready_clients(db::Connection& conn, int rows) {
    std::map<QString, std::int64_t> products;
    for (const db::Row& r : conn.query("SELECT id, code FROM product")) products[r.text("code")] = r.integer("id");
    si::OnboardingPreview p{.kind = "clients"};
    for (int r = 0; r < rows; ++r) {
        const QString n = QString::number(r);
        p.rows.push_back({.line = r + 2,
                          .status = imports::STATUS_READY,
                          .data = si::RowData{{"external_ref", "N-" + n},
                                              {"name", "New Client " + n},
                                              {"stage", "active"},
                                              {"activated_date", "2025-03-01"},
                                              {"email", "new" + n + "@example.com"},
                                              {"phone", "555-0100"},
                                              {"city", "Denver"},
                                              {"notes", "Imported"},
                                              {"product_id", products.at(product_code(r))},
                                              {"product_code", product_code(r)}}});
    }
    p.ready = rows;
    return p;
}

enum Dataset { DELIVERIES = 0, CLIENTS = 1 };

QString csv_text(Dataset dataset, int rows) { return dataset == DELIVERIES ? deliveries_csv(rows) : clients_csv(rows); }
const QString& file_for(Dataset dataset) { return book_file(dataset == DELIVERIES); }

// Each step on a tenth of the rows (the reference) and on all of them (the subject), in
// alternation round by round; range(0): the dataset, range(1): the rows of the larger run.
int tenth(int rows) { return rows / 10; }

void bare_csv_read(benchmark::State& state) {
    const auto dataset = static_cast<Dataset>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    const QString small = csv_text(dataset, tenth(rows)), large = csv_text(dataset, rows);
    bench::alternate(state, [&] { benchmark::DoNotOptimize(csv::read_records(small)); },
                     [&] { benchmark::DoNotOptimize(csv::read_records(large)); });
}

void onboarding_preview(benchmark::State& state) {
    const auto dataset = static_cast<Dataset>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    const QString small = csv_text(dataset, tenth(rows)), large = csv_text(dataset, rows);
    auto conn = db::connect(file_for(dataset));
    const QString kind = dataset == DELIVERIES ? "deliveries" : "clients";
    bench::alternate(state, [&] { benchmark::DoNotOptimize(si::preview(*conn, kind, small)); },
                     [&] { benchmark::DoNotOptimize(si::preview(*conn, kind, large)); });
}

// The import's writes, inside a unit of the benchmark's own that is rolled back after each
// run, so every run starts from the same file.
void onboarding_import(benchmark::State& state) {
    const auto dataset = static_cast<Dataset>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    auto conn = db::connect(file_for(dataset));
    const auto ready = [&](int n) { return dataset == DELIVERIES ? ready_deliveries(*conn, n) : ready_clients(*conn, n); };
    const si::OnboardingPreview small = ready(tenth(rows)), large = ready(rows);
    const auto import = [&](const si::OnboardingPreview& preview) {
        db::UnitOfWork run(*conn);
        const si::ImportOutcome out = si::apply_preview(*conn, preview);
        if (out.imported != preview.ready) state.SkipWithError("the import did not write every row");
        run.rollback();
    };
    bench::alternate(state, [&] { import(small); }, [&] { import(large); });
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({DELIVERIES, 10'000})->Args({CLIENTS, 2'000});
    repeat(b);
}

BENCHMARK(bare_csv_read)->Apply(sizes);
BENCHMARK(onboarding_preview)->Apply(sizes);
BENCHMARK(onboarding_import)->Apply(sizes);

const QStringList COLUMNS = {"CSV row", "Status", "Record", "Action / issue"};
int fill_rows(int arg) { return arg == 0 ? 1'000 : 10'000; }
const char* fill_label(int arg) { return arg == 0 ? "1,000 preview rows" : "10,000 preview rows"; }

// The tab showing a planning preview already made (the preview itself is timed above), in
// alternation with the same table filled with fixed text for the same rows.
void preview_table_fill(benchmark::State& state) {
    const int rows = fill_rows(static_cast<int>(state.range(0)));
    auto conn = db::connect(book_file(false));
    ui::ImportsTool tool(*conn);
    tool.kind_picker()->setCurrentIndex(tool.kind_picker()->findData("planning"));
    const auto preview = std::make_shared<const si::OnboardingPreview>(si::preview(*conn, "planning", planning_csv(rows)));
    std::unique_ptr<QTableWidget> table(ui::table(COLUMNS));
    bench::alternate(state, [&] { bench::fill_items(table.get(), rows, QStringLiteral("Ready")); },
                     [&] { tool.show_preview(preview); });
    state.counters["rows"] = tool.preview_table()->model()->rowCount();
}

void fills(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(1);
    repeat(b);
}

BENCHMARK(preview_table_fill)->Apply(fills);

}  // namespace csv_onboarding

// ---------------------------------------------------------------- the summary

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        shuffled_ledger();
        csv_onboarding();
    }

private:
    void shuffled_ledger() const {
        using namespace shuffled_ledger;
        const Pair p = pair("compute_stock");
        if (std::isnan(p.subject)) return;  // not run
        std::printf("\n%-40s %10s\n", "compute_stock, 1,000,000 events (ms)", "");
        std::printf("%-40s %10.3f\n", "inserted in date order", p.reference);
        std::printf("%-40s %10.3f\n", "inserted in shuffled date order", p.subject);
        std::printf("%-40s %9.2fx  %s\n", "shuffled / in order", p.x(),
                    bench::goal_text(bench::goals::SHUFFLED_REPLAY, p.x()).c_str());
        print_sizes(IN_DATE_ORDER);
        print_sizes(SHUFFLED);
    }

    void csv_onboarding() const {
        using namespace csv_onboarding;
        const std::pair<const char*, const char*> steps[] = {
            {"deliveries, bare CSV read", "bare_csv_read/0/10000"},
            {"deliveries, preview", "onboarding_preview/0/10000"},
            {"deliveries, import", "onboarding_import/0/10000"},
            {"clients, bare CSV read", "bare_csv_read/1/2000"},
            {"clients, preview", "onboarding_preview/1/2000"},
            {"clients, import", "onboarding_import/1/2000"},
        };
        std::printf("\n%-32s %10s %10s %8s\n", "CSV onboarding (ms)", "1x rows", "10x rows", "x");
        for (const auto& [label, op] : steps) {
            const Pair p = pair(op);
            if (std::isnan(p.subject)) continue;  // not run
            std::printf("%-32s %10.3f %10.3f %7.2fx  %s\n", label, p.reference, p.subject, p.x(),
                        bench::goal_text(bench::goals::ONBOARDING_TEN_TIMES, p.x()).c_str());
        }
        if (!std::isnan(pair("preview_table_fill/0").subject)) print_fill_ratios("preview_table_fill", fill_label);
    }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    return bench::run_widget_bench<SummaryReporter>(argc, argv);
}
