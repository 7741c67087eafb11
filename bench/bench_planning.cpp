// The planning engines over the generated business with a client book of 500 and of 5,000
// clients (stacks, ladders, backfilled and live deliveries, referrals), the larger book with
// ten times the ledger too, in dose and in dose-free mode. Each engine is timed in alternation
// with a bare scan of the rows it reads itself: SQLite stepping the same queries over the same
// tables and reading every column, doing nothing else (goal: within twice that scan); and in
// alternation on the two books (goal: at most eleven times the time for ten times the data).
// Every timed run follows a write from another connection, as the window's connection makes
// one: what the engines keep on a connection until a write is read again, and the page cache
// starts cold, for the scan and the engine alike.
#include "support/dataset.h"

#include "app/clients/franchisee.h"
#include "app/clients/scoring.h"
#include "app/core/dates.h"
#include "app/core/settings.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "support/goals.h"
#include "support/judge.h"
#include "support/summary_main.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace cw;

namespace {

constexpr int SMALL = 500;
constexpr int LARGE = 5000;
// Ledger events per client: the book and its ledger grow together.
constexpr int EVENTS_PER_CLIENT = 200;

bench::DatasetSpec spec_for(int clients) {
    return {.events = clients * EVENTS_PER_CLIENT,
            .products = 150,
            .persons = clients,
            .max_stack_items = 3,
            .ladders = 6,
            .ladder_share = 0.3,
            .backfill_per_person = 4,
            .referrals = true};
}

// Each book is generated once and kept beside the benchmark (bench::kept_dataset_file).
QString dataset(int clients) {
    return bench::kept_dataset_file(QStringLiteral("planning-%1-clients.db").arg(clients), spec_for(clients));
}

// One book: the connection the engines read on, and another that writes. Each book is opened
// once for the whole run, as the window's connections live as long as the window: each
// connection's page cache and the process's heap then grow to what the work needs in the
// first rounds only, page by page (about 10 µs a page on this kind of machine, a quarter of the
// larger book's first dose-free run), and the fastest round is one the window would see.
struct Book {
    explicit Book(int clients)
        : today(bench::dataset_today(spec_for(clients))),
          conn(db::connect(dataset(clients))),
          writer(db::connect(conn->path())) {
        db::migrate(*writer);  // a file kept by an older build gets the indexes of this one, as on opening it
    }

    // The book of `clients` clients, in dose or dose-free mode.
    static Book& of(int clients, bool dose_free) {
        static std::map<int, std::unique_ptr<Book>> books;
        std::unique_ptr<Book>& book = books[clients];
        if (!book) book = std::make_unique<Book>(clients);
        if (book->dose_free != dose_free) {
            settings::set_setting(*book->writer, QStringLiteral("dosing_safe"), dose_free);
            book->dose_free = dose_free;
        }
        return *book;
    }

    // A write on the other connection: `conn`'s kept values and its page cache are of an
    // older file from then on. The value changes every time, since SQLite writes nothing for
    // a row set to what it holds.
    void written() { settings::set_setting(*writer, QStringLiteral("bench_planning_writes"), ++writes); }

    QDate today;
    std::optional<bool> dose_free;
    std::unique_ptr<db::Connection> conn, writer;
    long long writes = 0;
};

// One query an engine runs, with its bound values.
struct Read {
    QString sql;
    db::Params params = {};
};

// The queries of each part of the planning, as the engines run them (the settings they look
// up one key at a time are read here as the whole table).
const std::vector<Read> SETTINGS = {{"SELECT key, value FROM setting"}};
const std::vector<Read> PRODUCTS = {{"SELECT * FROM product ORDER BY id"}};
const std::vector<Read> LADDERS = {
    {"SELECT template_id, week_start, weekly_dose_mg FROM dose_step ORDER BY template_id, week_start, id"},
    {"SELECT id, name FROM dose_template ORDER BY name"}};
const std::vector<Read> STACKS = {
    {"SELECT person_id, product_id, current_vials, weekly_dose_mg, dose_template_id, titration_start_date, "
     "last_opened_date, kit_tier FROM stack_item ORDER BY person_id, id"}};
// The client rows, with the columns each computation reads of them.
const std::vector<Read> RUNOUT_CLIENTS = {
    {"SELECT id, name, product_id, current_vials, weekly_dose_mg, dose_template_id, titration_start_date, "
     "last_opened_date, kit_tier FROM person WHERE stage = 'active' ORDER BY id"}};
const std::vector<Read> DEMAND_CLIENTS = {
    {"SELECT id, activated_date, wholesale_tier, product_id, current_vials, weekly_dose_mg, dose_template_id, "
     "titration_start_date, last_opened_date, kit_tier FROM person WHERE stage = 'active' ORDER BY id"}};
const std::vector<Read> ECONOMICS_CLIENTS = {
    {"SELECT id, stage, activated_date, wholesale_tier, commission_eligible, commission_pct, product_id, "
     "current_vials, weekly_dose_mg, dose_template_id, titration_start_date, last_opened_date, kit_tier FROM person "
     "ORDER BY id"}};
const std::vector<Read> PROSPECT_SIGNALS = {
    {"SELECT id, name, stage, pipeline_status, referrer_id, expected_start_date, created_at FROM person ORDER BY id"}};
const std::vector<Read> SOURCING = {
    {"SELECT id, ship_cost, default_lead_days FROM supplier"},
    {"SELECT id, supplier_id, product_id, channel, cost_per_vial, cost_full_kit, cost_half_kit, kit_size, min_kits, "
     "preferred, active FROM supplier_product ORDER BY id"},
    {"SELECT offering_id, id, min_kits, cost_per_kit FROM supplier_price_tier ORDER BY id"},
    {"SELECT supplier_id, channel, ordered_date, delivered_date FROM purchase_order WHERE status = 'Received' AND "
     "ordered_date IS NOT NULL AND delivered_date IS NOT NULL AND (?1 IS NULL OR channel = ?1) AND "
     "(?2 IS NULL OR supplier_id = ?2)",
     {std::nullopt, std::nullopt}}};
// Dose-free demand: the default models and every client's deliveries.
const std::vector<Read> DELIVERIES = {
    {"SELECT m.id, m.product_id, m.name, m.repeat_plan, m.is_default, m.notes, m.created_at, m.updated_at, "
     "p.code AS product_code, p.name AS product_name FROM demand_plan m LEFT JOIN product p ON p.id = m.product_id "
     "WHERE m.is_default = 1 ORDER BY m.product_id, m.updated_at DESC, m.id DESC"},
    {"SELECT person_id, product_id, delivered_date AS day, COALESCE(vials, 0) AS vials FROM client_backfill "
     "WHERE delivered_date IS NOT NULL AND delivered_date <> '' UNION ALL SELECT person_id, product_id, event_date, "
     "COALESCE(qty_out, 0) FROM inventory_event WHERE movement_type = 'deliver_use' AND event_date IS NOT NULL AND "
     "event_date <> '' ORDER BY 1, 2, 3, 4"}};
// The stock replay, the products' postures and what is on order.
const std::vector<Read> STOCK = {
    {"SELECT id, code FROM product ORDER BY id"},
    {"SELECT product_id, movement_type, status, qty_in, qty_out, qty_reserved, qty_released, borrowable, due_date "
     "FROM inventory_event ORDER BY event_date, id"},
    {"SELECT id, code, name, reorder_lead_days FROM product WHERE active = 1 ORDER BY id"},
    {"SELECT sent_date, paid_date, expected_ship_date, delivered_date FROM purchase_order"},
    {"SELECT * FROM purchase_order WHERE delivered_date IS NULL AND COALESCE(status, 'Draft') <> 'Received'"},
    {"SELECT l.order_id, l.product_id, l.qty_kits, l.vials_per_kit FROM order_line l JOIN purchase_order o ON "
     "o.id = l.order_id WHERE o.delivered_date IS NULL AND COALESCE(o.status, 'Draft') <> 'Received' AND "
     "l.product_id IS NOT NULL ORDER BY l.order_id, l.id"}};

std::vector<Read> joined(std::initializer_list<const std::vector<Read>*> parts) {
    std::vector<Read> out;
    for (const auto* part : parts) out.insert(out.end(), part->begin(), part->end());
    return out;
}

// What each engine reads, in dose mode and in dose-free mode.
std::vector<Read> money_summary_reads(bool dose_free) {
    if (dose_free)
        return joined({&SETTINGS, &PROSPECT_SIGNALS, &PRODUCTS, &LADDERS, &DELIVERIES, &SOURCING, &STACKS, &ECONOMICS_CLIENTS});
    return joined({&SETTINGS, &PROSPECT_SIGNALS, &PRODUCTS, &LADDERS, &SOURCING, &STACKS, &ECONOMICS_CLIENTS});
}
std::vector<Read> reorder_alert_reads(bool) { return joined({&SETTINGS, &PRODUCTS, &LADDERS, &STACKS, &RUNOUT_CLIENTS}); }
std::vector<Read> prospect_reads(bool) { return PROSPECT_SIGNALS; }
std::vector<Read> monthly_vials_reads(bool dose_free) {
    if (dose_free) return joined({&SETTINGS, &PRODUCTS, &DELIVERIES, &STACKS, &DEMAND_CLIENTS});
    return joined({&SETTINGS, &PRODUCTS, &LADDERS, &STACKS, &DEMAND_CLIENTS});
}
std::vector<Read> rolling_inventory_reads(bool dose_free) {
    return joined({&STOCK, &SOURCING, dose_free ? &DELIVERIES : &LADDERS, &SETTINGS, &PRODUCTS, &STACKS, &DEMAND_CLIENTS});
}

// A read with the positions of the columns it returns as text, found on the book's first
// rows, so the scan reads each column as the engines find it stored.
struct Scan {
    Read read;
    std::vector<int> texts;
};

std::vector<Scan> scans_of(db::Connection& conn, const std::vector<Read>& reads) {
    std::vector<Scan> out;
    for (const Read& r : reads) {
        std::set<int> texts;
        for (const db::Row& row : conn.query("SELECT * FROM (" + r.sql + ") LIMIT 200", r.params))
            for (int c = 0; c < row.size(); ++c)
                if (row.value(c).is_text()) texts.insert(c);
        out.push_back({r, std::vector<int>(texts.begin(), texts.end())});
    }
    return out;
}

void scan(db::Connection& conn, const std::vector<Scan>& scans) {
    for (const Scan& s : scans) bench::bare_scan(conn, s.read.sql, s.texts, s.read.params);
}

// ---------------------------------------------------------------- the engines

struct Engine {
    const char* name;
    std::function<void(db::Connection&, const QDate&)> run;
    std::vector<Read> (*reads)(bool dose_free);
};

const std::vector<Engine>& engines() {
    static const std::vector<Engine> all = {
        {"money_summary", [](db::Connection& c, const QDate& d) { benchmark::DoNotOptimize(franchisee::money_summary(c, d)); },
         money_summary_reads},
        {"reorder_alerts",
         [](db::Connection& c, const QDate& d) { benchmark::DoNotOptimize(franchisee::reorder_alerts(c, d)); },
         reorder_alert_reads},
        {"score_prospects",
         [](db::Connection& c, const QDate& d) { benchmark::DoNotOptimize(scoring::score_prospects(c, d)); },
         prospect_reads},
        {"monthly_vials_by_product",
         [](db::Connection& c, const QDate& d) { benchmark::DoNotOptimize(franchisee::monthly_vials_by_product(c, d)); },
         monthly_vials_reads},
        // Its demand is taken at the real date, which the run fixes to the dataset's day.
        {"rolling_inventory",
         [](db::Connection& c, const QDate& d) {
             const dates::FixedToday fixed(d);
             benchmark::DoNotOptimize(franchisee::rolling_inventory(c, d));
         },
         rolling_inventory_reads},
    };
    return all;
}

// Rounds of `reference` then `subject`, each timed right after a write to its book.
void alternate_after_writes(benchmark::State& state, Book& reference_book, const std::function<void()>& reference,
                            Book& subject_book, const std::function<void()>& subject) {
    bench::Alternation rounds;
    for ([[maybe_unused]] auto _ : state) {
        reference_book.written();
        rounds.add_reference(bench::Alternation::time_ms(reference));
        subject_book.written();
        rounds.add_subject(bench::Alternation::time_ms(subject));
    }
    rounds.count(state);
}

// The engine beside the bare scan of its rows; range(0): clients, range(1): dose-free.
void against_its_scan(benchmark::State& state, const Engine& engine) {
    Book& book = Book::of(static_cast<int>(state.range(0)), state.range(1) != 0);
    const std::vector<Scan> scans = scans_of(*book.conn, engine.reads(*book.dose_free));
    alternate_after_writes(
        state, book, [&] { scan(*book.conn, scans); }, book,
        [&] { engine.run(*book.conn, book.today); });
}

// The engine on the small book and on the large one; range(0): dose-free.
void on_both_books(benchmark::State& state, const Engine& engine) {
    Book& small = Book::of(SMALL, state.range(0) != 0);
    Book& large = Book::of(LARGE, state.range(0) != 0);
    alternate_after_writes(
        state, small, [&] { engine.run(*small.conn, small.today); }, large,
        [&] { engine.run(*large.conn, large.today); });
}

std::string scan_op(const Engine& e) { return std::string(e.name) + "/scan"; }
std::string growth_op(const Engine& e) { return std::string(e.name) + "/growth"; }

// How long each of the five repetitions runs its rounds at least. A round on the larger book in
// dose-free mode takes about a second, and this kind of machine can run half again slower for
// seconds at a time: with a round or two per repetition, the reference's fastest could come
// from a quick spell the engine's rounds never met.
constexpr double MIN_SECONDS = 1.5;

void register_all() {
    for (const Engine& e : engines()) {
        bench::fastest_of_five(benchmark::RegisterBenchmark(scan_op(e).c_str(), against_its_scan, e)
                                   ->ArgNames({"clients", "dose_free"})
                                   ->ArgsProduct({{SMALL, LARGE}, {0, 1}}),
                               MIN_SECONDS);
        bench::fastest_of_five(
            benchmark::RegisterBenchmark(growth_op(e).c_str(), on_both_books, e)->ArgNames({"dose_free"})->DenseRange(0, 1),
            MIN_SECONDS);
    }
}

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        std::printf("\n%-34s %9s %9s %8s  %s\n", "engine (ms)", "engine", "reference", "x", "goal");
        for (const Engine& e : engines())
            for (int free : {0, 1}) {
                const std::string mode = free ? " dose-free" : " dose";
                for (int clients : {SMALL, LARGE}) {
                    const Pair p = pair(scan_op(e) + "/clients:" + std::to_string(clients) +
                                        "/dose_free:" + std::to_string(free));
                    line(std::string(e.name) + mode + ", " + std::to_string(clients) + " clients", p,
                         bench::goals::PLANNING_SCAN);
                }
                const Pair g = pair(growth_op(e) + "/dose_free:" + std::to_string(free));
                line(std::string(e.name) + mode + ", 5,000 / 500 clients", g, bench::goals::PLANNING_TEN_TIMES);
            }
    }

private:
    static void line(const std::string& label, const Pair& p, const bench::Goal& goal) {
        std::printf("%-50s %9.3f %9.3f %7.2fx  %s\n", label.c_str(), p.subject, p.reference, p.x(),
                    bench::goal_text(goal, p.x()).c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    int qt_argc = 1;
    QCoreApplication app(qt_argc, argv);  // the kept datasets lie beside the executable
    register_all();
    return cw::bench::run_with_summary<SummaryReporter>(argc, argv);
}
