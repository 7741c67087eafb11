/*
 * Turns stored purchase orders and their lines into the figures and text other code asks for:
 * stage, expected arrival, incoming vials, lead times, totals and the supplier message, along with
 * shape checks on pasted payment details. Averages of past date gaps feed the arrival estimate,
 * and the estimate joins the derived stage to give supply per product. Lead figures share one
 * filtered scan, so averages, ranges and per-supplier statistics drop the same orders. Three
 * results are kept per connection, in slots named by the addresses of constants and tied to the
 * tables they were read from. The SQL written here only reads.
 */
#include "app/stock/orders.h"

#include "app/core/dates.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/core/rounding.h"
#include "app/core/settings.h"
#include "app/stock/supplier_registry.h"
#include "app/stock/suppliers.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cw::orders {

// ---------------------------------------------------------------- order lines

double vials_per_kit(const std::optional<double>& stored) {
    // A stored 0 is treated as missing, so a line of 2 kits with 0 vials per kit still counts as 2
    // default-sized kits. Other values, negative ones included, pass through unchanged.
    if (!stored || *stored == 0.0) return DEFAULT_VIALS_PER_KIT;
    return *stored;
}

double vials_per_kit(const db::Value& stored) { return vials_per_kit(stored.as_real()); }

// ---------------------------------------------------------------- fulfilment stages

const QStringList FULFILLMENT_STAGES = {"Draft", "Sent", "Awaiting payment", "Paid", "Shipped", "Received"};

// Three stages share the status "Ordered", so a status can't be turned back into its stage;
// fulfillment_stage reads the order's artifacts for that.
const std::vector<std::pair<QString, QString>> STAGE_TO_STATUS = {
    {"Draft", "Draft"}, {"Sent", "Ordered"},   {"Awaiting payment", "Ordered"},
    {"Paid", "Ordered"}, {"Shipped", "Shipped"}, {"Received", "Received"},
};

namespace {

// NULL and empty text both count as not set, but text made of blanks counts as set.
bool is_set(const db::Row& row, const QString& name) {
    auto v = row.value_or_null(name).as_text();
    return v && !v->isEmpty();
}

// Both ends are allowed, so a same-day span of 0 counts. Negative spans, with the dates in reverse
// order, and overlong ones are kept out of the averages by every caller.
bool plausible(long long days) { return days >= 0 && days <= MAX_PLAUSIBLE_LEAD_DAYS; }

}  // namespace

// Works backwards from the last stage, and the first evidence found wins. An order with a tracking
// number but no payment hash is therefore "Shipped": gaps in earlier steps don't hold it back.
// Apart from "Received", the status is read only when no artifact is set.
QString fulfillment_stage(const db::Row& order) {
    const QString status = order.value_or_null("status").as_text().value_or(QString());
    if (is_set(order, "delivered_date") || status == QLatin1String("Received")) return "Received";
    if (is_set(order, "tracking_number")) return "Shipped";
    if (is_set(order, "payment_hash")) return "Paid";
    if (is_set(order, "wallet_address")) return "Awaiting payment";
    if (is_set(order, "sent_date")) return "Sent";
    // Orders recorded before the artifacts were captured.
    if (status == QLatin1String("Ordered")) return "Sent";
    if (status == QLatin1String("Shipped")) return "Shipped";
    return "Draft";
}

// Builds a temporary row with the column names the other overload reads, so one set of rules
// decides both. The values must stay in the same order as the names; the name list is built once
// and shared between calls.
QString fulfillment_stage(const QString& status, const OrderArtifacts& a) {
    static const auto names = std::make_shared<std::vector<QString>>(std::vector<QString>{
        "status", "sent_date", "wallet_address", "payment_hash", "tracking_number", "delivered_date"});
    return fulfillment_stage(db::Row(names, {db::Value(status), db::Value(a.sent_date), db::Value(a.wallet_address),
                                             db::Value(a.payment_hash), db::Value(a.tracking_number),
                                             db::Value(a.delivered_date)}));
}

QString status_for_stage(const QString& stage) {
    for (const auto& [s, status] : STAGE_TO_STATUS)
        if (s == stage) return status;
    // An unknown stage falls back to the first status rather than failing.
    return "Draft";
}

// ---------------------------------------------------------------- learned durations

namespace {

// The date columns the segments read, in the order of the spans query below.
enum DateColumn { SENT, PAID, SHIP, DELIVERED, DATE_COLUMNS };

// Holds each end of a segment twice: as a column name for the public list and as an index into the
// dates read per order. The two must name the same column.
struct SegmentDef {
    const char* name;
    const char* from_column;
    const char* to_column;
    DateColumn from;
    DateColumn to;
};

// The segments overlap on purpose of measurement: paid_to_delivered is taken directly from its own
// two dates, so an order without a ship date still teaches it. The ship end of a segment is the
// expected_ship_date column.
constexpr std::array<SegmentDef, 5> SEGMENT_DEFS = {{
    {"sent_to_paid", "sent_date", "paid_date", SENT, PAID},
    {"paid_to_shipped", "paid_date", "expected_ship_date", PAID, SHIP},
    {"shipped_to_delivered", "expected_ship_date", "delivered_date", SHIP, DELIVERED},
    {"paid_to_delivered", "paid_date", "delivered_date", PAID, DELIVERED},
    {"sent_to_delivered", "sent_date", "delivered_date", SENT, DELIVERED},
}};

std::vector<Segment> segment_list() {
    std::vector<Segment> out;
    for (const auto& d : SEGMENT_DEFS) out.push_back({d.name, d.from_column, d.to_column});
    return out;
}

// Whole days of a learned average, halves to the even day; a missing average adds none.
double learned_days(const SegmentSpans& spans, const QString& segment) {
    auto it = spans.find(segment);
    if (it == spans.end() || !it->second.avg) return 0.0;
    // An average of 12.5 gives 12 days and 13.5 gives 14.
    return round_half_even(*it->second.avg);
}

}  // namespace

// Built at program start from SEGMENT_DEFS, which is constexpr and so already holds its values by
// then.
const std::vector<Segment> FULFILLMENT_SEGMENTS = segment_list();

std::optional<long long> lead_days(const db::Row& order) {
    // A lead counts only when both days are dates; a mistyped one leaves the order out.
    auto ordered = dates::to_date_or_none(order.value_or_null("ordered_date").as_text());
    auto delivered = dates::to_date_or_none(order.value_or_null("delivered_date").as_text());
    if (!ordered || !delivered) return std::nullopt;
    // No plausibility limit applies here: a delivery dated before the order gives a negative
    // number, where for_each_lead would drop it.
    return ordered->daysTo(*delivered);
}

// Reads all orders once and lets each one add to every segment whose two dates it has. An order
// paid on the 1st and delivered on the 11th without a ship date adds 10 days to paid_to_delivered
// and nothing to the two segments that use the ship date.
SegmentSpans fulfillment_spans(db::Connection& conn) {
    std::array<double, SEGMENT_DEFS.size()> sums{};
    std::array<int, SEGMENT_DEFS.size()> counts{};
    db::Statement rows(conn, "SELECT sent_date, paid_date, expected_ship_date, delivered_date FROM purchase_order");
    while (rows.step()) {
        std::array<std::optional<QDate>, DATE_COLUMNS> day;
        // The column number doubles as the DateColumn value, so the SELECT list and the enum must
        // change together.
        for (int c = 0; c < DATE_COLUMNS; ++c) day[std::size_t(c)] = dates::StoredDate::of(rows.text_view(c)).get();
        for (std::size_t s = 0; s < SEGMENT_DEFS.size(); ++s) {
            const auto& from = day[std::size_t(SEGMENT_DEFS[s].from)];
            const auto& to = day[std::size_t(SEGMENT_DEFS[s].to)];
            if (!from || !to) continue;
            const long long span = from->daysTo(*to);
            // One implausible span is skipped by itself; the order's other segments still count.
            if (!plausible(span)) continue;
            sums[s] += double(span);
            ++counts[s];
        }
    }
    SegmentSpans out;
    for (std::size_t s = 0; s < SEGMENT_DEFS.size(); ++s) {
        SegmentSpan span;
        span.n = counts[s];
        // Without samples the average stays empty, which avoids a division by zero and lets
        // learned_days tell "not learned" apart from an average of 0.
        if (counts[s] > 0) span.avg = sums[s] / counts[s];
        // Every segment gets an entry, even with n = 0. effective_lead_days relies on this,
        // because it looks its segment up with at(), which throws on a missing key.
        out.emplace(SEGMENT_DEFS[s].name, span);
    }
    return out;
}

std::optional<QDate> estimate_arrival(const db::Row& order, const SegmentSpans& spans) {
    // Ordered from the latest event to the earliest, since a later date leaves less of the journey
    // to estimate. No segment starts at ordered_date, so that base borrows the sent_to_delivered
    // average.
    static const std::array<std::pair<const char*, const char*>, 4> bases = {{
        {"expected_ship_date", "shipped_to_delivered"},
        {"paid_date", "paid_to_delivered"},
        {"sent_date", "sent_to_delivered"},
        {"ordered_date", "sent_to_delivered"},
    }};
    for (const auto& [date_column, segment] : bases) {
        // The first date that is set decides, even if its segment has no average yet; the estimate
        // is then that date itself. With a paid date of 1 March and a paid_to_delivered average of
        // 9.5, the days round to 10 and the arrival is 11 March.
        if (!is_set(order, date_column)) continue;
        const QDate base = *dates::to_date(order.value_or_null(date_column).as_text());
        return dates::add_days(base, learned_days(spans, segment));
    }
    return std::nullopt;
}

// Works in two passes: first each committed order's days until arrival, then the lines of those
// orders added up per product.
InflightSupply open_order_incoming(db::Connection& conn, std::optional<QDate> today) {
    const QDate day = dates::today_or(today);
    const SegmentSpans spans = fulfillment_spans(conn);

    // Open orders committed to a supplier, to their days until arrival (none: unknown).
    std::unordered_map<std::int64_t, std::optional<long long>> days_out;
    // Rows with the status "Draft" are read too, because an artifact such as a sent date can lift
    // their stage above it.
    for (const auto& order : conn.query("SELECT * FROM purchase_order WHERE delivered_date IS NULL "
                                        "AND COALESCE(status, 'Draft') <> 'Received'")) {
        const QString stage = fulfillment_stage(order);
        if (stage == QLatin1String("Draft") || stage == QLatin1String("Received")) continue;
        std::optional<long long> out;
        // An overdue order reads 0 days, not a negative number: an arrival estimated for three
        // days ago counts as due today. Without any base date the days stay unknown, but the
        // order's vials still count.
        if (auto arrival = estimate_arrival(order, spans)) out = std::max(0LL, day.daysTo(*arrival));
        days_out.emplace(order.integer("id"), out);
    }

    // Pairs the public figures with the id of the order last counted for that product. The
    // starting 0 must not be a real order id, or that order would be missed in the count.
    struct Tally {
        InflightProduct figures;
        std::int64_t last_order = 0;
    };
    std::map<std::int64_t, Tally> tallies;
    // Lines come order by order, so a product's orders are counted as they change.
    db::Statement lines(conn,
                        "SELECT l.order_id, l.product_id, l.qty_kits, l.vials_per_kit FROM order_line l "
                        "JOIN purchase_order o ON o.id = l.order_id WHERE o.delivered_date IS NULL "
                        "AND COALESCE(o.status, 'Draft') <> 'Received' AND l.product_id IS NOT NULL "
                        "ORDER BY l.order_id, l.id");
    while (lines.step()) {
        auto found = days_out.find(lines.integer(0));
        // Lines of orders left out of the first pass, such as drafts, end here.
        if (found == days_out.end()) continue;
        const std::optional<double> per_kit = lines.is_null(3) ? std::nullopt : std::optional(lines.real(3));
        const double vials = lines.real(2) * vials_per_kit(per_kit);
        // A line that brings no vials must not raise the order count or set the soonest arrival
        // either.
        if (vials <= 0) continue;
        Tally& t = tallies[lines.integer(1)];
        t.figures.vials += vials;
        // Two lines of one product in the same order, 2 and 3 kits of 10 vials, add 50 vials but a
        // single order. This works only while the query sorts by order id.
        if (t.last_order != found->first) {
            t.last_order = found->first;
            ++t.figures.orders;
        }
        // An order with unknown days leaves the soonest figure alone, so it stays empty only if no
        // order of the product has an estimate.
        if (const auto& d = found->second)
            if (!t.figures.soonest_days || *d < *t.figures.soonest_days) t.figures.soonest_days = d;
    }

    InflightSupply out;
    for (const auto& [product, t] : tallies) out.emplace(product, t.figures);
    return out;
}

// ---------------------------------------------------------------- lead times

namespace {

// Keeps a running minimum, maximum, sum and count, so the leads themselves need no storing. avg()
// and range() divide by the count and must not be called while empty() is true.
class LeadTally {
public:
    void add(long long days) {
        // The count is tested first because the initial 0 is no real lead; otherwise leads of 8
        // and 12 would give a minimum of 0.
        if (n_ == 0 || days < min_) min_ = days;
        if (n_ == 0 || days > max_) max_ = days;
        sum_ += double(days);
        ++n_;
    }
    bool empty() const { return n_ == 0; }
    double avg() const { return sum_ / n_; }
    LeadRange range() const { return {min_, max_, avg(), n_}; }

private:
    long long min_ = 0;
    long long max_ = 0;
    double sum_ = 0;
    int n_ = 0;
};

// Calls f(supplier id, channel bytes, lead) for every plausible lead of a received order
// within the scope; a NULL channel comes as the empty text. With `suppliers_only`, orders
// without a supplier are passed over (otherwise their supplier id reads 0).
template <typename F>
void for_each_lead(db::Connection& conn, const LeadScope& scope, bool suppliers_only, F&& f) {
    // An absent or empty channel is bound as NULL, which makes the `?1 IS NULL` test true and lets
    // every channel through. The supplier filter works the same way when no id is given.
    const db::Value channel = scope.channel && !scope.channel->isEmpty() ? db::Value(*scope.channel) : db::Value();
    db::Statement rows(conn,
                       "SELECT supplier_id, channel, ordered_date, delivered_date FROM purchase_order "
                       "WHERE status = 'Received' AND ordered_date IS NOT NULL AND delivered_date IS NOT NULL "
                       "AND (?1 IS NULL OR channel = ?1) AND (?2 IS NULL OR supplier_id = ?2)",
                       {channel, db::Value(scope.supplier_id)});
    while (rows.step()) {
        if (suppliers_only && rows.is_null(0)) continue;
        // Read in place: quicker than looking the text up among those already read.
        const auto ordered = dates::to_date_or_none(rows.text_view(2));
        const auto delivered = dates::to_date_or_none(rows.text_view(3));
        if (!ordered || !delivered) continue;
        const long long lead = ordered->daysTo(*delivered);
        // Leaves out mistyped dates that would otherwise pull the average and the range far off.
        if (!plausible(lead)) continue;
        f(rows.integer(0), rows.text_view(1), lead);
    }
}

// Their addresses name the connection's slots for the whole business's average lead and for
// every supplier's leads.
const char KEPT_LEAD = 0;
// Only the addresses matter; the values are never read. The two must stay separate objects, since
// each slot holds a different type of result.
const char KEPT_LEAD_STATS = 0;

// Orders without a supplier are included, so they count towards the whole business's average.
LeadTally tally_leads(db::Connection& conn, const LeadScope& scope) {
    LeadTally tally;
    for_each_lead(conn, scope, false, [&](std::int64_t, std::string_view, long long lead) { tally.add(lead); });
    return tally;
}

// Each lead is added twice, to its supplier's overall tally and to the tally of its channel, so
// the channel counts of a supplier add up to its total. Orders with a NULL channel gather under
// the empty name.
SupplierLeadStats read_lead_stats(db::Connection& conn) {
    struct Tallies {
        LeadTally all;
        std::map<std::string, LeadTally, std::less<>> channels;
    };
    std::map<std::int64_t, Tallies> by_supplier;
    for_each_lead(conn, {}, true, [&](std::int64_t supplier, std::string_view channel, long long lead) {
        Tallies& t = by_supplier[supplier];
        t.all.add(lead);
        // The map's transparent comparison allows a search by string view, so a string is
        // allocated only when a channel is first seen.
        auto it = t.channels.find(channel);
        if (it == t.channels.end()) it = t.channels.emplace(std::string(channel), LeadTally()).first;
        it->second.add(lead);
    });
    SupplierLeadStats out;
    for (const auto& [supplier, t] : by_supplier) {
        // A supplier enters the map only together with a lead, so no tally is empty here and
        // range() has a count to divide by.
        SupplierLead lead{t.all.range(), {}};
        for (const auto& [channel, c] : t.channels)
            lead.channels.emplace(QString::fromUtf8(channel.data(), qsizetype(channel.size())), c.range());
        out.emplace(supplier, std::move(lead));
    }
    return out;
}

}  // namespace

// Prefers the measured time from sending to delivery, for which a single order is enough.
// Otherwise it falls back to the average from order date to delivery, and gives nothing if that
// has no samples either.
std::optional<double> effective_lead_days(db::Connection& conn) {
    const SegmentSpans spans = fulfillment_spans(conn);
    const SegmentSpan& sent = spans.at("sent_to_delivered");
    if (sent.n >= 1) return sent.avg;
    return average_lead_days(conn);
}

std::optional<double> average_lead_days(db::Connection& conn, const LeadScope& scope) {
    const auto average = [&]() -> std::optional<double> {
        const LeadTally tally = tally_leads(conn, scope);
        if (tally.empty()) return std::nullopt;
        return tally.avg();
    };
    // The whole business's lead (pages ask it on every visit) is kept until an order is written.
    if (scope.channel || scope.supplier_id) return average();
    // Only the unscoped average may use this slot: the key is empty and says nothing of a scope,
    // so a supplier's figure stored here would be returned for the whole business.
    return db::keep_derived(conn, &KEPT_LEAD, {"purchase_order"}, std::monostate{}, average);
}

// Reads the orders on every call; only the all-supplier statistics and the unscoped average are
// kept.
std::optional<LeadRange> supplier_lead_range(db::Connection& conn, std::int64_t supplier_id,
                                             const std::optional<QString>& channel) {
    const LeadTally tally = tally_leads(conn, {.channel = channel, .supplier_id = supplier_id});
    if (tally.empty()) return std::nullopt;
    return tally.range();
}

SupplierLeadStats supplier_lead_stats(db::Connection& conn) {
    // The client book's landed costs ask for these on every read: kept, like the average,
    // until an order is written.
    return db::keep_derived(conn, &KEPT_LEAD_STATS, {"purchase_order"}, std::monostate{},
                            [&] { return read_lead_stats(conn); });
}

// ---------------------------------------------------------------- records and receiving

QString restock_note(std::int64_t order_id) { return QStringLiteral("order #%1").arg(order_id); }

// Gives nothing for an unknown order. The LEFT JOIN keeps lines whose product is missing, with an
// empty code. NULL quantities and costs read as 0, while vials per kit falls back to the default.
std::optional<OrderRecord> load_order(db::Connection& conn, std::int64_t order_id) {
    auto order = conn.query_one("SELECT * FROM purchase_order WHERE id = ?", {order_id});
    if (!order) return std::nullopt;
    OrderRecord out{.order = std::move(*order)};
    for (const db::Row& l : conn.query("SELECT l.product_id, p.code, l.qty_kits, l.vials_per_kit, "
                                       "l.unit_cost, l.line_total FROM order_line l "
                                       "LEFT JOIN product p ON p.id = l.product_id WHERE l.order_id = ? ORDER BY l.id",
                                       {order_id}))
        out.lines.push_back({.product_id = l.opt_integer("product_id"),
                             .code = l.opt_text("code"),
                             .qty_kits = l.opt_real("qty_kits").value_or(0.0),
                             .vials_per_kit = vials_per_kit(l.value("vials_per_kit")),
                             .unit_cost = l.opt_real("unit_cost").value_or(0.0),
                             .line_total = l.opt_real("line_total").value_or(0.0)});
    return out;
}

double order_total(db::Connection& conn, std::int64_t order_id) {
    // TOTAL gives 0.0 where SUM would give NULL, and an aggregate always returns one row, so the
    // result can be dereferenced even for an order without lines.
    const double lines =
        conn.scalar("SELECT TOTAL(line_total) FROM order_line WHERE order_id = ?", {order_id})->as_real().value_or(0.0);
    // Lines of 300 and 150 with shipping of 60 make 510. A missing order or a NULL shipping cost
    // adds 0.
    auto shipping = conn.scalar("SELECT shipping_cost FROM purchase_order WHERE id = ?", {order_id});
    return lines + (shipping ? shipping->as_real().value_or(0.0) : 0.0);
}

namespace {
const char KEPT_ORDERS = 0;  // its address names the connection's slot for the order rows
}  // namespace

std::vector<db::Row> orders_with_totals(db::Connection& conn) {
    // Both tables are named because kits and totals come from the lines; without order_line an
    // edited line would leave old totals in the slot.
    return db::keep_derived(conn, &KEPT_ORDERS, {"purchase_order", "order_line"}, std::monostate{}, [&] {
        // The lines are summed per order before the join, so each order yields one row, with 0
        // kits if it has no lines. An order without an order date is sorted by its creation time,
        // and equal times put the higher id first.
        return conn.query(
            "SELECT o.*, COALESCE(l.kits, 0) AS kits, COALESCE(l.lines, 0) + COALESCE(o.shipping_cost, 0) AS total "
            "FROM purchase_order o LEFT JOIN (SELECT order_id, TOTAL(qty_kits) AS kits, TOTAL(line_total) AS lines "
            "FROM order_line GROUP BY order_id) l ON l.order_id = o.id "
            "ORDER BY COALESCE(NULLIF(o.ordered_date, ''), o.created_at) DESC, o.id DESC");
    });
}

// An unknown order and an order whose status is NULL both give nothing, so callers can't tell them
// apart.
std::optional<QString> order_status(db::Connection& conn, std::int64_t order_id) {
    const auto row = conn.query_one("SELECT status FROM purchase_order WHERE id = ?", {order_id});
    if (!row) return std::nullopt;
    return row->opt_text("status");
}

std::map<std::int64_t, QString> supplier_names(db::Connection& conn) {
    std::map<std::int64_t, QString> names;
    for (const db::Row& s : conn.query("SELECT id, name FROM supplier")) names[s.integer("id")] = s.text_or_empty("name");
    return names;
}

// Counts lines without a product too, unlike open_order_incoming, which needs one to group by.
double order_vials(db::Connection& conn, std::int64_t order_id) {
    double vials = 0.0;
    for (const auto& line : conn.query("SELECT qty_kits, vials_per_kit FROM order_line WHERE order_id = ?", {order_id}))
        vials += line.opt_real("qty_kits").value_or(0.0) * vials_per_kit(line.value("vials_per_kit"));
    return vials;
}

// Restocks are linked to an order only by the exact text of restock_note. Changing that wording
// would make orders already stocked look as if they were not. Exact equality also keeps order 1
// from matching the note of order 12.
bool has_restocks(db::Connection& conn, std::int64_t order_id) {
    return conn
        .scalar("SELECT EXISTS(SELECT 1 FROM inventory_event WHERE movement_type = 'restock' AND notes = ?)",
                {restock_note(order_id)})
        ->as_integer()
        .value_or(0) != 0;
}

// ---------------------------------------------------------------- payment checks

namespace {

const QString BASE58 = QStringLiteral("123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz");
const QString BECH32 = QStringLiteral("qpzry9x8gf2tvdw0s3jn54khce6mua7l");

// Characters, not UTF-16 units: a pasted emoji or accented letter counts once.
qsizetype chars(const QString& text) { return text.toUcs4().size(); }

// Characters above 0xFFFF are refused before the cast to 16 bits, which would otherwise cut
// U+10041 down to 'A' and accept it. Empty text passes, so callers check the length themselves.
bool all_in(const QString& text, const QString& alphabet) {
    for (char32_t c : text.toUcs4())
        if (c > 0xFFFF || !alphabet.contains(QChar(char16_t(c)))) return false;
    return true;
}

// The plain ranges accept ASCII digits and letters only, not digits of other scripts. Empty text
// passes here as well.
bool is_hex(const QString& text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) return false;
    }
    return true;
}

QString trimmed(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

}  // namespace

namespace detail {

// The length is the 2 characters of the prefix plus 40 hex digits. Only the shape is tested, as in
// the two checks below.
bool looks_evm(const QString& text) {
    return text.size() == 42 && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) && is_hex(text.mid(2));
}

bool looks_tron(const QString& text) {
    const qsizetype n = chars(text);
    return text.startsWith(QLatin1Char('T')) && n >= 30 && n <= 36 && all_in(text, BASE58);
}

bool looks_solana(const QString& text) {
    const qsizetype n = chars(text);
    return n >= 32 && n <= 44 && all_in(text, BASE58);
}

}  // namespace detail

// Blank input returns a default result without a message, so an empty field draws no warning. The
// tests that follow run from prefix to length to characters, and the first failure supplies the
// text.
CheckResult check_btc_address(const std::optional<QString>& text) {
    const QString a = trimmed(text);
    if (a.isEmpty()) return {};
    if (a.startsWith(QLatin1String("bc1"), Qt::CaseInsensitive)) {
        const QString body = a.mid(3);
        // Passes text that is wholly lower or wholly upper case. This must come before the
        // alphabet test, which lowers the body and would hide mixed case.
        if (a != a.toLower() && a != a.toUpper())
            return {false, QString::fromUtf8("⚠ Mixed case — a bc1 (bech32) address is all one case. Re-check it.")};
        const qsizetype n = chars(body);
        // The limits are for the part after "bc1", so the whole address may have 14 to 74
        // characters.
        if (n < 11 || n > 71)
            return {false, QString::fromUtf8("⚠ Unusual length for a bc1 address — re-read it against their message.")};
        if (!all_in(body.toLower(), BECH32))
            return {false, QString::fromUtf8("⚠ Has characters a bc1 address can't contain — likely a typo.")};
        return {true, QString::fromUtf8("✓ Looks like a valid bech32 (bc1…) address.")};
    }
    if (a.startsWith(QLatin1Char('1')) || a.startsWith(QLatin1Char('3'))) {
        const qsizetype n = chars(a);
        if (n < 25 || n > 35)
            return {false, QString::fromUtf8("⚠ Unusual length for a legacy address — re-read it carefully.")};
        if (!all_in(a, BASE58))
            return {false, QString::fromUtf8("⚠ Contains characters a BTC address can't have (0, O, I, l) — typo?")};
        return {true, QString::fromUtf8("✓ Looks like a valid legacy address.")};
    }
    return {false, QString::fromUtf8("⚠ Doesn't start with 1, 3, or bc1 — double-check this is a BTC address.")};
}

CheckResult check_crypto_address(const std::optional<QString>& text, const QString& asset) {
    const QString a = trimmed(text);
    const QString kind = asset.trimmed().toUpper();
    // A blank asset is taken as BTC. This stands before the test for an empty address because
    // check_btc_address handles that case itself.
    if (kind.isEmpty() || kind == QLatin1String("BTC")) return check_btc_address(a);
    if (a.isEmpty()) return {};
    if (kind == QLatin1String("ETH")) {
        if (detail::looks_evm(a)) return {true, QString::fromUtf8("✓ Looks like a valid ETH (0x…) address.")};
        return {false, QString::fromUtf8(
                           "⚠ An ETH address is 0x + 40 hex characters — double-check this against their message.")};
    }
    // These coins exist on several networks and the asset name doesn't say which, so the shape of
    // the address picks the message.
    if (kind == QLatin1String("USDC") || kind == QLatin1String("USDT")) {
        if (detail::looks_evm(a))
            return {true, QString::fromUtf8("✓ Looks like an EVM (0x…) address — Ethereum/Base. Confirm the network "
                                            "with your vendor before sending.")};
        // Must come before the Solana test: a 34-character address starting with T also fits
        // Solana's length and alphabet and would be reported as the wrong network.
        if (detail::looks_tron(a))
            return {true, QString::fromUtf8("✓ Looks like a Tron (T…) address — TRC-20. Confirm the network with "
                                            "your vendor before sending.")};
        if (detail::looks_solana(a))
            return {true, QString::fromUtf8(
                              "✓ Looks like a Solana address. Confirm the network with your vendor before sending.")};
        return {false, QString::fromUtf8("⚠ Doesn't match a common stablecoin network shape (0x… EVM, T… Tron, or "
                                         "Solana base58) — re-read it carefully.")};
    }
    // An asset without rules here gets the same default result as blank input, not a warning.
    return {};
}

CheckResult check_txid(const std::optional<QString>& text) {
    const QString t = trimmed(text);
    if (t.isEmpty()) return {};
    // The prefix is taken off before counting, so both 64 bare digits and a 66-character text
    // starting with 0x pass.
    const QString body = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2) : t;
    if (chars(body) != 64)
        return {false, QString::fromUtf8("⚠ A txid is 64 hex characters (optionally 0x-prefixed) — this is %1. "
                                         "Paste the full hash.")
                           .arg(chars(t))};
    if (!is_hex(body)) return {false, QString::fromUtf8("⚠ A txid is hex (0–9, a–f) only — re-check it.")};
    return {true, QString::fromUtf8("✓ Looks like a valid transaction hash.")};
}

// ---------------------------------------------------------------- ship-to and message

const QStringList SHIPTO_FIELDS = {"name", "street", "city", "state", "zip", "phone", "email", "country"};

// Sets the order in which missing fields are reported. Each key must also appear in SHIPTO_FIELDS,
// because shipto_incomplete looks it up with at(), which throws on an unknown field.
const std::vector<std::pair<QString, QString>> SHIPTO_LABELS = {
    {"name", QString::fromUtf8("Recipient's full name")},
    {"street", "Street address"},
    {"city", "City"},
    {"state", "State"},
    {"zip", "ZIP code"},
    {"phone", "Phone number"},
    {"email", "Email address"},
    {"country", "Country"},
};

// Gives every field an entry, blank when its setting is absent. The setting's key is "shipto_"
// plus the field name, so renaming a field loses its saved value.
ShipTo shipto_profile(db::Connection& conn) {
    ShipTo profile;
    for (const QString& field : SHIPTO_FIELDS)
        profile[field] = settings::get_text(conn, QStringLiteral("shipto_") + field, QString());
    return profile;
}

QStringList shipto_incomplete(db::Connection& conn) {
    const ShipTo profile = shipto_profile(conn);
    QStringList blank;
    for (const auto& [field, label] : SHIPTO_LABELS)
        if (profile.at(field).trimmed().isEmpty()) blank << label;
    return blank;
}

// Gives nothing if the order is unknown, has no supplier or points to a supplier that can't be
// found. A supplier without a usable contact still gives a result, with has_contact false.
std::optional<SendTo> order_send_to(db::Connection& conn, std::int64_t order_id) {
    const auto supplier_id = conn.scalar("SELECT supplier_id FROM purchase_order WHERE id = ?", {order_id});
    if (!supplier_id || !supplier_id->as_integer()) return std::nullopt;
    const auto supplier = suppliers::get_supplier(conn, *supplier_id->as_integer());
    if (!supplier) return std::nullopt;
    SendTo to;
    to.supplier_name = supplier->text_or_empty("name");
    to.contact = suppliers::contact_label(suppliers::primary_contact(conn, *supplier_id->as_integer()));
    to.has_contact = to.contact && !to.contact->isEmpty();
    return to;
}

// Joins up to three blocks with a blank line between them: the products, the shipping and total,
// and the address. A block with no content is left out, so no stray gaps appear.
QString order_message(db::Connection& conn, std::int64_t order_id, const std::optional<ShipTo>& shipto) {
    QStringList blocks;
    QStringList products;
    for (const db::Row& line : conn.query("SELECT p.code, l.qty_kits, l.line_total FROM order_line l "
                                          "JOIN product p ON p.id = l.product_id WHERE l.order_id = ? ORDER BY l.id",
                                          {order_id})) {
        products << line.text_or_empty("code") + " * " + numbers::qty_text(line.opt_real("qty_kits").value_or(0.0)) + " " +
                        money::usd_whole(line.opt_real("line_total").value_or(0.0));
    }
    // Without product lines the shipping and total are dropped too, leaving just the address, or
    // an empty message if that is blank.
    if (!products.isEmpty()) {
        blocks << products.join('\n');
        const auto shipping = conn.scalar("SELECT shipping_cost FROM purchase_order WHERE id = ?", {order_id});
        const double ship = shipping ? shipping->as_real().value_or(0.0) : 0.0;
        blocks << "Shipping " + money::usd_whole(ship) + "\nTotal " + money::usd_whole(order_total(conn, order_id));
    }
    // A profile passed by the caller replaces the saved one whole; its blank fields are not filled
    // in from the settings.
    const ShipTo profile = shipto ? *shipto : shipto_profile(conn);
    QStringList address;
    for (const QString& field : SHIPTO_FIELDS) {
        // Uses find because a caller's profile may lack fields. The address lines follow the order
        // of SHIPTO_FIELDS, not the order of the map.
        const auto it = profile.find(field);
        const QString value = it == profile.end() ? QString() : it->second.trimmed();
        if (!value.isEmpty()) address << value;
    }
    if (!address.isEmpty()) blocks << address.join('\n');
    return blocks.join(QStringLiteral("\n\n"));
}

}  // namespace cw::orders
