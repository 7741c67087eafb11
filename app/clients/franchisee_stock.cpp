/*
 * Turns stock, open orders and client demand into a reorder list, and answers smaller questions
 * about the ledger: recent events, vials owed to people and products in use. The reorder list sets
 * each active product's position (on hand plus everything incoming) against two levels derived
 * from weekly demand, lead time and a buffer, then sorts the most urgent first. The functions only
 * read; what is owed goes through a result kept per connection.
 */
#include "app/clients/franchisee.h"

#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/stock/inventory.h"
#include "app/stock/orders.h"
#include "app/stock/suppliers.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace cw::franchisee {

// Sort order of the reorder list, lowest first. The sort looks a status up with at(), which throws
// on an unknown key, so a new status needs an entry here.
const std::map<QString, int> STATUS_RANK = {
    {QStringLiteral("reorder"), 0}, {QStringLiteral("below_par"), 1}, {QStringLiteral("ok"), 2}, {QStringLiteral("idle"), 3}};

namespace {

constexpr double DEFAULT_BUFFER_DAYS = 14.0;
constexpr double DEFAULT_LEAD_DAYS = 14.0;
// A gap this small is rounding noise, not a vial to buy.
constexpr double GAP_TOLERANCE = 1e-9;
// Weeks of cover an idle product sorts by.
constexpr double NO_COVER = 9999.0;
// Kit counts beyond this are no longer whole numbers in a double.
constexpr double MAX_KITS = 9007199254740992.0;  // 2^53

}  // namespace

std::vector<StockPosture> rolling_inventory(db::Connection& conn, const std::optional<QDate>& today) {
    // The day is settled once and handed on, so the stock replay and the open orders are judged on
    // the same date even if midnight passes.
    const QDate day = dates::today_or(today);
    return rolling_inventory(conn, inventory::compute_stock(conn, day), day);
}

// For a caller that already holds the stock states; they should be computed for the same day as
// the one passed here. Products missing from the map count as having none on hand and none
// incoming.
std::vector<StockPosture> rolling_inventory(db::Connection& conn,
                                            const std::map<std::int64_t, inventory::StockState>& stock,
                                            const std::optional<QDate>& today) {
    const QDate day = dates::today_or(today);
    const auto products = conn.query(QStringLiteral("SELECT id, code, name, reorder_lead_days FROM product "
                                                    "WHERE active = 1 ORDER BY id"));
    const MonthlyVialsMap demand = monthly_vials_by_product(conn);
    const double per_kit = orders::vials_per_kit(std::optional<double>(
        settings::get_real(conn, QStringLiteral("default_kit_vial_count"), orders::DEFAULT_VIALS_PER_KIT)));
    double buffer_days = settings::get_real(conn, QStringLiteral("reorder_buffer_days"), DEFAULT_BUFFER_DAYS);
    // A stored zero means the default and not "no buffer".
    if (buffer_days == 0.0) buffer_days = DEFAULT_BUFFER_DAYS;
    const double buffer_weeks = buffer_days / 7.0;
    const auto sourcing = suppliers::Sourcing::load(conn, suppliers::LearnedLead::passed(orders::effective_lead_days(conn)));
    const orders::InflightSupply inflight = orders::open_order_incoming(conn, day);

    std::vector<StockPosture> out;
    for (const db::Row& product : products) {
        const std::int64_t id = product.integer("id");
        const auto d = demand.find(id);
        const double monthly = d == demand.end() ? 0.0 : d->second;
        // Twelve months spread over 52 weeks: 52 vials a month is 12 a week.
        const double weekly = monthly * 12.0 / 52.0;

        const auto s = stock.find(id);
        const double on_hand = s == stock.end() ? 0.0 : s->second.available_now;
        const double pending = s == stock.end() ? 0.0 : s->second.incoming;
        const auto f = inflight.find(id);
        const bool on_order = f != inflight.end();
        // Without an open order the default value stands in, so the sums below need no special
        // case.
        const orders::InflightProduct open = on_order ? f->second : orders::InflightProduct{};

        StockPosture p{.product_id = id,
                       .code = product.text_or_empty("code"),
                       .name = product.text_or_empty("name"),
                       .on_hand = on_hand,
                       .incoming = pending + open.vials,
                       .position = on_hand + pending + open.vials,
                       .incoming_orders = open.orders,
                       .inflight_eta_days = open.soonest_days};

        // Without demand there is no reorder point to compare with. Such a product is listed as
        // idle while it has stock or supply coming, and left out otherwise. It must leave the loop
        // here, because the cover below divides by weekly demand.
        if (weekly <= 0.0) {
            if (p.position <= 0.0) continue;
            p.status = QStringLiteral("idle");
            out.push_back(std::move(p));
            continue;
        }

        double lead = sourcing.resolved_lead(suppliers::Product::from_row(product));
        if (lead == 0.0) lead = DEFAULT_LEAD_DAYS;
        const double lead_weeks = lead / 7.0;

        p.weekly_demand = weekly;
        p.monthly_demand = monthly;
        // Stock should last through the lead time, and the par level adds the buffer. At 12 a week
        // with 14 days of each, the reorder point is 24 and par is 48; a position of 20 leaves a
        // gap of 28, which in kits of 10 rounds up to 3 kits, or 30 vials.
        p.reorder_point = weekly * lead_weeks;
        p.par_target = weekly * (lead_weeks + buffer_weeks);
        p.gap = std::max(0.0, p.par_target - p.position);
        if (p.gap > GAP_TOLERANCE) {
            const double kits = std::ceil(p.gap / per_kit);
            // Written as a negated test so that NaN is refused along with infinity and huge
            // counts; converting any of those to an integer would be undefined.
            if (!(std::abs(kits) <= MAX_KITS))
                throw std::invalid_argument(
                    QStringLiteral("The suggested order of %1 cannot be counted in kits; check its demand, the "
                                   "kit size and the reorder buffer.")
                        .arg(p.code)
                        .toStdString());
            p.suggested_kits = static_cast<long long>(kits);
        }
        p.suggested_vials = static_cast<double>(p.suggested_kits) * per_kit;

        // Sitting exactly on the reorder point already means reorder, and sitting exactly on par
        // is ok.
        if (p.position <= p.reorder_point)
            p.status = QStringLiteral("reorder");
        else if (p.position < p.par_target)
            p.status = QStringLiteral("below_par");
        else
            p.status = QStringLiteral("ok");
        // True when an open order exists and stock would fall short of par without it. It does not
        // say the order is big enough: with 20 held, par 48 and 10 on order, the product is
        // addressed and still has a gap of 18.
        p.addressed = on_order && on_hand + pending < p.par_target;
        // Counts only what is on hand, unlike the status, which also counts incoming supply.
        p.weeks_of_cover = on_hand / weekly;
        out.push_back(std::move(p));
    }

    // Within a status, the shortest cover comes first. The sort is stable, so ties stay in the
    // product id order of the query.
    std::stable_sort(out.begin(), out.end(), [](const StockPosture& a, const StockPosture& b) {
        const int ra = STATUS_RANK.at(a.status), rb = STATUS_RANK.at(b.status);
        if (ra != rb) return ra < rb;
        return a.weeks_of_cover.value_or(NO_COVER) < b.weeks_of_cover.value_or(NO_COVER);
    });
    return out;
}

// Left joins keep events that have no product or person. The id breaks ties within a date, so the
// latest entry comes first; SQLite reads a negative limit as no limit.
std::vector<db::Row> recent_ledger_events(db::Connection& conn, int limit) {
    return conn.query(
        "SELECT e.id, e.event_date, p.code, e.movement_type, pe.name AS person_name, e.source_label, e.qty_in, "
        "e.qty_out, e.qty_reserved, e.due_date, e.status FROM inventory_event e "
        "LEFT JOIN product p ON p.id = e.product_id LEFT JOIN person pe ON pe.id = e.person_id "
        "ORDER BY e.event_date DESC, e.id DESC LIMIT ?",
        {static_cast<std::int64_t>(limit)});
}

namespace {

const char KEPT_OWED = 0;  // its address names the connection's slot for what is owed

std::vector<OwedItem> read_owed(db::Connection& conn) {
    // Only 'Closed' ends a reservation: one without a status is open, as the stock replay and
    // the deliver operation read it. The open reservations are a partial index of their own,
    // in client and product order, so they are added up without reading the ledger or sorting.
    db::Statement rows(conn,
                       "SELECT o.person_id, p.name, pr.code, pr.id, o.owed FROM ("
                       "SELECT person_id, product_id, SUM(COALESCE(qty_reserved, 0) - COALESCE(qty_released, 0)) "
                       "AS owed FROM inventory_event "
                       "WHERE movement_type = 'reserve_owed' AND COALESCE(status, 'Open') <> 'Closed' "
                       "GROUP BY person_id, product_id) o "
                       "JOIN person p ON p.id = o.person_id JOIN product pr ON pr.id = o.product_id "
                       "WHERE o.owed > 0 ORDER BY o.owed DESC, o.person_id, o.product_id");
    std::vector<OwedItem> out;
    // Columns are read by position, and the product id (3) comes before the owed amount (4); keep
    // these numbers in step with the SELECT.
    while (rows.step())
        out.push_back({.person_id = rows.integer(0),
                       .name = rows.is_null(1) ? QString() : rows.text(1),
                       .product_code = rows.is_null(2) ? QString() : rows.text(2),
                       .qty = rows.real(4),
                       .product_id = rows.integer(3)});
    return out;
}

}  // namespace

std::vector<OwedItem> owed_to_people(db::Connection& conn) {
    // The table list matches the tables read_owed queries. If that query starts reading another
    // table, name it here too.
    return db::keep_derived(conn, &KEPT_OWED, {"inventory_event", "person", "product"}, std::monostate{},
                            [&] { return read_owed(conn); });
}

// Collects products that an active or paused person is on, that an order line names or that have
// ledger events. UNION removes duplicates between the three sources.
std::set<std::int64_t> tracked_product_ids(db::Connection& conn) {
    db::Statement rows(conn,
                       "SELECT product_id FROM person WHERE stage IN ('active', 'paused') AND product_id IS NOT NULL "
                       "UNION SELECT product_id FROM order_line WHERE product_id IS NOT NULL "
                       // Asked per product through the ledger's product index rather than
                       // deduplicating a million ledger rows; an id no product has any more
                       // could never be picked anyway.
                       "UNION SELECT p.id FROM product p "
                       "WHERE EXISTS (SELECT 1 FROM inventory_event e WHERE e.product_id = p.id)");
    std::set<std::int64_t> out;
    while (rows.step()) out.insert(rows.integer(0));
    return out;
}

}  // namespace cw::franchisee
