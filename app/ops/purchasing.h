// Purchase orders received and deleted together with their bookings, and supplier invoices
// booked together with the supplies they restock: the workflows that write the books and
// a stock catalogue at once, so neither of those modules depends on the other.
#pragma once

#include "app/core/db.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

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

// One line of an itemised supplier invoice.
struct InvoiceLine {
    std::optional<QString> description{};
    std::optional<QString> category{};
    std::optional<double> qty{};
    std::optional<double> unit_cost{};        // also the supply's new last price
    std::optional<double> amount{};           // none: qty × unit cost (a missing factor 0)
    std::optional<std::int64_t> supply_id{};  // receives qty units (a supply gone is ignored)
};

struct Invoice {
    std::optional<QString> txn_date{};  // 'YYYY-MM-DD', required
    std::vector<InvoiceLine> lines{};
    std::optional<QString> source{};    // the retailer, before every row's notes
    std::optional<QString> ext_ref{};   // the invoice number that ties its rows together
    QString method = QStringLiteral("other");
    std::optional<QString> doc_path{};
    double tax = 0.0;
    double shipping = 0.0;
    QString tax_category = QStringLiteral("sales tax");
    QString shipping_category = QStringLiteral("shipping/postage");
};

struct InvoiceBooking {
    std::vector<std::int64_t> txn_ids{};  // in booking order
    double total = 0;                     // the booked amounts, rounded to cents
};

// Books one expense per line (skipping a line whose amount is 0 or less and whose
// description is blank), then the tax and the shipping when above 0, amounts rounded to
// cents, and receives the lines' units into their supplies. Every value is checked before
// anything is written and the invoice is one unit: a refused line or a failed write leaves
// nothing booked and nothing received. A value error's text is a sentence for the operator.
InvoiceBooking record_invoice(db::Connection& conn, const Invoice& invoice);


}  // namespace cw::purchasing
