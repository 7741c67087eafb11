/*
 * Stores what suppliers offer, with bulk tiers and a log of kit price changes, and turns one
 * offering into a price plan for the kit-order optimizer. Saving runs from save_offering through
 * upsert_offering, which logs a price change before overwriting the old cost, to
 * set_offering_tiers, which replaces the breaks. Figures are checked before the first write, and
 * the nested units of work make the whole save one commit. The readers build listings, channel
 * statistics and plans from the same three tables: supplier_product, supplier_price_tier and
 * supplier_price_change.
 */
#include "app/stock/offerings.h"

#include "app/core/numbers.h"
#include "app/stock/suppliers_detail.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>

namespace cw::suppliers {

using detail::ship_cost_of;

const QStringList CHANNELS = {"China Warehouse", "US Warehouse", "US Warehouse (single vial)", "EU Warehouse"};

namespace {

// A cost that SQLite would store as NULL or as no price at all is refused before any write.
void refuse_unstorable(double value, const char* what) {
    // Zero passes, being the default of these fields; NaN and both infinities are refused.
    if (!std::isfinite(value))
        throw std::invalid_argument(std::string("The offering was not saved: its ") + what + " is not a number.");
}

}  // namespace

std::vector<db::Row> offerings_for_supplier(db::Connection& conn, std::int64_t supplier_id) {
    // The left join keeps an offering whose product row is missing; its code and name are then
    // NULL, and SQLite sorts it first.
    return conn.query("SELECT sp.*, p.code AS product_code, p.name AS product_name FROM supplier_product sp "
                      "LEFT JOIN product p ON p.id = sp.product_id WHERE sp.supplier_id = ? "
                      "ORDER BY p.name, sp.channel, sp.id",
                      {supplier_id});
}

std::optional<db::Row> get_offering(db::Connection& conn, std::int64_t offering_id) {
    return conn.query_one("SELECT * FROM supplier_product WHERE id = ?", {offering_id});
}

// Reads tiers and change counts for the whole supplier in one statement each, keyed by offering
// id, then attaches them while walking the offerings. This avoids a query per offering.
SupplierOfferings supplier_offerings(db::Connection& conn, std::int64_t supplier_id) {
    SupplierOfferings out;
    if (const auto s = get_supplier(conn, supplier_id)) out.supplier_name = s->text_or_empty("name");
    // The query's order carries over into each vector, so the minima are ascending without a sort
    // here.
    std::map<std::int64_t, std::vector<double>> minima;
    for (const db::Row& t : conn.query("SELECT t.offering_id, t.min_kits FROM supplier_price_tier t "
                                       "JOIN supplier_product sp ON sp.id = t.offering_id WHERE sp.supplier_id = ? "
                                       "ORDER BY t.offering_id, t.min_kits, t.id",
                                       {supplier_id}))
        minima[t.integer("offering_id")].push_back(t.opt_real("min_kits").value_or(0.0));
    // GROUP BY returns no row for an offering without logged changes, so a missing key means 0
    // below.
    std::map<std::int64_t, std::int64_t> changes;
    for (const db::Row& c : conn.query("SELECT c.offering_id, COUNT(*) AS n FROM supplier_price_change c "
                                       "JOIN supplier_product sp ON sp.id = c.offering_id WHERE sp.supplier_id = ? "
                                       "GROUP BY c.offering_id",
                                       {supplier_id}))
        changes[c.integer("offering_id")] = c.integer("n");
    // Caches one lead range per channel. NULL and empty channels share the empty key and are read
    // as "every channel".
    std::map<QString, std::optional<orders::LeadRange>> leads;
    for (db::Row& o : offerings_for_supplier(conn, supplier_id)) {
        const std::int64_t id = o.integer("id");
        const QString channel = o.text_or_empty("channel");
        // Tests for the key, not the value, so a channel whose lead range came back as none is not
        // read again.
        if (!leads.count(channel))
            leads[channel] = orders::supplier_lead_range(conn, supplier_id,
                                                         channel.isEmpty() ? std::nullopt : std::optional(channel));
        const auto bulk = minima.find(id);
        const auto change = changes.find(id);
        // The row is moved away here, so its id and channel had to be copied out above.
        out.offerings.push_back({.offering = std::move(o),
                                 .tier_minima = bulk == minima.end() ? std::vector<double>{} : bulk->second,
                                 .price_changes = change == changes.end() ? 0 : change->second,
                                 .lead = leads[channel]});
    }
    return out;
}

std::vector<db::Row> offerings_for_product(db::Connection& conn, std::int64_t product_id, bool active_only) {
    // With active_only, the condition on s.active also drops offerings without a supplier row,
    // since NULL = 1 is not true. Without it the left join keeps them, with a NULL supplier name.
    return conn.query(QStringLiteral("SELECT sp.*, s.name AS supplier_name, s.handle AS supplier_handle "
                                     "FROM supplier_product sp LEFT JOIN supplier s ON s.id = sp.supplier_id "
                                     "WHERE sp.product_id = ? ") +
                          (active_only ? "AND sp.active = 1 AND s.active = 1 " : "") +
                          "ORDER BY sp.cost_per_vial, sp.id",
                      {product_id});
}

QStringList supplier_channels(db::Connection& conn, std::int64_t supplier_id,
                              const std::optional<std::int64_t>& product_id) {
    db::Params params = {supplier_id};
    QString sql = QStringLiteral("SELECT DISTINCT channel FROM supplier_product WHERE supplier_id = ? AND active = 1 "
                                 "AND channel IS NOT NULL AND channel <> '' ");
    // The condition and its parameter must be added together, as placeholders are bound by
    // position.
    if (product_id) {
        sql += QStringLiteral("AND product_id = ? ");
        params.emplace_back(*product_id);
    }
    QStringList out;
    for (const db::Row& row : conn.query(sql + "ORDER BY channel", params)) out << row.text("channel");
    return out;
}

// Compares the new cost with what the table still holds, so it must run before the update;
// afterwards both would be equal and nothing would be logged.
void log_price_change(db::Connection& conn, const std::optional<std::int64_t>& offering_id,
                      const std::optional<double>& new_cost) {
    if (!offering_id || *offering_id == 0 || !new_cost) return;
    const auto stored = conn.scalar("SELECT cost_full_kit FROM supplier_product WHERE id = ?", {*offering_id});
    if (!stored) return;
    // The row exists but its cost may be NULL, which leaves no previous price to record. A stored
    // 0 is a price and does get logged.
    const auto prev = stored->as_real();
    if (!prev) return;
    // The tolerance ignores floating-point noise: 100 to 100.0000005 logs nothing, 100 to 100.01
    // logs a row.
    if (std::abs(*prev - *new_cost) > 0.000001)
        conn.exec("INSERT INTO supplier_price_change(offering_id, prev_cost, new_cost) VALUES(?, ?, ?)",
                  {*offering_id, *prev, *new_cost});
}

std::int64_t upsert_offering(db::Connection& conn, const OfferingFields& f) {
    refuse_unstorable(f.cost_per_vial, "cost per vial");
    refuse_unstorable(f.cost_half_kit, "half-kit cost");
    refuse_unstorable(f.cost_full_kit, "kit cost");
    refuse_unstorable(f.min_kits, "minimum order");
    // One list serves both statements, so its order must match the column order of the UPDATE and
    // of the INSERT. A new column has to go into all three at the same place.
    const db::Params values = {f.supplier_id, f.product_id, f.their_code, f.cost_per_vial, f.cost_half_kit,
                               f.cost_full_kit, f.kit_size, f.min_kits, f.purity, f.lead_days,
                               f.preferred, f.channel, f.active, f.notes};
    db::UnitOfWork unit(conn);
    std::int64_t id = 0;
    if (f.offering_id && *f.offering_id != 0) {
        id = *f.offering_id;
        // Has to stay ahead of the UPDATE, which overwrites the cost it reads. The insert branch
        // logs nothing, because a new offering has no earlier price.
        log_price_change(conn, id, f.cost_full_kit);
        db::Params params = values;
        // The id is bound last, for the WHERE clause that follows the shared columns.
        params.emplace_back(id);
        conn.exec("UPDATE supplier_product SET supplier_id = ?, product_id = ?, their_code = ?, cost_per_vial = ?, "
                  "cost_half_kit = ?, cost_full_kit = ?, kit_size = ?, min_kits = ?, purity = ?, lead_days = ?, "
                  "preferred = ?, channel = ?, active = ?, notes = ? WHERE id = ?",
                  params);
    } else {
        conn.exec("INSERT INTO supplier_product(supplier_id, product_id, their_code, cost_per_vial, cost_half_kit, "
                  "cost_full_kit, kit_size, min_kits, purity, lead_days, preferred, channel, active, notes) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  values);
        id = conn.last_insert_id();
    }
    unit.commit();
    return id;
}

void delete_offering(db::Connection& conn, std::int64_t offering_id) {
    db::UnitOfWork unit(conn);
    // Rows that refer to the offering go first, so no statement leaves a tier or price change
    // pointing at a missing offering.
    conn.exec("DELETE FROM supplier_price_tier WHERE offering_id = ?", {offering_id});
    conn.exec("DELETE FROM supplier_price_change WHERE offering_id = ?", {offering_id});
    conn.exec("DELETE FROM supplier_product WHERE id = ?", {offering_id});
    unit.commit();
}

std::vector<Tier> offering_tiers(db::Connection& conn, std::int64_t offering_id) {
    std::vector<Tier> out;
    // Columns are read by position below, so the order in the SELECT must match the fields of
    // Tier.
    db::Statement rows(conn,
                       "SELECT id, min_kits, cost_per_kit FROM supplier_price_tier WHERE offering_id = ? "
                       "ORDER BY min_kits, id",
                       {offering_id});
    while (rows.step()) out.push_back({rows.integer(0), rows.real(1), rows.real(2)});
    return out;
}

TierRowError::TierRowError(std::size_t row, const std::string& sentence)
    : std::invalid_argument(sentence), row_(row) {}

namespace {

// The breaks worth storing, every value given checked first: a NaN, an infinity or a negative
// figure is refused with the row it stands on.
std::vector<std::pair<double, double>> checked_tiers(const std::vector<TierEntry>& tiers) {
    std::vector<std::pair<double, double>> kept;
    for (std::size_t i = 0; i < tiers.size(); ++i) {
        const QString row = QStringLiteral("Row %1: the ").arg(i + 1);
        // Absent values stay absent through the check and are filtered out afterwards, so a
        // half-filled row is dropped without an error.
        std::optional<double> min, cost;
        try {
            min = numbers::checked(tiers[i].min_kits, row + QStringLiteral("minimum number of kits"));
            cost = numbers::checked(tiers[i].cost_per_kit, row + QStringLiteral("cost per kit"));
        } catch (const std::invalid_argument& e) {
            // Rethrown with the zero-based index so that a caller can find the entry; the sentence
            // itself counts from 1.
            throw TierRowError(i, e.what());
        }
        // A break of 5 kits at 90 is kept; 1 kit at 90, 5 kits at 0 and 5 kits without a cost are
        // all skipped.
        if (min && cost && *cost != 0.0 && *min > 1.0) kept.emplace_back(*min, *cost);
    }
    return kept;
}

}  // namespace

void set_offering_tiers(db::Connection& conn, std::int64_t offering_id, const std::vector<TierEntry>& tiers) {
    // Done before the delete, so a refused row leaves the stored breaks as they were. If nothing
    // is kept, the offering ends up with no breaks.
    const std::vector<std::pair<double, double>> kept = checked_tiers(tiers);
    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM supplier_price_tier WHERE offering_id = ?", {offering_id});
    for (const auto& [min_kits, cost] : kept)
        conn.exec("INSERT INTO supplier_price_tier(offering_id, min_kits, cost_per_kit) VALUES(?, ?, ?)",
                  {offering_id, min_kits, cost});
    unit.commit();
}

std::int64_t save_offering(db::Connection& conn, const OfferingFields& fields, const std::vector<TierEntry>& tiers) {
    // Checked before the offering is written, so a bad break leaves no half-saved offering.
    checked_tiers(tiers);
    // The units opened by the two calls below join this one, so the offering, its logged price
    // change and its breaks are committed together.
    db::UnitOfWork unit(conn);
    const std::int64_t id = upsert_offering(conn, fields);
    set_offering_tiers(conn, id, tiers);
    unit.commit();
    return id;
}

std::vector<PriceChange> offering_price_changes(db::Connection& conn, std::int64_t offering_id) {
    std::vector<PriceChange> out;
    // The id settles the order of changes that carry the same timestamp.
    for (const db::Row& row : conn.query("SELECT prev_cost, new_cost, changed_at FROM supplier_price_change "
                                         "WHERE offering_id = ? ORDER BY changed_at, id",
                                         {offering_id}))
        out.push_back({row.opt_real("prev_cost"), row.opt_real("new_cost"), row.text_or_empty("changed_at")});
    return out;
}

std::optional<ChannelStability> channel_price_stability(db::Connection& conn, std::int64_t supplier_id,
                                                        const std::optional<QString>& channel) {
    // This condition is used twice, in the count and in the subquery, with the same parameters;
    // both select from supplier_product, so its bare column names fit both.
    QString where = QStringLiteral("supplier_id = ?");
    db::Params params = {supplier_id};
    if (channel && !channel->isEmpty()) {
        where += QStringLiteral(" AND COALESCE(channel, '') = ?");
        params.emplace_back(*channel);
    }
    // Counted separately to tell "no offerings", which returns none, from "offerings whose price
    // never changed", which returns zero changes.
    const auto counted = conn.scalar("SELECT COUNT(*) FROM supplier_product WHERE " + where, params);
    const int offerings = static_cast<int>(counted ? counted->as_integer().value_or(0) : 0);
    if (offerings == 0) return std::nullopt;

    ChannelStability out{.offerings = offerings};
    double sum = 0;
    int sized = 0;
    for (const db::Row& row : conn.query("SELECT prev_cost, new_cost, changed_at FROM supplier_price_change "
                                         "WHERE offering_id IN (SELECT id FROM supplier_product WHERE " +
                                             where + ") ORDER BY changed_at, id",
                                         params)) {
        ++out.changes;
        const double prev = row.opt_real("prev_cost").value_or(0.0);
        // A change from 0 has no relative size and would divide by zero, so it counts as a change
        // but not towards the mean. For example, 100 to 110 and 200 to 190 give 0.10 and 0.05, a
        // mean of 0.075.
        if (prev != 0.0) {
            sum += std::abs(row.opt_real("new_cost").value_or(0.0) - prev) / prev;
            ++sized;
        }
        // Rows come oldest first, so the value left after the loop is the latest.
        out.last_changed = row.opt_text("changed_at");
    }
    out.avg_change_pct = sized ? sum / sized : 0.0;
    return out;
}

std::optional<OfferingPricePlan> offering_price_plan(db::Connection& conn, std::int64_t supplier_id,
                                                     std::int64_t product_id, const std::optional<QString>& channel) {
    const auto offering = _offering(conn, supplier_id, product_id, channel);
    if (!offering || !offering->id) return std::nullopt;
    const auto base = offering->base_cost_per_kit();
    if (!base) return std::nullopt;

    OfferingPricePlan plan;
    plan.kit_size = offering->vials_per_kit();
    plan.base = *base;
    // Fractional minimums such as 2.5 are left out because thresholds are whole kits. The upper
    // bound keeps the cast within the range of a 64-bit integer.
    for (const Tier& t : offering_tiers(conn, *offering->id))
        if (t.min_kits < 9.0e18 && std::floor(t.min_kits) == t.min_kits)
            plan.thresholds.push_back(static_cast<std::int64_t>(t.min_kits));
    plan.ship = ship_cost_of(get_supplier(conn, supplier_id));
    // The callable outlives this function, so it copies this pointer, the id and the base price
    // instead of referring to locals.
    db::Connection* db = &conn;
    const std::int64_t id = *offering->id;
    const double price = *base;
    plan.price_fn = [db, id, price](const QString&, const QString&, double kits) -> std::optional<double> {
        return tier_cost_per_kit(*db, id, kits, price);
    };
    return plan;
}

}  // namespace cw::suppliers
