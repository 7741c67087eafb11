// Lot costing and shelf provenance for every product of the generated business (100,000
// ledger rows, received orders behind its restocks), beside the stock replay of the same
// ledger, the two timed in turn. Goal: the source lots and the cost of goods of every product
// together within 2× the replay.
//
// Then the replay on the next read after a write from another connection, on a copy of the
// ten-year file (1,000,000 events), on the 100,000-event ledger and on one of the same shape
// with 1,000,000. A write that leaves the ledger alone (a setting, in alternation with a
// booked transaction): goal within 1 % of a full replay of the same ledger. A ledger write
// (one delivery): the whole ledger replayed, goal within 2× the bare scan of the columns it
// reads, and from 100,000 to 1,000,000 events of the same shape within 11× the time.
#include "support/dataset.h"
#include "support/goals.h"

#include "app/core/memory.h"
#include "app/books/finance.h"
#include "app/core/settings.h"
#include "app/stock/fifo.h"
#include "app/stock/inventory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/summary_main.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace cw;

namespace {

const bench::DatasetSpec& spec() {
    static const bench::DatasetSpec s{};
    return s;
}

const QString& dataset() {
    static QTemporaryDir dir;
    static const QString path = bench::make_dataset_file(QDir(dir.path()).filePath("stock"), spec());
    return path;
}

std::vector<std::int64_t> product_ids(db::Connection& conn) {
    std::vector<std::int64_t> ids;
    for (const db::Row& r : conn.query("SELECT id FROM product ORDER BY id")) ids.push_back(r.integer("id"));
    return ids;
}

// Each round on new connections, as a page opens its own: one replay of the whole ledger (the
// reference, on a connection that holds no replay yet), then the source lots and the cost of
// goods of every product (the subject), each part timed on its own as well. Opening and
// closing the connections are left out.
void lots_and_cogs_beside_replay(benchmark::State& state) {
    const QDate today = bench::dataset_today(spec());
    std::vector<std::int64_t> ids;
    {
        auto conn = db::connect(dataset());
        ids = product_ids(*conn);
    }
    bench::Alternation rounds;
    double lots_ms = std::numeric_limits<double>::infinity(), cogs_ms = lots_ms;
    for (auto _ : state) {
        auto replayed = db::connect(dataset());
        auto costed = db::connect(dataset());
        rounds.add_reference(
            bench::Alternation::time_ms([&] { benchmark::DoNotOptimize(inventory::compute_stock(*replayed, today)); }));
        const double lots = bench::Alternation::time_ms([&] {
            for (std::int64_t id : ids) benchmark::DoNotOptimize(fifo::on_hand_source_lots(*costed, id));
        });
        const double cogs = bench::Alternation::time_ms([&] {
            for (std::int64_t id : ids) benchmark::DoNotOptimize(fifo::fifo_cogs(*costed, id));
        });
        rounds.add_subject(lots + cogs);
        lots_ms = std::min(lots_ms, lots);
        cogs_ms = std::min(cogs_ms, cogs);
    }
    rounds.count(state);
    state.counters["lots_ms"] = lots_ms;
    state.counters["cogs_ms"] = cogs_ms;
    state.counters["products"] = double(ids.size());
}

BENCHMARK(lots_and_cogs_beside_replay)->Apply([](benchmark::internal::Benchmark* b) {
    bench::fastest_of_five(b, 0.5);
});

constexpr int SMALL = 100000;
constexpr int LARGE = 1000000;

// A working copy of the ledger of `events` events, migrated as the program opens a file; the
// kept ten-year file is never written.
struct Ledger {
    QString path;
    QDate today;
};
Ledger working_copy(const QString& kept, const QString& name, const bench::DatasetSpec& shape) {
    static QTemporaryDir dir;
    const QString copy = QDir(dir.path()).filePath(name);
    QFile::copy(kept, copy);
    QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    db::migrate(*db::connect(copy));
    return Ledger{copy, bench::dataset_today(shape)};
}
// `ten_years`: the ten-year file; otherwise the generated business of `events` events.
const Ledger& ledger(int events, bool ten_years) {
    static const Ledger small{dataset(), bench::dataset_today(spec())};
    if (ten_years) {
        static const Ledger large = working_copy(bench::ten_year_dataset_file(), "ten-years.db", bench::TEN_YEARS);
        return large;
    }
    if (events == LARGE) {
        static const bench::DatasetSpec shape{.events = LARGE};
        static const Ledger large = working_copy(bench::kept_dataset_file("stock-1m.db", shape), "1m.db", shape);
        return large;
    }
    return small;
}

// One write of `kind` from a connection of its own, committed before the read it precedes:
// a delivery of one vial to the ledger, or (leaving the ledger alone) one setting and one
// booked sale in alternation. Each round's value is new: a setting set to what it holds is
// no write at all.
enum Write { LEDGER, NOT_LEDGER };
void write_elsewhere(const QString& path, Write kind) {
    static int round = 0;
    ++round;
    auto writer = db::connect(path);
    if (kind == LEDGER) {
        writer->exec("INSERT INTO inventory_event(event_date, product_id, movement_type, qty_out, notes) "
                     "VALUES (date('now'), (SELECT min(id) FROM product), 'deliver_use', 1, 'bench')");
        writer->commit();
    } else if (round % 2 == 0) {
        settings::set_setting(*writer, QStringLiteral("bench_marker"), round);
    } else {
        finance::insert_txn(*writer, {.txn_date = QStringLiteral("2025-06-01"), .kind = QStringLiteral("sale"),
                                      .amount_usd = 10.0 + round, .notes = QStringLiteral("bench")});
    }
}

// Each round the reference on a new connection (a full replay for the write that leaves the
// ledger alone, the bare scan of the replay's columns for the ledger write), then one write
// from another connection and the replay on the reading connection, which holds the replay
// of its last read. Opening the connections is left out.
void compute_stock_after_write(benchmark::State& state) {
    const Ledger& l = ledger(static_cast<int>(state.range(0)), state.range(2) != 0);
    const Write kind = state.range(1) == 0 ? NOT_LEDGER : LEDGER;
    auto reader = db::connect(l.path);
    benchmark::DoNotOptimize(inventory::compute_stock(*reader, l.today));
    bench::Alternation rounds;
    for (auto _ : state) {
        {
            auto fresh = db::connect(l.path);
            rounds.add_reference(bench::Alternation::time_ms([&] {
                if (kind == LEDGER) bench::replay_scan(*fresh);
                else benchmark::DoNotOptimize(inventory::compute_stock(*fresh, l.today));
            }));
        }
        write_elsewhere(l.path, kind);
        rounds.add_subject(
            bench::Alternation::time_ms([&] { benchmark::DoNotOptimize(inventory::compute_stock(*reader, l.today)); }));
    }
    rounds.count(state);
}

BENCHMARK(compute_stock_after_write)
    ->ArgNames({"events", "ledger_write", "ten_years"})
    ->Args({LARGE, 0, 1})
    ->Args({LARGE, 1, 1})
    ->Args({SMALL, 1, 0})
    ->Args({LARGE, 1, 0})
    ->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 1.0); });

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const std::string op = "lots_and_cogs_beside_replay";
        const Pair p = pair(op);
        const double lots = counter(op, "lots_ms"), cogs = counter(op, "cogs_ms");
        std::printf("\n%-36s %9s %8s\n", "computation (ms)", "time", "x replay");
        std::printf("%-36s %9.3f\n", "compute_stock", p.reference);
        std::printf("%-36s %9.3f %7.2fx\n", "on_hand_source_lots, every product", lots, bench::ratio(lots, p.reference));
        std::printf("%-36s %9.3f %7.2fx\n", "fifo_cogs, every product", cogs, bench::ratio(cogs, p.reference));
        std::printf("%-36s %9.3f %7.2fx\n", "together", p.subject, p.x());
        bench::print_goal("source lots + cost of goods, every product", bench::goals::STOCK_LOTS_AND_COGS, p.x());

        const Pair other = pair(after("events:1000000/ledger_write:0/ten_years:1"));
        const Pair ten_years = pair(after("events:1000000/ledger_write:1/ten_years:1"));
        const Pair small = pair(after("events:100000/ledger_write:1/ten_years:0"));
        const Pair large = pair(after("events:1000000/ledger_write:1/ten_years:0"));
        std::printf("\n%-52s %10s %10s %8s\n", "compute_stock after a write elsewhere (ms)", "read", "reference",
                    "x ref");
        std::printf("%-52s %10.3f %10.3f %7.3f%%\n", "ten years, a setting or a booked sale (x replay)",
                    other.subject, other.reference, 100.0 * other.x());
        std::printf("%-52s %10.3f %10.3f %7.2fx\n", "ten years, a delivery (x bare scan)", ten_years.subject,
                    ten_years.reference, ten_years.x());
        std::printf("%-52s %10.3f %10.3f %7.2fx\n", "100,000 events, a delivery (x bare scan)", small.subject,
                    small.reference, small.x());
        std::printf("%-52s %10.3f %10.3f %7.2fx\n", "1,000,000 events, a delivery (x bare scan)", large.subject,
                    large.reference, large.x());
        const double growth = bench::ratio(large.subject, small.subject);
        std::printf("%-52s %10.2fx (bare scan %.2fx)\n", "growth 100,000 -> 1,000,000 events, after a delivery",
                    growth, bench::ratio(large.reference, small.reference));
        bench::print_goal("compute_stock after a setting or a booked sale elsewhere, ten years",
                          bench::goals::SECOND_REPLAY_SHARE, 100.0 * other.x());
        bench::print_goal("compute_stock after a delivery elsewhere, ten years", bench::goals::COMPUTE_STOCK,
                          ten_years.x());
        bench::print_goal("compute_stock after a delivery elsewhere, 100,000 events", bench::goals::COMPUTE_STOCK,
                          small.x());
        bench::print_goal("compute_stock after a delivery elsewhere, 1,000,000 events", bench::goals::COMPUTE_STOCK,
                          large.x());
        bench::print_goal("compute_stock after a delivery elsewhere, 100,000 -> 1,000,000 events",
                          bench::goals::PLANNING_TEN_TIMES, growth);
    }

private:
    static std::string after(const char* args) { return std::string("compute_stock_after_write/") + args; }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    // The kept ten-year file lies beside the executable, which the application object names.
    int qt_argc = 1;
    QCoreApplication app(qt_argc, argv);
    return cw::bench::run_with_summary<SummaryReporter>(argc, argv);
}
