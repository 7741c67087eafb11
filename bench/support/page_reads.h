// The rows a page or an engine reads, as the statements a bare SQLite pass of them takes: the
// baseline a page's refresh is set beside. Shared by the benchmarks of the pages.
#pragma once

#include "app/books/finance.h"
#include "app/core/db.h"

#include <QString>

#include <initializer_list>
#include <vector>

namespace cw::bench {

// One statement, its text columns (the others are read as numbers) and its parameters.
struct Scan {
    QString sql;
    std::vector<int> texts;
    db::Params params{};
};
using Scans = std::vector<Scan>;

// The scans of several groups, in turn.
Scans joined(std::initializer_list<Scans> groups);

// Every scan of `scans` once, in turn (bare_scan of each).
void bare_scans(db::Connection& conn, const Scans& scans);

namespace reads {

// The whole ledger in replay order.
const Scans& ledger();
// The client book as the run-rate values it: every client with their stacks and ladders,
// priced through the catalogue, the offerings and their price breaks.
const Scans& client_book();
// The reorder alerts: the active clients and their delivery histories.
const Scans& reorder_alerts();
// Every order with its stage dates and its lines.
const Scans& orders();
// The books as the Financials page reads them for `period`:
// the period's totals, the transactions with their people, and the orders (those paid for
// but not booked are found among them).
Scans books(const finance::Period& period);

}  // namespace reads

}  // namespace cw::bench
