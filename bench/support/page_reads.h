// The rows a page or an engine reads, as the statements a bare SQLite pass of them takes: the
// baseline a page's refresh is set beside. Shared by the benchmarks of the pages.
#pragma once

#include "app/books/finance.h"
#include "app/core/db.h"

#include <QString>

#include <functional>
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

// The reads `work` makes on `conn`, captured from SQLite as it runs them: every SELECT (or
// WITH) statement stepped, in the order run and once per run, its bound values written into
// its text (sqlite3_expanded_sql), its text columns those that hold text on its first rows.
// An engine's own statements so become its reference, with nothing kept by hand beside them.
// Statements a trigger runs, and the connection's own PRAGMA reads, are left out.
Scans statements_run(db::Connection& conn, const std::function<void()>& work);

namespace reads {

// The whole ledger in replay order.
const Scans& ledger();
// The client book as the run-rate values it: every client with their stacks and ladders,
// priced through the catalogue, the offerings and their price breaks.
const Scans& client_book();
// The reorder alerts: the settings, the products' facts, the ladders, the stack items and the
// active clients' consumption columns.
const Scans& reorder_alerts();
// What is owed to people: the ledger's reservations, with the persons' names and the products'
// codes they are shown with.
const Scans& owed();
// The Forecast's base: the client book with its referrals and activation months, the learned
// leads of the received orders and the goals.
const Scans& forecast();
// The Customers page's read with its first filters (the active clients), as the statements
// the engine runs on `conn`, a connection that keeps nothing yet: every client's row of the
// list, valued through the client book, with their referrers; then the ids the filters keep.
Scans customers(db::Connection& conn);
// The Products page: the catalogue, the offerings, the suppliers and the orders' leads.
const Scans& products();
// Every order with its stage dates and its lines.
const Scans& orders();
// The books as the Financials page reads them for `period`: the people's names, the period's
// transactions (their totals are added up from them), and the orders (those paid for but not
// booked are found among them).
Scans books(const finance::Period& period);

}  // namespace reads

}  // namespace cw::bench
