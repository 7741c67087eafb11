// Purchase orders received and deleted together with their bookings, and supplier invoices
// booked together with the supplies they restock: the workflows that write the books and
// a stock catalogue at once, so neither of those modules depends on the other.
#pragma once

#include "app/core/db.h"
#include "app/stock/orders.h"

#include <QDate>
#include <QString>
#include <QStringList>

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

// One line of an order as the order editor holds it.
struct OrderLineDraft {
    std::optional<std::int64_t> product_id{};
    double qty_kits = 0;
    double vials_per_kit = orders::DEFAULT_VIALS_PER_KIT;
    double unit_cost = 0;  // per kit
    double line_total = 0;
};

// The order's purchase as the books are to keep it.
struct OrderBooks {
    bool record = false;  // false: the order's purchase and its BTC disposals are removed
    QString txn_date{};   // the paid day, 'YYYY-MM-DD'
    double btc_amount = 0;  // above 0: the books' BTC lots and disposals are refreshed
    double amount_usd = 0;
};

// Everything the order editor collects. The order is paid with `artifacts.payment_asset`.
struct OrderDraft {
    std::optional<std::int64_t> order_id{};  // none: a new order
    // The status the order had when the editor opened it ('Draft' for a new one): the
    // fallback of the stage the artifacts give, so an order opened as 'Received' stays so.
    QString status_at_opening = QStringLiteral("Draft");
    std::optional<std::int64_t> supplier_id{};
    QString channel{};
    QString ordered_date{};  // 'YYYY-MM-DD'
    double shipping_cost = 0;
    std::optional<QString> notes{};  // stored trimmed; blank as NULL
    orders::OrderArtifacts artifacts{};
    std::vector<OrderLineDraft> lines{};  // replace the stored lines, in this order
    OrderBooks books{};
};

// What saving did, for the caller to report.
struct SaveResult {
    std::int64_t order_id = 0;
    QString status{};         // as stored
    int restocks = 0;         // restock events written by this save
    bool has_purchase = false;  // whether the order has a purchase transaction now
    // The operator's sentence when the books refused; the order itself is saved then.
    std::optional<QString> books_error{};
};

// Saves the order editor's draft. The status follows the stage the artifacts give; a
// 'Received' order without a delivered day is delivered today. The order's columns (an
// existing order keeps its payment reference), its lines (replacing the stored ones) and,
// for a 'Received' order, its restock events and the purchase they book (ensure_restocked:
// only the first time) are one unit. The books follow in a unit of their own: the purchase
// kept in step with `books` (created or rewritten, a BTC amount refreshing the BTC books, no
// BTC amount removing its disposals) or removed; when they fail, the order stays saved and
// `books_error` says why. Inside a caller's unit both join it. A figure that is not a number
// or negative, a day that is not a date and an order that no longer exists are refused with
// std::invalid_argument before any write.
SaveResult save_order(db::Connection& conn, const OrderDraft& draft);

// The order's purchase transaction as the books hold it (the first by id); none without one.
struct OrderPurchase {
    QString txn_date{};
    std::optional<double> btc_amount{};
    std::optional<double> amount_usd{};
};
std::optional<OrderPurchase> order_purchase(db::Connection& conn, std::int64_t order_id);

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
    // A new supply receives the units instead: named after the description ("Supply" when it is
    // blank; at most 120 characters), in the line's category, from the invoice's source.
    bool create_supply = false;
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

// Creates the supplies of the lines that ask for one, then books one expense per line
// (skipping a line whose amount is 0 or less and whose description is blank), then the tax and
// the shipping when above 0, amounts rounded to cents, and receives the lines' units into
// their supplies. Every value is checked before
// anything is written and the invoice is one unit: a refused line or a failed write leaves
// nothing booked and nothing received. A value error's text is a sentence for the operator.
InvoiceBooking record_invoice(db::Connection& conn, const Invoice& invoice);

// What the itemised-invoice form offers, in one read.
struct InvoiceForm {
    struct Supply {
        std::int64_t id = 0;
        QString name{};
    };
    std::vector<Supply> supplies{};  // the active supplies, by category, then name
    QStringList categories{};        // supplies::category_choices
    QString documents_dir{};         // the setting, trimmed; empty when none is set
};
InvoiceForm invoice_form(db::Connection& conn);


}  // namespace cw::purchasing
