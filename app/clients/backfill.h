// Delivery backfill: the dated past deliveries of a client, entered while adopting a book that
// is already running. They teach demand the client's tempo and never touch stock: the stock
// replay, the books and the owed quantities never read `client_backfill`. A row with a product
// also joins the client's delivery history of that product (app/clients/position); a row
// without one only counts toward the client's tempo across products.
#pragma once

#include "app/core/db.h"
#include "app/clients/people.h"
#include "app/stock/ledger.h"
#include "app/stock/product_records.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cw::backfill {

struct NewBackfill {
    std::int64_t person_id = 0;
    std::optional<std::int64_t> product_id{};  // none: the operator left it open
    QString delivered_date{};                  // 'YYYY-MM-DD'
    double vials = 0.0;
    std::optional<QString> notes{};  // stored trimmed, NULL when blank
};

// Inserts one past delivery and returns its id; one unit that joins a caller's. A client or
// product that does not exist, a day that is not a date and vials that are not a number
// above 0 throw std::invalid_argument before any write.
std::int64_t add_backfill(db::Connection& conn, const NewBackfill& row);

// Deletes one past delivery; the rows deleted (0 or 1). One unit that joins a caller's.
int delete_backfill(db::Connection& conn, std::int64_t backfill_id);

struct BackfillRow {
    std::int64_t id = 0;
    std::int64_t person_id = 0;
    std::optional<std::int64_t> product_id{};
    QString delivered_date{};
    double vials = 0.0;
    std::optional<QString> notes{};
    std::optional<QString> created_at{};
    QString person_name{};                   // empty for NULL
    std::optional<QString> product_code{};  // none without a product
};
// The past deliveries of one client, or of every client, newest first (day, then id).
std::vector<BackfillRow> backfill_rows(db::Connection& conn, std::optional<std::int64_t> person_id = std::nullopt);

// A client's observed ordering tempo over the past deliveries.
struct Tempo {
    double vials_per_month = 0.0;  // 2 decimals
    int deliveries = 0;
    long long span_days = 0;  // first to last delivery
    QString first{};          // the first and last delivered_date as stored
    QString last{};
};
// The tempo of the client's past deliveries of `product_id`, or of all of them (with or
// without a product) when none is given, in day-then-id order: the vials of every delivery
// but the last over the days from the first to the last, per 30 days, as the revealed rate
// of app/clients/position reads it. None with fewer than two deliveries or all on one day.
std::optional<Tempo> client_cadence(db::Connection& conn, std::int64_t person_id,
                                    std::optional<std::int64_t> product_id = std::nullopt);

// The tempo as the Backfill & Balances tab words it, or what it needs to be estimated.
QString tempo_line(const std::optional<Tempo>& tempo);

// Everything the Backfill & Balances tab shows, read at once: the product and client pickers
// (active and paused clients by name), the opening balances, every client's past deliveries and
// the tempo of `client` across products (none without a client).
struct ToolInputs {
    std::vector<products::ProductChoice> products;
    std::vector<people::Choice> clients;
    std::vector<ledger::OpeningBalance> balances;
    std::vector<BackfillRow> rows;
    std::optional<Tempo> tempo;
};
ToolInputs tool_inputs(db::Connection& conn, std::optional<std::int64_t> client = std::nullopt);

}  // namespace cw::backfill
