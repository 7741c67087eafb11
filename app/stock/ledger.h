// The operator's direct entries in the stock ledger: one event recorded by hand, and the
// source and batch assigned to the in-event of an on-shelf lot. Everything else on the
// ledger is written by the operations (receiving, delivering, packets, opening balances).
#pragma once

#include "app/core/db.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cw::ledger {

struct ManualEvent {
    QString event_date{};  // 'YYYY-MM-DD'
    std::int64_t product_id = 0;
    QString movement_type{};
    std::optional<std::int64_t> person_id{};
    std::optional<QString> source_label{};  // stored trimmed, NULL when blank
    double qty_in = 0.0;
    double qty_out = 0.0;
    double qty_reserved = 0.0;
    std::optional<QString> due_date{};  // 'YYYY-MM-DD' or none
    QString status{};
    bool borrowable = false;
    std::optional<QString> notes{};  // stored trimmed, NULL when blank
};

// Inserts one ledger row as given (qty_released takes its default 0) and returns its id;
// commits. A day that is not a date and quantities that are not finite numbers or are
// negative throw std::invalid_argument before any write. It books no sale and moves no person's snapshot.
std::int64_t add_event(db::Connection& conn, const ManualEvent& event);

// Writes the supplier (none clears it) and the batch (trimmed, NULL when blank) on a lot's
// in-event; commits. An event that no longer exists throws std::out_of_range ("This lot no
// longer exists; nothing was saved.").
void set_lot_source(db::Connection& conn, std::int64_t event_id, std::optional<std::int64_t> supplier_id,
                    const std::optional<QString>& batch);

// Opening balances: a product's on-hand count when the book was adopted, one
// 'starting_balance' event labelled "Opening balance" that the stock replay nets in like any
// other stock in. A 'starting_balance' event under another label is some other count and is
// never touched here.

// Replaces the product's opening balance: deletes its opening-balance events, then, for
// `vials` above 0, inserts one dated `as_of` ('YYYY-MM-DD'; notes trimmed, NULL when blank)
// and returns its id. None, 0 or less only deletes and returns none. One unit that joins a
// caller's. A product that does not exist, vials that are not a finite number and an as-of
// day that is not a date throw std::invalid_argument before any write.
std::optional<std::int64_t> set_opening_balance(db::Connection& conn, std::int64_t product_id,
                                                std::optional<double> vials, const QString& as_of,
                                                const std::optional<QString>& notes = std::nullopt);

// The vials of the product's opening-balance events; 0 without one.
double opening_balance_for(db::Connection& conn, std::int64_t product_id);

struct OpeningBalance {
    std::int64_t event_id = 0;
    std::int64_t product_id = 0;
    QString code{};  // empty for NULL
    QString name{};  // empty for NULL
    double vials = 0.0;
    QString event_date{};
};
// Every opening-balance event with its product, by product tier, then code.
std::vector<OpeningBalance> opening_balances(db::Connection& conn);

}  // namespace cw::ledger
