// Handing product to a person: the one operation that keeps the stock ledger, the person's
// on-hand snapshot and the books in step, and the order history it leaves behind.
#pragma once

#include "app/core/db.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace cw::sales {

// Appended, after one blank, to the notes of a reservation that has been paid for; the mark
// by which a prepaid reservation is recognised anywhere in its notes.
extern const QString PREPAID_TAG;  // "[prepaid]"

// The earlier delivery a repeated hand-off collides with. A NULL quantity reads 0 and
// NULL texts read empty.
struct PriorDelivery {
    std::int64_t id = 0;
    double qty_out = 0.0;
    QString notes = {};
    QString created_at = {};  // the database's stamp, UTC 'YYYY-MM-DD HH:MM:SS'
};

// A second delivery from stock of one product to one person on one date. Raised before
// anything is written; the caller asks the operator and may call again with allow_duplicate.
class DuplicateDelivery : public std::runtime_error {
public:
    explicit DuplicateDelivery(PriorDelivery prior);
    PriorDelivery prior;
};

struct DeliverOptions {
    std::int64_t person_id = 0;
    std::int64_t product_id = 0;
    double vials = 0.0;
    std::optional<double> unit_price = 0.0;  // dollars per vial; nullopt counts as 0
    QString txn_date = {};                   // 'YYYY-MM-DD'; empty: today's local date
    bool paid = true;                        // cash taken now
    QString method = QStringLiteral("cash");  // one of finance::METHODS
    QString notes = {};                      // replaces the generated note unless blank
    bool deliver_now = true;                 // false: a deliver-later reservation
    bool allow_duplicate = false;            // skips the same-day guard
};

struct DeliverResult {
    std::int64_t event_id = 0;                   // the ledger event written
    std::optional<std::int64_t> txn_id = {};      // the sale, when one was booked
    double amount = 0.0;                         // price × vials in cents, booked or not
    double released = 0.0;                       // owed vials discharged (0 for deliver-later)
    bool prepaid = false;                        // true for a deliver-later
};

// Records one hand-off. From stock: releases the person's open owed reservations of the
// product oldest first, writes a 'deliver_use' event and, for the person's primary product,
// projects the on-hand snapshot to the delivery date and adds the vials. Deliver later:
// writes an open 'reserve_owed' event and moves nothing else. When paid and the amount is
// above 0, books a 'sale' carrying the event's id. All of it is one unit: it lands together
// or not at all, and commits when it is the outermost unit.
// Callers ensure a person, a product and vials above 0. Throws DuplicateDelivery, and
// std::invalid_argument for vials or a unit price that are negative or not a finite number
// and for an amount (price × vials) beyond the largest double, and for a txn_date that is
// not a date, all before any write; database errors pass through.
DeliverResult deliver(db::Connection& conn, const DeliverOptions& options);

// The person's deliveries and reservations, whatever their status, newest first (event_date,
// then id, descending). Columns: id, event_date, movement_type, status, notes; vials (qty_out
// of a delivery, qty_reserved of a reservation); product (the product's code); amount_usd
// and method of the sale linked to the event (NULL when there is none).
std::vector<db::Row> customer_history(db::Connection& conn, std::int64_t person_id);

// One client's order history as its dialog shows it.
struct OrderHistory {
    std::optional<QString> name = {};  // none when the person does not exist
    std::vector<db::Row> rows = {};    // customer_history
    int deliveries = 0;                // rows that are deliveries from stock
    double vials = 0.0;                // the vials of those deliveries (a NULL quantity reads 0)
    double booked = 0.0;               // the linked sales of every row, deliveries and reservations
};
OrderHistory order_history(db::Connection& conn, std::int64_t person_id);

// ---------------------------------------------------------------- the Deliver / Sell form

// A person the form sells to, with the terms its price is filled from.
struct DeliverPerson {
    std::int64_t id = 0;
    QString name = {};                                // empty for a NULL name
    std::optional<std::int64_t> product_id = {};     // the primary product
    std::optional<QString> kit_tier = {};
    std::optional<std::int64_t> wholesale_tier = {};
};
// Every active or paused person, by name then id.
std::vector<DeliverPerson> deliver_people(db::Connection& conn);

// The price per vial at the person's terms (franchisee::eff_price_per_vial with the wholesale
// discounts); 0 when the product does not exist.
double terms_price(db::Connection& conn, std::int64_t product_id, const std::optional<QString>& kit_tier,
                   std::optional<std::int64_t> wholesale_tier);

// What the form's stock line says of one product for one person.
struct DeliverOutlook {
    double available_now = 0.0;  // compute_stock's; 0 without a stock state
    double on_hand = 0.0;        // compute_stock's physical count; 0 without a stock state
    double owed = 0.0;           // reserved less released over the reservations not 'Closed'
    double prepaid = 0.0;        // the part of `owed` whose notes carry PREPAID_TAG
};
// Without a person, nothing is owed.
DeliverOutlook deliver_outlook(db::Connection& conn, std::optional<std::int64_t> person_id, std::int64_t product_id);
// The vials a delivery from stock hands over before the product's available stock goes below
// zero: what is available now and what the person is owed, as delivering releases that first.
double deliverable(const DeliverOutlook& outlook);
// The one rule of when a hand-over from stock is asked about first (Deliver / Sell, a
// conversion's first delivery): `vials` above 0 and above what is deliverable, which would take stock that
// is not on the shelf or is reserved for others.
bool beyond_deliverable(const DeliverOutlook& outlook, double vials);

// ---------------------------------------------------------------- ledger corrections

// Closes the person's reservations of the product that are not 'Closed' (a NULL status reads
// 'Open') without handing anything over: each outstanding one is released in full, closed and
// its notes marked " · cancelled" (with " (<reason>)" when a non-blank reason is given). Moves
// no stock and books nothing. One unit; returns the vials cancelled.
double cancel_owed(db::Connection& conn, std::int64_t person_id, std::int64_t product_id,
                   const std::optional<QString>& reason = std::nullopt);

struct EventDeletion {
    int txns = 0;  // linked transactions deleted (a paid delivery's sale)
};

// Deletes one ledger event together with the transactions that name it, as one unit. While a
// BTC lot or disposal refers to such a transaction the database refuses (db::Error, a foreign
// key) and nothing is deleted. The person's snapshot and released reservations stay as they are.
EventDeletion delete_event(db::Connection& conn, std::int64_t event_id);

namespace detail {
// Discharges up to `vials` of the person's reservations of the product that are not
// 'Closed' (a NULL status reads 'Open'), oldest first by event_date, then id; a reservation
// closes once fully released. Returns the vials released. Leaves the commit to its caller.
double release_owed(db::Connection& conn, std::int64_t person_id, std::int64_t product_id, double vials);
}  // namespace detail

}  // namespace cw::sales
