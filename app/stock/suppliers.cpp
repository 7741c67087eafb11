/*
 * Decides which offering of a product counts, what it costs per vial or kit, and how many days of
 * lead to plan with. The rules sit in helpers that work on rows or callbacks handed to them. Two
 * sets of entry points feed them: functions taking a connection query the database on each call,
 * while Sourcing::load reads the tables once and its const methods answer from that snapshot,
 * unaware of later writes. A change to a helper therefore reaches both. Offerings and tiers have
 * to arrive in id order, because ties go to the earlier row.
 */
#include "app/stock/suppliers.h"

#include "app/core/settings.h"
#include "app/stock/optimizer.h"
#include "app/stock/suppliers_detail.h"

#include <functional>
#include <utility>

namespace cw::suppliers {

namespace detail {

bool flag(const db::Value& v) {
    const auto n = v.as_real();
    return n && *n != 0.0;
}

double ship_cost_of(const std::optional<db::Row>& supplier) {
    if (!supplier) return 0.0;
    return supplier->value_or_null("ship_cost").as_real().value_or(0.0);
}

}  // namespace detail

using detail::flag;
using detail::ship_cost_of;

namespace {

bool nonzero(const std::optional<double>& v) { return v && *v != 0.0; }

// Every column of an offering the resolution reads; a WHERE and ORDER BY of the caller's own follows.
const QString SELECT_OFFERINGS = QStringLiteral(
    "SELECT id, supplier_id, product_id, channel, cost_per_vial, cost_full_kit, cost_half_kit, kit_size, "
    "min_kits, preferred, active FROM supplier_product ");

std::vector<Offering> read_offerings(db::Connection& conn, const QString& sql, const db::Params& params) {
    std::vector<Offering> out;
    for (const db::Row& row : conn.query(sql, params)) out.push_back(Offering::from_row(row));
    return out;
}

// Columns are read by position, so the SELECT list and the Tier fields have to stay in the same
// order. The id order is what pick_tier's tie rule relies on.
std::vector<Tier> read_tiers(db::Connection& conn, std::int64_t offering_id) {
    std::vector<Tier> out;
    db::Statement rows(conn,
                       "SELECT id, min_kits, cost_per_kit FROM supplier_price_tier WHERE offering_id = ? ORDER BY id",
                       {offering_id});
    while (rows.step()) out.push_back({rows.integer(0), rows.real(1), rows.real(2)});
    return out;
}

// ---------------------------------------------------------------- the rules, over rows in hand

// One supplier's offerings of one product, in table order.
std::optional<Offering> choose(const std::vector<Offering>& mine, const std::optional<QString>& channel) {
    // The steps below go from the named channel to the first active preferred offering, the
    // cheapest active priced one, the first active one and at last the first row. The answer can
    // thus be inactive or unpriced; a caller that needs a price checks priced() itself, as resolve
    // does.
    if (mine.empty()) return std::nullopt;
    if (channel && !channel->isEmpty()) {
        // A channel match wins outright, whether or not that row is active, preferred or priced. A
        // channel found nowhere falls through to the steps below.
        for (const Offering& o : mine)
            if (o.channel == *channel) return o;
    }
    for (const Offering& o : mine)
        if (o.active && o.preferred) return o;
    const Offering* cheapest = nullptr;
    for (const Offering& o : mine) {
        if (!o.active || !o.priced()) continue;
        if (!cheapest || o.base_cost_per_vial() < cheapest->base_cost_per_vial()) cheapest = &o;
    }
    if (cheapest) return *cheapest;
    for (const Offering& o : mine)
        if (o.active) return o;
    return mine.front();
}

std::vector<Offering> of_supplier(const std::vector<Offering>& offerings, std::int64_t supplier_id) {
    std::vector<Offering> out;
    for (const Offering& o : offerings)
        if (o.supplier_id == supplier_id) out.push_back(o);
    return out;
}

// Every offering of one product, in table order.
std::optional<Offering> resolve(const std::vector<Offering>& offerings, const Choice& choice) {
    if (choice.supplier_id) {
        auto mine = choose(of_supplier(offerings, *choice.supplier_id), choice.channel);
        if (mine && mine->priced()) return mine;
    }
    // Just the first active preferred offering gets a say. If it has no price the loop stops, a
    // later preferred one is not tried as such, and the cheapest active offering decides.
    for (const Offering& o : offerings) {
        if (o.active && o.preferred) {
            if (o.priced()) return o;
            break;
        }
    }
    const Offering* cheapest = nullptr;
    for (const Offering& o : offerings) {
        if (!o.active || !(o.base_cost_per_vial() > 0.0)) continue;
        if (!cheapest || o.base_cost_per_vial() < cheapest->base_cost_per_vial()) cheapest = &o;
    }
    if (cheapest) return *cheapest;
    return std::nullopt;
}

// Tiers in id order: a later tier replaces the one found only with a strictly larger
// minimum, so between equal minimums the lower id stays.
double pick_tier(const std::vector<Tier>& tiers, double kits, double base) {
    // With tiers from 1 kit at 100, 5 kits at 90 and 10 kits at 80, an order of 7 kits qualifies
    // for the first two and takes 90. When the quantity reaches no tier, the base price stands.
    const Tier* best = nullptr;
    for (const Tier& t : tiers) {
        if (!(t.min_kits <= kits)) continue;
        if (!best || t.min_kits > best->min_kits) best = &t;
    }
    return best ? best->cost_per_kit : base;
}

// Prices the offering at its smallest order: with a minimum of 5 kits, a base of 100 and a tier of
// 90 from 5 kits, 90 goes into the calculation. A missing base price gives none even when tiers
// exist.
std::optional<double> landed(const Offering& o, const std::vector<Tier>& tiers, double ship_cost) {
    const auto base = o.base_cost_per_kit();
    if (!base) return std::nullopt;
    const double kits = o.minimum_kits();
    const double price = o.id ? pick_tier(tiers, kits, *base) : *base;
    return optimizer::landed_per_vial(kits, price, ship_cost, o.vials_per_kit());
}

// The lead chain; each source is asked only when the chain reaches it.
struct LeadSources {
    std::function<std::optional<double>()> observed;          // the chosen supplier's average
    std::function<std::optional<double>()> supplier_default;  // its default_lead_days
    std::function<std::optional<double>()> learned;           // the business's, when not passed
    std::function<double()> setting;
};

// Takes the first non-zero answer, so a 0 at one step counts as not stated and passes on; the
// setting comes last and is returned as it is. No observed lead, a supplier default of 0 and a
// learned lead of 12.5 give 12.5, and the product's own days are not looked at.
double lead_chain(const Product& product, const Choice& choice, const LearnedLead& learned,
                  const LeadSources& sources) {
    // Callbacks for these two steps dereference choice.supplier_id, so calling them outside this
    // check could read an empty optional.
    if (choice.supplier_id) {
        if (auto v = sources.observed(); nonzero(v)) return *v;
        if (auto v = sources.supplier_default(); nonzero(v)) return *v;
    }
    // A lead that was passed settles this step even when it holds no days: the source is not
    // asked, and the chain goes on to the product.
    const auto business = learned.is_passed() ? learned.days() : sources.learned();
    if (nonzero(business)) return *business;
    if (nonzero(product.reorder_lead_days)) return *product.reorder_lead_days;
    return sources.setting();
}

double setting_lead(db::Connection& conn) {
    return settings::get_real(conn, "reorder_lead_days", DEFAULT_REORDER_LEAD_DAYS);
}

std::optional<double> observed_average(const orders::SupplierLeadStats& stats, std::int64_t supplier,
                                       const std::optional<QString>& channel) {
    const auto s = stats.find(supplier);
    if (s == stats.end()) return std::nullopt;
    // Without a channel the supplier's overall average counts. A named channel without
    // observations gives none, not the overall average, so the chain moves on to the supplier's
    // default.
    if (!channel || channel->isEmpty()) return s->second.avg;
    const auto c = s->second.channels.find(*channel);
    if (c == s->second.channels.end()) return std::nullopt;
    return c->second.avg;
}

}  // namespace

// ---------------------------------------------------------------- records

Product Product::from_row(const db::Row& row) {
    return {.id = row.value_or_null("id").as_integer(),
            .cost_per_vial = row.value_or_null("cost_per_vial").as_real(),
            .reorder_lead_days = row.value_or_null("reorder_lead_days").as_real()};
}

// NULL costs become 0, which the pricing methods read as not stated. kit_size and min_kits stay
// optional, and their defaults are applied in vials_per_kit and minimum_kits.
Offering Offering::from_row(const db::Row& row) {
    return {.id = row.value_or_null("id").as_integer(),
            .supplier_id = row.value_or_null("supplier_id").as_integer(),
            .product_id = row.value_or_null("product_id").as_integer(),
            .channel = row.value_or_null("channel").as_text().value_or(QString()),
            .cost_per_vial = row.value_or_null("cost_per_vial").as_real().value_or(0.0),
            .cost_full_kit = row.value_or_null("cost_full_kit").as_real().value_or(0.0),
            .cost_half_kit = row.value_or_null("cost_half_kit").as_real().value_or(0.0),
            .kit_size = row.value_or_null("kit_size").as_real(),
            .min_kits = row.value_or_null("min_kits").as_real(),
            .preferred = flag(row.value_or_null("preferred")),
            .active = flag(row.value_or_null("active"))};
}

double Offering::vials_per_kit() const { return orders::vials_per_kit(kit_size); }

// At least one kit: none, 0, 0.5 or a negative value gives 1, while 2.5 stays 2.5.
double Offering::minimum_kits() const {
    const double stated = min_kits.value_or(0.0);
    return stated > 1.0 ? stated : 1.0;
}

bool Offering::priced() const { return cost_per_vial != 0.0 || cost_full_kit != 0.0 || cost_half_kit != 0.0; }

// The vial price comes first, then the full kit, then the half kit, which covers half the vials:
// at 10 vials per kit a half kit for 30 gives 30 / 5 = 6.
double Offering::base_cost_per_vial() const {
    if (cost_per_vial != 0.0) return cost_per_vial;
    if (cost_full_kit != 0.0) return cost_full_kit / vials_per_kit();
    if (cost_half_kit != 0.0) return cost_half_kit / (vials_per_kit() / 2.0);
    return 0.0;
}

// Here the kit price comes first, the reverse of base_cost_per_vial. With a vial price of 12, a
// kit price of 100 and 10 vials per kit, this gives 100 while the vial cost is 12. The half-kit
// price is not consulted, so an offering with nothing else has no base per kit and no landed cost.
std::optional<double> Offering::base_cost_per_kit() const {
    const double base = cost_full_kit != 0.0 ? cost_full_kit : cost_per_vial * vials_per_kit();
    if (base == 0.0) return std::nullopt;
    return base;
}

// Sets passed_ even for no days, so that a lead known to be none stays distinct from one not
// given, for which lead_chain asks its source.
LearnedLead LearnedLead::passed(std::optional<double> days) {
    LearnedLead out;
    out.passed_ = true;
    out.days_ = days;
    return out;
}

// ---------------------------------------------------------------- questions of the database

std::optional<db::Row> get_supplier(db::Connection& conn, std::int64_t supplier_id) {
    return conn.query_one("SELECT * FROM supplier WHERE id = ?", {supplier_id});
}

std::optional<Offering> _offering(db::Connection& conn, std::int64_t supplier_id, std::int64_t product_id,
                                  const std::optional<QString>& channel) {
    return choose(read_offerings(conn,
                                 SELECT_OFFERINGS + "WHERE supplier_id = ? AND product_id = ? ORDER BY id",
                                 {supplier_id, product_id}),
                  channel);
}

double tier_cost_per_kit(db::Connection& conn, std::int64_t offering_id, double kits, double base_price_per_kit) {
    return pick_tier(read_tiers(conn, offering_id), kits, base_price_per_kit);
}

std::optional<Offering> resolved_offering(db::Connection& conn, const Product& product, const Choice& choice) {
    if (!product.id) return std::nullopt;
    return resolve(read_offerings(conn,
                                  SELECT_OFFERINGS + "WHERE product_id = ? ORDER BY id",
                                  {*product.id}),
                   choice);
}

// An offering that resolves is priced, so the product's own cost is used when none does; the
// result is 0 when that is missing too.
double resolved_cost(db::Connection& conn, const Product& product, const Choice& choice) {
    if (const auto o = resolved_offering(conn, product, choice)) return o->base_cost_per_vial();
    return product.cost_per_vial.value_or(0.0);
}

std::optional<double> planning_landed_per_vial(db::Connection& conn, const Product& product, const Choice& choice) {
    const auto o = resolved_offering(conn, product, choice);
    if (!o) return std::nullopt;
    return _landed_per_vial(conn, *o);
}

std::optional<double> _landed_per_vial(db::Connection& conn, const Offering& offering) {
    if (!offering.base_cost_per_kit()) return std::nullopt;
    const std::vector<Tier> tiers = offering.id ? read_tiers(conn, *offering.id) : std::vector<Tier>();
    const double ship = offering.supplier_id ? ship_cost_of(get_supplier(conn, *offering.supplier_id)) : 0.0;
    return landed(offering, tiers, ship);
}

double resolved_lead(db::Connection& conn, const Product& product, const Choice& choice, const LearnedLead& learned) {
    // The callbacks capture by reference and run inside lead_chain, before this function returns;
    // a source the chain does not reach costs no query.
    LeadSources sources{
        .observed =
            [&] {
                return orders::average_lead_days(conn, {.channel = choice.channel, .supplier_id = choice.supplier_id});
            },
        .supplier_default =
            [&]() -> std::optional<double> {
                const auto supplier = get_supplier(conn, *choice.supplier_id);
                if (!supplier) return std::nullopt;
                return supplier->value_or_null("default_lead_days").as_real();
            },
        .learned = [&] { return orders::effective_lead_days(conn); },
        .setting = [&] { return setting_lead(conn); },
    };
    return lead_chain(product, choice, learned, sources);
}

// ---------------------------------------------------------------- the same questions, loaded once

Sourcing Sourcing::load(db::Connection& conn, const LearnedLead& learned) {
    Sourcing s;
    for (const db::Row& row : conn.query("SELECT id, ship_cost, default_lead_days FROM supplier"))
        s.suppliers_[row.integer("id")] = {.ship_cost = row.opt_real("ship_cost").value_or(0.0),
                                           .default_lead_days = row.opt_real("default_lead_days")};
    // Id order across the table is kept within each product's list, which choose and resolve need
    // for ties. Offerings without a product are left out.
    for (Offering& o : read_offerings(conn, SELECT_OFFERINGS + "ORDER BY id", {}))
        if (o.product_id) s.offerings_[*o.product_id].push_back(std::move(o));
    db::Statement tiers(conn, "SELECT offering_id, id, min_kits, cost_per_kit FROM supplier_price_tier ORDER BY id");
    while (tiers.step()) s.tiers_[tiers.integer(0)].push_back({tiers.integer(1), tiers.real(2), tiers.real(3)});
    s.observed_ = orders::supplier_lead_stats(conn);
    s.learned_ = learned.is_passed() ? learned.days() : orders::effective_lead_days(conn);
    s.setting_lead_ = setting_lead(conn);
    return s;
}

std::optional<Offering> Sourcing::_offering(std::int64_t supplier_id, std::int64_t product_id,
                                            const std::optional<QString>& channel) const {
    const auto it = offerings_.find(product_id);
    if (it == offerings_.end()) return std::nullopt;
    return choose(of_supplier(it->second, supplier_id), channel);
}

double Sourcing::tier_cost_per_kit(std::int64_t offering_id, double kits, double base_price_per_kit) const {
    const auto it = tiers_.find(offering_id);
    return it == tiers_.end() ? base_price_per_kit : pick_tier(it->second, kits, base_price_per_kit);
}

std::optional<Offering> Sourcing::resolved_offering(const Product& product, const Choice& choice) const {
    if (!product.id) return std::nullopt;
    const auto it = offerings_.find(*product.id);
    if (it == offerings_.end()) return std::nullopt;
    return resolve(it->second, choice);
}

double Sourcing::resolved_cost(const Product& product, const Choice& choice) const {
    if (const auto o = resolved_offering(product, choice)) return o->base_cost_per_vial();
    return product.cost_per_vial.value_or(0.0);
}

std::optional<double> Sourcing::planning_landed_per_vial(const Product& product, const Choice& choice) const {
    const auto o = resolved_offering(product, choice);
    if (!o) return std::nullopt;
    return _landed_per_vial(*o);
}

std::optional<double> Sourcing::_landed_per_vial(const Offering& offering) const {
    // A named empty list makes both arms of the conditional below lvalues of one type, so a found
    // tier list is passed by reference instead of being copied.
    static const std::vector<Tier> none;
    const auto t = offering.id ? tiers_.find(*offering.id) : tiers_.end();
    const auto s = offering.supplier_id ? suppliers_.find(*offering.supplier_id) : suppliers_.end();
    return landed(offering, t == tiers_.end() ? none : t->second, s == suppliers_.end() ? 0.0 : s->second.ship_cost);
}

// A lead passed here overrides the one stored by load; without it learned_ is used, which may
// itself be none.
double Sourcing::resolved_lead(const Product& product, const Choice& choice, const LearnedLead& learned) const {
    LeadSources sources{
        .observed = [&] { return observed_average(observed_, *choice.supplier_id, choice.channel); },
        .supplier_default =
            [&]() -> std::optional<double> {
                const auto s = suppliers_.find(*choice.supplier_id);
                if (s == suppliers_.end()) return std::nullopt;
                return s->second.default_lead_days;
            },
        .learned = [&] { return learned_; },
        .setting = [&] { return setting_lead_; },
    };
    return lead_chain(product, choice, learned, sources);
}

}  // namespace cw::suppliers
