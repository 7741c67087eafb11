// The operator's direct entries in the stock ledger: one event recorded by hand, and the
// source and batch assigned to the in-event of an on-shelf lot. Everything else on the
// ledger is written by the operations (receiving, delivering, packets, opening balances).
#pragma once

#include "app/core/db.h"

#include <QString>

#include <cstdint>
#include <optional>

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
// in-event; commits.
void set_lot_source(db::Connection& conn, std::int64_t event_id, std::optional<std::int64_t> supplier_id,
                    const std::optional<QString>& batch);

}  // namespace cw::ledger
