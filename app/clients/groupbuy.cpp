/*
 * Pools what the clients use of one product into whole kits and holds that against a campaign's
 * threshold. campaign_progress ties the parts together: the deadline sets the window,
 * aggregate_demand turns it into committed kits, best_order_option prices an order for them and
 * clients_to_nudge adds the people to ask first. Demand and order both take their kit size from
 * vials_per_kit, so the two sides of a readout count alike. save_campaign and readout find their
 * row through active_campaign, so a save overwrites the very campaign that is shown.
 */
#include "app/clients/groupbuy.h"

#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/core/rounding.h"
#include "app/core/settings.h"
#include "app/core/text.h"
#include "app/stock/suppliers.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace cw::groupbuy {

const std::array<QString, 2> BUILTIN_CHANNELS = {QStringLiteral("China Warehouse"), QStringLiteral("US Warehouse")};

namespace {

// Beyond 2^53 a double no longer counts whole kits or vials exactly; every whole count made
// from a real stops there, so no cast leaves the range of its type.
constexpr double MAX_EXACT_COUNT = 9007199254740992.0;

// The cast drops any fraction toward zero, so callers floor or round first. NaN is caught before
// the clamp, which would pass it on to a cast with no defined result; 1e300 comes out as
// 9007199254740992.
std::int64_t whole_count(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<std::int64_t>(std::clamp(value, -MAX_EXACT_COUNT, MAX_EXACT_COUNT));
}

const QStringList DILUENT_CODES = {QStringLiteral("BA10"), QStringLiteral("BACW")};

}  // namespace

std::int64_t vials_per_kit(db::Connection& conn) {
    // The fraction goes before the range test, so 12.7 gives 12, while 0.9 becomes 0 and falls
    // back to 10. The result is a divisor in aggregate_demand and campaign_progress and must stay
    // at least 1.
    const double stored = std::trunc(settings::get_real(conn, QStringLiteral("default_kit_vial_count"), 10.0));
    if (stored < 1.0 || stored > static_cast<double>(MAX_VIALS_PER_KIT)) return 10;
    return static_cast<std::int64_t>(stored);
}

std::vector<QString> available_channels(db::Connection& conn) {
    std::vector<QString> out(BUILTIN_CHANNELS.begin(), BUILTIN_CHANNELS.end());
    // The set sorts the labels and keeps them apart from the built-in ones, which must stay in
    // front.
    std::set<QString> offered;
    for (const db::Row& r :
         conn.query("SELECT DISTINCT channel FROM supplier_product WHERE active = 1 AND channel IS NOT NULL"))
        if (const auto channel = r.opt_text("channel"); channel && !channel->trimmed().isEmpty()) offered.insert(*channel);
    for (const QString& channel : offered)
        if (std::find(out.begin(), out.end(), channel) == out.end()) out.push_back(channel);
    return out;
}

catalog::PriceFn kit_price_resolver(db::Connection& conn) {
    // The best price is worked out anew for each kit count, since bulk breaks can make a different
    // offering the cheapest at another size.
    return [&conn](const QString& channel, const QString& code, double kits) -> std::optional<double> {
        std::optional<double> best;
        if (const auto product = products::product_by_code(conn, code)) {
            for (const db::Row& o :
                 conn.query("SELECT id, kit_size, cost_full_kit, cost_per_vial FROM supplier_product "
                            "WHERE product_id = ? AND active = 1 AND channel = ? ORDER BY id",
                            {product->id, channel})) {
                double kit_size = o.opt_real("kit_size").value_or(0.0);
                // The kit size matters only when the base is built from the vial cost: 4.00 a vial
                // with no kit size gives a base of 40.00.
                if (kit_size == 0.0) kit_size = 10.0;
                double base = o.opt_real("cost_full_kit").value_or(0.0);
                if (base == 0.0) base = o.opt_real("cost_per_vial").value_or(0.0) * kit_size;
                // An offering without a usable base is skipped; left in as 0 it could win as the
                // cheapest.
                if (base == 0.0 || !std::isfinite(base)) continue;
                const double price = suppliers::tier_cost_per_kit(conn, o.integer("id"), kits, base);
                if (!best || price < *best) best = price;
            }
        }
        // A live offering wins even when the built-in catalogue is cheaper; the catalogue answers
        // only when no offering had a price.
        if (best) return best;
        return catalog::kit_price(channel, code, kits);
    };
}

Demand aggregate_demand(db::Connection& conn, std::int64_t product_id, double window_months,
                        const std::optional<QDate>& today) {
    // An infinite window times a demand of 0 would give NaN, so it is stopped before any
    // arithmetic.
    if (!std::isfinite(window_months)) throw std::invalid_argument("The demand window must be a number of months.");
    Demand d;
    d.vials_per_kit = vials_per_kit(conn);
    const franchisee::MonthlyVialsMap monthly = franchisee::monthly_vials_by_product(conn, today);
    if (const auto it = monthly.find(product_id); it != monthly.end()) d.monthly_vials = it->second;
    d.window_months = std::max(0.0, window_months);
    d.vials = d.monthly_vials * d.window_months;
    d.kits_raw = d.vials / static_cast<double>(d.vials_per_kit);
    // A part-filled kit does not count as committed: 47 vials a month over 2 months are 94 vials,
    // 9.4 kits raw and 9 whole kits at 10 vials each.
    d.kits = whole_count(std::floor(d.kits_raw));
    return d;
}

std::vector<NudgeClient> clients_to_nudge(db::Connection& conn, std::int64_t product_id,
                                          const std::optional<QDate>& today) {
    const auto product = products::product_choice(conn, product_id);
    if (!product) return {};
    std::vector<NudgeClient> out;
    for (const franchisee::ReorderAlert& a : franchisee::reorder_alerts(conn, today)) {
        if (a.product_code != product->code) continue;
        // Ten weeks left are 2.5 and round to 2 kits, fourteen are 3.5 and round to 4; one week
        // rounds to 0 and is lifted to 1.
        out.push_back({.person_id = a.person_id,
                       .name = a.name,
                       .kits = std::max<std::int64_t>(1, whole_count(round_half_even(a.weeks_left / 4.0))),
                       .weeks_left = a.weeks_left,
                       .days_until_runout = a.days_until_runout,
                       .reorder_date = a.reorder_date,
                       .urgency = a.urgency});
    }
    return out;
}

QString campaign_channel(const db::Row& campaign) {
    const QString channel = campaign.value_or_null(QStringLiteral("channel")).as_text().value_or(QString());
    return channel.isEmpty() ? BUILTIN_CHANNELS[0] : channel;
}

std::int64_t campaign_threshold(const db::Row& campaign) {
    return std::max<std::int64_t>(0, campaign.value_or_null(QStringLiteral("kit_threshold")).as_integer().value_or(0));
}

std::optional<optimizer::OrderOption> best_order_option(db::Connection& conn, const db::Row& campaign,
                                                        std::int64_t demand_kits) {
    const auto product_id = campaign.value_or_null(QStringLiteral("product_id")).as_integer();
    const auto product = product_id ? products::product_choice(conn, *product_id) : std::nullopt;
    if (!product) return std::nullopt;

    const std::int64_t per_kit = vials_per_kit(conn);
    // The order covers whichever is larger: a threshold of 10 with 13 kits of demand orders 13, or
    // 130 vials at 10 a kit. The 1 keeps an order from being empty when both are 0.
    const std::int64_t target = std::max({campaign_threshold(campaign), demand_kits, std::int64_t{1}});
    // Multiplying as doubles avoids integer overflow, so the limit test below sees the true
    // magnitude.
    const double demand_vials = static_cast<double>(target) * static_cast<double>(per_kit);
    if (demand_vials > MAX_EXACT_COUNT) return std::nullopt;

    double shipping = settings::get_real(conn, QStringLiteral("ship_cost_per_order"), 90.0);
    // Only a negative cost falls back to 90; a stored 0 stands as free shipping.
    if (shipping < 0.0) shipping = 90.0;

    const std::vector<optimizer::OrderOption> options =
        optimizer::options(demand_vials, campaign_channel(campaign), product->code, kit_price_resolver(conn),
                           {.shipping = shipping, .vials_per_kit = static_cast<double>(per_kit)});
    for (const optimizer::OrderOption& o : options)
        if (o.label == QLatin1String("cover")) return o;
    return optimizer::recommend(options);
}

CampaignProgress campaign_progress(db::Connection& conn, const db::Row& campaign, const std::optional<QDate>& today,
                                   const std::optional<double>& window_months) {
    // The day is fixed once, so days left, demand and the nudge list agree even if midnight passes
    // during the call.
    const QDate day = dates::today_or(today);
    CampaignProgress p;
    p.product_id = campaign.value_or_null(QStringLiteral("product_id")).as_integer();
    if (p.product_id) {
        if (const auto product = products::product_choice(conn, *p.product_id)) {
            p.product_code = product->code;
            p.product_name = product->name;
        }
    }
    p.threshold = campaign_threshold(campaign);

    const auto deadline = dates::to_date_or_none(campaign.value_or_null(QStringLiteral("deadline")).as_text());
    if (deadline) p.days_left = day.daysTo(*deadline);

    // With 45 days left the window is 1.5 months; with 12 it is held at 1. A deadline that is
    // today, past or absent also leaves 1.
    double window = 1.0;
    if (window_months) window = *window_months;
    else if (p.days_left && *p.days_left > 0) window = std::max(1.0, static_cast<double>(*p.days_left) / 30.0);

    // A campaign without a product pools no demand.
    const Demand demand = p.product_id ? aggregate_demand(conn, *p.product_id, window, day) : Demand{
        .vials_per_kit = vials_per_kit(conn), .window_months = std::max(0.0, window)};
    p.vials_per_kit = demand.vials_per_kit;
    p.window_months = demand.window_months;
    p.committed_kits = demand.kits;
    p.committed_kits_raw = demand.kits_raw;
    p.gap = std::max<std::int64_t>(0, p.threshold - p.committed_kits);
    p.pct = p.threshold == 0 ? 0.0 : static_cast<double>(p.committed_kits) / static_cast<double>(p.threshold) * 100.0;
    // Taken from the unrounded monthly vials, so the projection below keeps the fractions that
    // committed_kits drops.
    p.kits_per_month = demand.monthly_vials / static_cast<double>(demand.vials_per_kit);

    // This comes after committed_kits is set, because the order must cover that demand as well as
    // the threshold.
    p.best_option = best_order_option(conn, campaign, p.committed_kits);
    if (p.product_id) p.nudge = clients_to_nudge(conn, *p.product_id, day);

    // The gap is tested first, so a threshold already met is on track even with the deadline past
    // or missing. Otherwise the rate is projected: 4 committed kits, 3 kits a month and 40 days
    // left give 4 + 4 = 8, which meets a threshold of 8 but not of 9.
    if (p.gap == 0) p.on_track = true;
    else if (!p.days_left || *p.days_left <= 0) p.on_track = false;
    else
        p.on_track = static_cast<double>(p.committed_kits) +
                         p.kits_per_month * static_cast<double>(*p.days_left) / 30.0 >=
                     static_cast<double>(p.threshold);
    return p;
}

std::optional<db::Row> active_campaign(db::Connection& conn) {
    return conn.query_one("SELECT * FROM group_buy ORDER BY id DESC LIMIT 1");
}

std::vector<products::ProductChoice> campaign_products(db::Connection& conn) {
    std::vector<products::ProductChoice> out = products::active_products(conn, products::ProductOrder::ByTier);
    // erase_if keeps the remaining products in order, so the sorting by tier survives.
    std::erase_if(out, [](const products::ProductChoice& p) { return DILUENT_CODES.contains(p.code); });
    return out;
}

Readout readout(db::Connection& conn, const std::optional<QDate>& today) {
    Readout r;
    r.channels = available_channels(conn);
    r.campaign = active_campaign(conn);
    if (r.campaign) r.progress = campaign_progress(conn, *r.campaign, today);
    return r;
}

std::int64_t save_campaign(db::Connection& conn, const CampaignFields& fields) {
    if (fields.kit_threshold < 1) throw std::invalid_argument("The kit threshold must be at least 1 kit.");
    std::optional<QString> deadline;
    if (const auto typed = text::trimmed_or_none(fields.deadline)) {
        const auto day = dates::to_date_or_none(*typed);
        // The length test refuses text after a valid date, since a deadline is parsed from its
        // first ten characters and a tail would otherwise go unnoticed.
        if (!day || !dates::in_iso_range(*day) || typed->size() != 10)
            throw std::invalid_argument(
                QStringLiteral("The deadline \u201c%1\u201d is not a date (YYYY-MM-DD).").arg(*typed).toStdString());
        deadline = dates::iso(*day);
    }
    if (!products::product_choice(conn, fields.product_id))
        throw std::invalid_argument("The campaign's product no longer exists.");

    // The order of these values matches the column lists of both statements below; a new column
    // must be added in the same place in all three. The UPDATE takes the id as a seventh value.
    const db::Params values = {text::trimmed_or_none(fields.name), fields.product_id, fields.kit_threshold, deadline,
                               text::trimmed_or_none(fields.reward_note), text::trimmed_or_none(fields.channel)};
    // Opened before the active campaign is looked up, so the choice between update and insert
    // belongs to the same unit as the write.
    db::UnitOfWork unit(conn);
    std::int64_t id = 0;
    // Every field is overwritten, so one the caller leaves blank clears the stored value.
    if (const auto active = active_campaign(conn)) {
        id = active->integer("id");
        db::Params params = values;
        params.emplace_back(id);
        conn.exec("UPDATE group_buy SET name = ?, product_id = ?, kit_threshold = ?, deadline = ?, reward_note = ?, "
                  "channel = ? WHERE id = ?",
                  params);
    } else {
        conn.exec("INSERT INTO group_buy(name, product_id, kit_threshold, deadline, reward_note, channel) "
                  "VALUES(?, ?, ?, ?, ?, ?)",
                  values);
        // Read straight after the insert, before another insert on this connection can replace it.
        id = conn.last_insert_id();
    }
    unit.commit();
    return id;
}

}  // namespace cw::groupbuy
