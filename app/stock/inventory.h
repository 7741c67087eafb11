// Stock derived from the ledger. Nothing stores stock: a call replays every inventory_event
// row, so a page always shows the ledger as it stands. The last replay is kept on the
// connection and handed out again while neither the ledger nor the products were written.
#pragma once

#include "app/core/db.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace cw::inventory {

struct StockState {
    std::int64_t product_id = 0;
    QString product_code{};
    double physical = 0;               // on the shelf: all quantities in less all quantities out
    double reserved = 0;               // open reservations less their releases (may be negative)
    double available_now = 0;          // physical less the reserve, a negative reserve counting as 0
    double borrowable = 0;             // open borrowable reservations not yet due
    double available_if_borrowed = 0;  // available_now plus the borrowable vials, if positive
    double incoming = 0;               // restocks still 'Pending'
};

// Every product id of `product` (active or not) to its stock; a product without events
// maps to zeros. `today` (default the local date) decides only which borrowable
// reservations are still ahead of their due day. Throws std::invalid_argument when an
// open borrowable reservation carries a due day that is not a date.
// A second call for the same day after no write to inventory_event or product (by this
// connection or any other; db::keep_derived) replays nothing: a setting or a booked
// transaction costs a read of the change counts. A replay made while a transaction is open
// is never kept, as that work may still be undone.
std::map<std::int64_t, StockState> compute_stock(db::Connection& conn, std::optional<QDate> today = std::nullopt);

}  // namespace cw::inventory
