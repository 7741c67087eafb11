// The planning engines over the generated business with a client book of 500 and of 5,000
// clients (stacks, ladders, backfilled and live deliveries, referrals), the larger book with
// ten times the ledger too, in dose and in dose-free mode. Each engine is timed in alternation
// with a bare scan of the rows it reads itself: SQLite stepping the same queries over the same
// tables and reading every column, doing nothing else (goal: within twice that scan); and in
// alternation on the two books (goal: at most eleven times the time for ten times the data).
// The scan's statements are the engine's own, captured from SQLite after a write. Every timed
// run follows a write from another connection (bench::OtherWrites), as the window's makes one:
// what the engines kept of the ledger on a connection is read again, and the page cache starts
// cold, for the scan and the engine alike.
#include "support/dataset.h"

#include "app/core/memory.h"
#include "app/clients/franchisee.h"
#include "app/clients/scoring.h"
#include "app/core/dates.h"
#include "app/core/settings.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "support/goals.h"
#include "support/judge.h"
#include "support/other_writes.h"
#include "support/page_reads.h"
#include "support/summary_main.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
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

    // A write on another connection (a delivery, and in turn an expense or a setting):
    // `conn`'s kept values of the ledger and its page cache are of an older file from then on.
    void written() { others.next(); }

    QDate today;
    std::optional<bool> dose_free;
    std::unique_ptr<db::Connection> conn, writer;
    bench::OtherWrites others{conn->path()};
};


// ---------------------------------------------------------------- the engines

struct Engine {
    const char* name;
    std::function<void(db::Connection&, const QDate&)> run;
};

const std::vector<Engine>& engines() {
    static const std::vector<Engine> all = {
        {"money_summary", [](db::Connection& c, const QDate& d) { benchmark::DoNotOptimize(franchisee::money_summary(c, d)); }},
        {"reorder_alerts",
         [](db::Connection& c, const QDate& d) { benchmark::DoNotOptimize(franchisee::reorder_alerts(c, d)); }},
        {"score_prospects",
         [](db::Connection& c, const QDate& d) { benchmark::DoNotOptimize(scoring::score_prospects(c, d)); }},
        {"monthly_vials_by_product",
         [](db::Connection& c, const QDate& d) { benchmark::DoNotOptimize(franchisee::monthly_vials_by_product(c, d)); }},
        // Its demand is taken at the real date, which the run fixes to the dataset's day.
        {"rolling_inventory",
         [](db::Connection& c, const QDate& d) {
             const dates::FixedToday fixed(d);
             benchmark::DoNotOptimize(franchisee::rolling_inventory(c, d));
         }},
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

// The engine beside the bare scan of its rows; range(0): clients, range(1): dose-free. Its rows
// are the statements the engine itself runs after such a write, captured as SQLite runs them
// (bench::statements_run), so the reference can never drift from what the engine reads.
void against_its_scan(benchmark::State& state, const Engine& engine) {
    Book& book = Book::of(static_cast<int>(state.range(0)), state.range(1) != 0);
    book.written();
    const bench::Scans scans = bench::statements_run(*book.conn, [&] { engine.run(*book.conn, book.today); });
    if (scans.empty()) state.SkipWithError("the engine ran no statement after a write");
    alternate_after_writes(
        state, book, [&] { bench::bare_scans(*book.conn, scans); }, book,
        [&] { engine.run(*book.conn, book.today); });
    state.counters["statements"] = static_cast<double>(scans.size());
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
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    int qt_argc = 1;
    QCoreApplication app(qt_argc, argv);  // the kept datasets lie beside the executable
    register_all();
    return cw::bench::run_with_summary<SummaryReporter>(argc, argv);
}
