// A generated business of realistic shape for the benchmarks: products, suppliers with
// offerings, persons, purchase orders with lines at every fulfilment stage, and a stock
// ledger with every movement type and status. Deterministic for a seed.
#pragma once

#include "app/core/db.h"
#include "app/core/schema.h"

#include <QDate>
#include <QString>

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <optional>
#include <vector>

namespace cw::bench {

struct DatasetSpec {
    int events = 100000;        // inventory_event rows, exactly (receipts of orders included)
    int products = 150;
    unsigned seed = 1;
    std::optional<int> orders{};  // purchase orders; none: one per 100 events, at least 20
    int suppliers = 8;
    int persons = 300;
    QDate first_day = QDate(2023, 1, 1);
    int days = 1095;            // the ledger spans first_day and the days after it
    int transactions = 0;       // finance_txn rows: sales, purchases and expenses over the same days
    // The client book beyond the persons' own columns, drawn from a stream of its own so that
    // the rest of the data is the same with or without it.
    int max_stack_items = 0;    // stack_item rows per person: 0 up to this many
    int ladders = 0;            // dose templates of three to five steps
    double ladder_share = 0.0;  // persons and stack items put on a ladder
    int backfill_per_person = 0;  // client_backfill deliveries per person: 0 up to this many
    bool referrals = false;     // referrer, expected start and creation dates on persons
};

// The day after the last ledger day: the "today" computations over the dataset use.
QDate dataset_today(const DatasetSpec& spec);

// Fills an initialised, migrated database in one transaction and commits it.
void make_dataset(db::Connection& conn, const DatasetSpec& spec);

// Creates a new database file in `dir` (connect, init_db, migrate; an older file of the
// same name is replaced), fills it with make_dataset and returns its path.
QString make_dataset_file(const QString& dir, const DatasetSpec& spec);

// Ten years of a business: 2,000 clients, 150 products, 1,000,000 ledger events, 200,000
// transactions.
extern const DatasetSpec TEN_YEARS;

// The dataset of `spec` kept as `bench-data/<name>` beside the benchmark executables: made the
// first time (in a folder of its own and moved into place whole, so an interrupted run never
// leaves half a file there), reused by later runs and other benchmarks while its counts match.
QString kept_dataset_file(const QString& name, const DatasetSpec& spec);

// The bare scan the stock replay is set beside: the replay's own query stepped over the whole
// ledger, reading on each row just the columns the replay reads on it (product, status and the
// vials in and out on most rows; the type of a 'Pending' row, just its vials in when it is a restock; the reservation's columns of a
// row not closed, its due day when borrowable), and nothing else done.
void replay_scan(db::Connection& conn);

// The ten-year file, kept as bench-data/startup-10y.db (kept_dataset_file); callers work on a copy.
QString ten_year_dataset_file();

// One run of `sql` as SQLite steps it, every column read and nothing else done: the columns
// in `texts` as text bytes, the others as numbers. The baseline a computation is set beside.
void bare_scan(db::Connection& conn, const QString& sql, std::initializer_list<int> texts,
               const db::Params& params = {});
void bare_scan(db::Connection& conn, const QString& sql, const std::vector<int>& texts, const db::Params& params = {});

}  // namespace cw::bench
