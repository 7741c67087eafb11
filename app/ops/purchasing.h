// Purchase orders received and deleted together with their bookings: the workflows that
// write both the stock ledger and the books, so neither of those modules depends on the other.
#pragma once

#include "app/core/db.h"

#include <QDate>

#include <cstdint>
#include <optional>

namespace cw::purchasing {

// Writes the order's restock events (one per line with a product and vials above 0, dated
// `delivered_date`, else the order's stored delivered day, else today) unless it already has
// them, and books its purchase in the books when it has none; leaves the status alone.
// Returns the events written: 0 when the order had its restocks (then nothing at all is
// written) or does not exist. The events and the booking are one unit: a failure leaves
// nothing of either. A stored delivered day that is not a date throws std::invalid_argument.
// So does a `delivered_date` that is not a valid day of the years 1 to 9999, before any write.
int ensure_restocked(db::Connection& conn, std::int64_t order_id,
                     std::optional<QDate> delivered_date = std::nullopt);

// Marks the order 'Received' on `delivered_date` (else today; the stored delivered day is not
// used), writes its restock events unless it has them and books its purchase when it has none,
// as one unit. Returns the events written; an order that does not exist or is already
// 'Received' gets 0 and nothing changes.
// A `delivered_date` that is not a valid day of the years 1 to 9999 throws
// std::invalid_argument before any write.
int receive_order(db::Connection& conn, std::int64_t order_id, std::optional<QDate> delivered_date = std::nullopt);

// What deleting an order removed.
struct OrderDeletion {
    int lines = 0;
    int restocks = 0;
    int txns = 0;  // purchase transactions
};
// Deletes the order's lines, its restock events, its purchase transactions with the BTC
// disposals made from them, and the order, as one unit that commits once. When the database
// refuses any of it (a lab certificate naming the order, another transaction linked to it)
// nothing is removed and the db::Error passes to the caller.
OrderDeletion delete_order(db::Connection& conn, std::int64_t order_id);

}  // namespace cw::purchasing
