// Purchase orders: the fulfilment stage read from the artifacts an order carries, the
// durations and lead times learned from the dates of past orders, and the order records'
// money total, receiving into the stock ledger and deleting with all they produced.
#pragma once

#include "app/core/db.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace cw::orders {

// ---------------------------------------------------------------- order lines

// Vials in one kit of an order line. The column is 0 or NULL on lines entered before it
// was asked for, and those kits held 10 vials; every reader of order lines counts them so.
inline constexpr double DEFAULT_VIALS_PER_KIT = 10.0;
double vials_per_kit(const std::optional<double>& stored);
double vials_per_kit(const db::Value& stored);

// ---------------------------------------------------------------- fulfilment stages

// In rank order: 'Draft', 'Sent', 'Awaiting payment', 'Paid', 'Shipped', 'Received'.
extern const QStringList FULFILLMENT_STAGES;
// Each stage with the coarse status stored beside it, in stage order.
extern const std::vector<std::pair<QString, QString>> STAGE_TO_STATUS;

// The most advanced artifact of an order row wins (delivered day or status 'Received',
// tracking number, payment hash, wallet address, sent day); an order without artifacts
// takes its stage from its status. A column the row lacks reads as NULL.
QString fulfillment_stage(const db::Row& order);
// The status to store for a stage; unknown text gives 'Draft'.
QString status_for_stage(const QString& stage);

// What the fulfilment workflow captured of one order; blank texts are none.
struct OrderArtifacts {
    std::optional<QString> sent_date{};
    std::optional<QString> wallet_address{};
    std::optional<QString> payment_hash{};
    std::optional<QString> paid_date{};  // only together with a hash
    std::optional<QString> expected_ship_date{};
    std::optional<QString> tracking_number{};
    std::optional<QString> delivered_date{};
    QString payment_asset = QStringLiteral("BTC");  // 'BTC', 'USDC', 'USDT', 'ETH' or 'other'
};
// The stage of an order stored with `status` and carrying `artifacts`, by fulfillment_stage's rule.
QString fulfillment_stage(const QString& status, const OrderArtifacts& artifacts);

// ---------------------------------------------------------------- learned durations

// A span of days (a segment or a lead) outside 0..MAX_PLAUSIBLE_LEAD_DAYS is taken for a
// mistyped date and left out of every average.
inline constexpr int MAX_PLAUSIBLE_LEAD_DAYS = 365;

// A fulfilment segment: the days between two dates captured on one order.
struct Segment {
    QString name;         // 'sent_to_paid', ...
    QString from_column;  // e.g. 'sent_date'
    QString to_column;    // e.g. 'paid_date'
};
extern const std::vector<Segment> FULFILLMENT_SEGMENTS;

struct SegmentSpan {
    std::optional<double> avg{};  // mean days; none when no order has both dates
    int n = 0;                  // spans averaged
};
// Segment name to its learned span; every segment is present.
using SegmentSpans = std::map<QString, SegmentSpan>;

// delivered_date − ordered_date in days, when both are dates.
std::optional<long long> lead_days(const db::Row& order);

// Over every order whatever its status. Throws std::invalid_argument for a date column
// holding text that is not a date.
SegmentSpans fulfillment_spans(db::Connection& conn);

// From the furthest-along date the order has: expected ship day + shipped_to_delivered,
// else paid day + paid_to_delivered, else sent day (else ordered day) + sent_to_delivered;
// the average rounded to whole days, a missing one adding 0. May lie in the past.
std::optional<QDate> estimate_arrival(const db::Row& order, const SegmentSpans& spans);

// Vials on orders committed to a supplier and not yet delivered (stage Sent to Shipped).
struct InflightProduct {
    double vials = 0;
    int orders = 0;                         // distinct open orders carrying the product
    std::optional<long long> soonest_days{};  // to the earliest estimated arrival, at least 0
};
using InflightSupply = std::map<std::int64_t, InflightProduct>;

InflightSupply open_order_incoming(db::Connection& conn, std::optional<QDate> today = std::nullopt);

// ---------------------------------------------------------------- lead times

struct LeadRange {
    long long min = 0;
    long long max = 0;
    double avg = 0;
    int n = 0;
};
struct SupplierLead : LeadRange {
    std::map<QString, LeadRange> channels{};  // a NULL channel under the empty text
};
// Suppliers with at least one plausible lead, by id.
using SupplierLeadStats = std::map<std::int64_t, SupplierLead>;

// Narrows the received orders a lead is learned from; an empty channel narrows nothing.
struct LeadScope {
    std::optional<QString> channel{};
    std::optional<std::int64_t> supplier_id{};
};

// The learned lead of the whole business: the sent_to_delivered average when any order
// has it, else the average ordered-to-delivered lead of the received orders.
std::optional<double> effective_lead_days(db::Connection& conn);
// Mean plausible lead of the received orders within the scope.
std::optional<double> average_lead_days(db::Connection& conn, const LeadScope& scope = {});
std::optional<LeadRange> supplier_lead_range(db::Connection& conn, std::int64_t supplier_id,
                                             const std::optional<QString>& channel = std::nullopt);
SupplierLeadStats supplier_lead_stats(db::Connection& conn);

// ---------------------------------------------------------------- records and receiving

// The note of every restock event written for an order, "order #<id>": the key by which an
// order's restock events are found and deleted (the event's order_id column is only a copy).
QString restock_note(std::int64_t order_id);

// One stored order line as the order editor shows it.
struct OrderLine {
    std::optional<std::int64_t> product_id{};
    std::optional<QString> code{};  // the product's; none when it has none or no product has that id
    double qty_kits = 0;            // NULL counts 0
    double vials_per_kit = DEFAULT_VIALS_PER_KIT;  // by vials_per_kit()
    double unit_cost = 0;           // NULL counts 0
    double line_total = 0;          // NULL counts 0
};
// An order row (every column) with its lines in line id order.
struct OrderRecord {
    db::Row order;
    std::vector<OrderLine> lines{};
};
// None when no order has that id. Reads only.
std::optional<OrderRecord> load_order(db::Connection& conn, std::int64_t order_id);

// The order's line totals (no lines: 0) plus its shipping (NULL, or no such order: 0). Reads only.
double order_total(db::Connection& conn, std::int64_t order_id);
// Every order row, newest first (ordered day, else creation time, then id), with `kits` (its
// lines' kits) and `total` (what `order_total` gives) added, in one statement for any number
// of orders; kept on the connection and read again only after a write to the orders or their
// lines (db::keep_derived).
std::vector<db::Row> orders_with_totals(db::Connection& conn);
// Kits × vials per kit over every line of the order; NULL kits count 0, vials per kit by
// vials_per_kit(). Reads only.
double order_vials(db::Connection& conn, std::int64_t order_id);
// Whether a 'restock' event carries exactly the order's restock note.
bool has_restocks(db::Connection& conn, std::int64_t order_id);
// The stored status of an order; none when there is no such order or its status is NULL.
std::optional<QString> order_status(db::Connection& conn, std::int64_t order_id);
// Every supplier's name by id (blank for a NULL name), for naming the lead statistics.
std::map<std::int64_t, QString> supplier_names(db::Connection& conn);

// ---------------------------------------------------------------- payment checks

// Whether a pasted address or hash has the shape it should, with the operator's sentence: a
// warning begins with "⚠", a confirmation with "✓". Blank input is (true, ""): nothing to flag
// yet. Shape only, no checksum; the stepper shows the sentence and never blocks on it.
struct CheckResult {
    bool ok = true;
    QString message{};
    bool operator==(const CheckResult&) const = default;
};

// A BTC address: bech32 (bc1…, one letter case) or legacy (1… or 3…, Base58).
CheckResult check_btc_address(const std::optional<QString>& text);
// The address for the paying asset: 'BTC' (also an empty asset), 'ETH', 'USDC' or 'USDT'
// (EVM, then Tron, then Solana shapes); any other asset accepts anything.
CheckResult check_crypto_address(const std::optional<QString>& text, const QString& asset = QStringLiteral("BTC"));
// A transaction hash: 64 hex digits, optionally after "0x".
CheckResult check_txid(const std::optional<QString>& text);

namespace detail {
// Network shapes of a trimmed address; lengths count characters, not UTF-16 units.
bool looks_evm(const QString& text);
bool looks_tron(const QString& text);
bool looks_solana(const QString& text);
}  // namespace detail

// ---------------------------------------------------------------- ship-to and message

// The operator's ship-to profile, kept as the settings "shipto_<field>", in this order.
extern const QStringList SHIPTO_FIELDS;
// Field to the label the incomplete-profile question names it by, in SHIPTO_FIELDS order.
extern const std::vector<std::pair<QString, QString>> SHIPTO_LABELS;
// Field to its text; a missing setting reads as ''.
using ShipTo = std::map<QString, QString>;

ShipTo shipto_profile(db::Connection& conn);
// The labels of the fields blank after trimming, in SHIPTO_LABELS order.
QStringList shipto_incomplete(db::Connection& conn);

// Where an order's message goes. The contact is for the operator, never part of the message.
struct SendTo {
    QString supplier_name{};
    std::optional<QString> contact{};  // the primary contact's label
    bool has_contact = false;
};
// None when the order has no supplier, or its supplier no longer exists.
std::optional<SendTo> order_send_to(db::Connection& conn, std::int64_t order_id);

// The supplier message: the product lines ("TR60 * 2 $300"), the shipping and total, then the
// ship-to lines (`shipto` in place of the saved profile when given), blocks one empty line
// apart, no trailing line break. Reads only.
QString order_message(db::Connection& conn, std::int64_t order_id, const std::optional<ShipTo>& shipto = std::nullopt);

}  // namespace cw::orders
