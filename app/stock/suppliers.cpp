#include "app/stock/suppliers.h"

#include "app/core/numbers.h"
#include "app/core/settings.h"
#include "app/core/text.h"
#include "app/stock/coa.h"
#include "app/stock/optimizer.h"
#include "app/stock/product_records.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>

namespace cw::suppliers {

namespace {

bool flag(const db::Value& v) {
    const auto n = v.as_real();
    return n && *n != 0.0;
}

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

std::vector<Tier> read_tiers(db::Connection& conn, std::int64_t offering_id) {
    std::vector<Tier> out;
    db::Statement rows(conn,
                       "SELECT id, min_kits, cost_per_kit FROM supplier_price_tier WHERE offering_id = ? ORDER BY id",
                       {offering_id});
    while (rows.step()) out.push_back({rows.integer(0), rows.real(1), rows.real(2)});
    return out;
}

double ship_cost_of(const std::optional<db::Row>& supplier) {
    if (!supplier) return 0.0;
    return supplier->value_or_null("ship_cost").as_real().value_or(0.0);
}

// ---------------------------------------------------------------- the rules, over rows in hand

// One supplier's offerings of one product, in table order.
std::optional<Offering> choose(const std::vector<Offering>& mine, const std::optional<QString>& channel) {
    if (mine.empty()) return std::nullopt;
    if (channel && !channel->isEmpty()) {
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
    const Tier* best = nullptr;
    for (const Tier& t : tiers) {
        if (!(t.min_kits <= kits)) continue;
        if (!best || t.min_kits > best->min_kits) best = &t;
    }
    return best ? best->cost_per_kit : base;
}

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

double lead_chain(const Product& product, const Choice& choice, const LearnedLead& learned,
                  const LeadSources& sources) {
    if (choice.supplier_id) {
        if (auto v = sources.observed(); nonzero(v)) return *v;
        if (auto v = sources.supplier_default(); nonzero(v)) return *v;
    }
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

double Offering::minimum_kits() const {
    const double stated = min_kits.value_or(0.0);
    return stated > 1.0 ? stated : 1.0;
}

bool Offering::priced() const { return cost_per_vial != 0.0 || cost_full_kit != 0.0 || cost_half_kit != 0.0; }

double Offering::base_cost_per_vial() const {
    if (cost_per_vial != 0.0) return cost_per_vial;
    if (cost_full_kit != 0.0) return cost_full_kit / vials_per_kit();
    if (cost_half_kit != 0.0) return cost_half_kit / (vials_per_kit() / 2.0);
    return 0.0;
}

std::optional<double> Offering::base_cost_per_kit() const {
    const double base = cost_full_kit != 0.0 ? cost_full_kit : cost_per_vial * vials_per_kit();
    if (base == 0.0) return std::nullopt;
    return base;
}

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
    static const std::vector<Tier> none;
    const auto t = offering.id ? tiers_.find(*offering.id) : tiers_.end();
    const auto s = offering.supplier_id ? suppliers_.find(*offering.supplier_id) : suppliers_.end();
    return landed(offering, t == tiers_.end() ? none : t->second, s == suppliers_.end() ? 0.0 : s->second.ship_cost);
}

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


// ================================================================ the registry

const QStringList CONTACT_PLATFORMS = {"Telegram", "Signal", "WhatsApp", "Session", "Wickr",   "Email",
                                       "Phone",    "WeChat", "Discord",  "Website", "Other"};

std::vector<db::Row> list_suppliers(db::Connection& conn, bool active_only) {
    return conn.query(QStringLiteral("SELECT * FROM supplier ") + (active_only ? "WHERE active = 1 " : "") +
                      "ORDER BY (active = 1) DESC, name, id");
}

std::int64_t upsert_supplier(db::Connection& conn, const SupplierFields& f) {
    db::UnitOfWork unit(conn);
    const db::Params values = {f.name, f.handle, f.default_lead_days, f.ship_cost, f.payment_note, f.active, f.notes};
    std::int64_t id = 0;
    if (f.supplier_id && *f.supplier_id != 0) {
        db::Params params = values;
        params.emplace_back(*f.supplier_id);
        conn.exec("UPDATE supplier SET name = ?, handle = ?, default_lead_days = ?, ship_cost = ?, payment_note = ?, "
                  "active = ?, notes = ? WHERE id = ?",
                  params);
        id = *f.supplier_id;
    } else {
        conn.exec("INSERT INTO supplier(name, handle, default_lead_days, ship_cost, payment_note, active, notes) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?)",
                  values);
        id = conn.last_insert_id();
    }
    unit.commit();
    return id;
}

SupplierInUse::SupplierInUse()
    : std::runtime_error("The supplier was not deleted: lab results still name it. Delete those lab results or "
                         "assign them to another supplier first.") {}

void delete_supplier(db::Connection& conn, std::int64_t supplier_id) {
    const QString offerings = QStringLiteral("(SELECT id FROM supplier_product WHERE supplier_id = ?)");
    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM supplier_price_tier WHERE offering_id IN " + offerings, {supplier_id});
    conn.exec("DELETE FROM supplier_price_change WHERE offering_id IN " + offerings, {supplier_id});
    conn.exec("DELETE FROM supplier_product WHERE supplier_id = ?", {supplier_id});
    conn.exec("DELETE FROM supplier_contact WHERE supplier_id = ?", {supplier_id});
    try {
        conn.exec("DELETE FROM supplier WHERE id = ?", {supplier_id});
    } catch (const db::Error& e) {
        // Only lab results still refer to a supplier once its own rows are gone; the unit
        // puts those rows back as it leaves.
        if (e.is_foreign_key()) throw SupplierInUse();
        throw;
    }
    unit.commit();
}

std::vector<db::Row> contacts_for_supplier(db::Connection& conn, std::int64_t supplier_id) {
    return conn.query("SELECT * FROM supplier_contact WHERE supplier_id = ? ORDER BY is_primary DESC, sort, id",
                      {supplier_id});
}

std::optional<db::Row> primary_contact(db::Connection& conn, std::int64_t supplier_id) {
    const std::vector<db::Row> contacts = contacts_for_supplier(conn, supplier_id);
    for (const db::Row& c : contacts)
        if (flag(c.value("is_primary"))) return c;
    if (contacts.empty()) return std::nullopt;
    return contacts.front();
}

std::optional<QString> contact_label(const std::optional<db::Row>& contact) {
    if (!contact) return std::nullopt;
    const QString platform = contact->value_or_null("platform").as_text().value_or(QString());
    const QString value = contact->value_or_null("value").as_text().value_or(QString());
    if (!platform.isEmpty() && !value.isEmpty()) return platform + QStringLiteral(" \u00B7 ") + value;
    if (!platform.isEmpty()) return platform;
    if (!value.isEmpty()) return value;
    return std::nullopt;
}

void set_contacts(db::Connection& conn, std::int64_t supplier_id, const std::vector<ContactEntry>& contacts) {
    std::vector<ContactEntry> kept;
    for (const ContactEntry& c : contacts) {
        ContactEntry t{c.platform.trimmed(), c.value.trimmed(), c.label.trimmed(), c.is_primary};
        if (!t.platform.isEmpty() || !t.value.isEmpty()) kept.push_back(std::move(t));
    }
    if (!kept.empty() && std::none_of(kept.begin(), kept.end(), [](const ContactEntry& c) { return c.is_primary; }))
        kept.front().is_primary = true;

    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM supplier_contact WHERE supplier_id = ?", {supplier_id});
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const ContactEntry& c = kept[i];
        conn.exec("INSERT INTO supplier_contact(supplier_id, platform, value, label, is_primary, sort) "
                  "VALUES(?, ?, ?, ?, ?, ?)",
                  {supplier_id, text::trimmed_or_none(c.platform), text::trimmed_or_none(c.value),
                   text::trimmed_or_none(c.label), c.is_primary ? 1 : 0, static_cast<std::int64_t>(i)});
    }
    const auto primary = primary_contact(conn, supplier_id);
    conn.exec("UPDATE supplier SET handle = ? WHERE id = ?",
              {primary ? primary->value("value") : db::Value(), supplier_id});
    unit.commit();
}

std::int64_t save_supplier(db::Connection& conn, const SupplierFields& fields,
                           const std::vector<ContactEntry>& contacts) {
    db::UnitOfWork unit(conn);
    const std::int64_t id = upsert_supplier(conn, fields);
    set_contacts(conn, id, contacts);
    unit.commit();
    return id;
}

std::vector<SupplierListing> supplier_listings(db::Connection& conn) {
    std::map<std::int64_t, std::int64_t> counts;
    for (const db::Row& r : conn.query("SELECT supplier_id, COUNT(*) AS n FROM supplier_product GROUP BY supplier_id"))
        if (const auto id = r.opt_integer("supplier_id")) counts[*id] = r.integer("n");
    std::map<std::int64_t, std::vector<db::Row>> contacts;
    for (db::Row& c : conn.query("SELECT * FROM supplier_contact ORDER BY supplier_id, is_primary DESC, sort, id"))
        if (const auto id = c.opt_integer("supplier_id")) contacts[*id].push_back(std::move(c));
    std::vector<SupplierListing> out;
    for (db::Row& s : list_suppliers(conn)) {
        const std::int64_t id = s.integer("id");
        const auto count = counts.find(id);
        auto mine = contacts.find(id);
        out.push_back({.supplier = std::move(s),
                       .offerings = count == counts.end() ? 0 : count->second,
                       .contacts = mine == contacts.end() ? std::vector<db::Row>{} : std::move(mine->second)});
    }
    return out;
}

// ================================================================ offerings

const QStringList CHANNELS = {"China Warehouse", "US Warehouse", "US Warehouse (single vial)", "EU Warehouse"};

namespace {

// A cost that SQLite would store as NULL or as no price at all is refused before any write.
void refuse_unstorable(double value, const char* what) {
    if (!std::isfinite(value))
        throw std::invalid_argument(std::string("The offering was not saved: its ") + what + " is not a number.");
}

}  // namespace

std::vector<db::Row> offerings_for_supplier(db::Connection& conn, std::int64_t supplier_id) {
    return conn.query("SELECT sp.*, p.code AS product_code, p.name AS product_name FROM supplier_product sp "
                      "LEFT JOIN product p ON p.id = sp.product_id WHERE sp.supplier_id = ? "
                      "ORDER BY p.name, sp.channel, sp.id",
                      {supplier_id});
}

std::optional<db::Row> get_offering(db::Connection& conn, std::int64_t offering_id) {
    return conn.query_one("SELECT * FROM supplier_product WHERE id = ?", {offering_id});
}

SupplierOfferings supplier_offerings(db::Connection& conn, std::int64_t supplier_id) {
    SupplierOfferings out;
    if (const auto s = get_supplier(conn, supplier_id)) out.supplier_name = s->text_or_empty("name");
    std::map<std::int64_t, std::vector<double>> minima;
    for (const db::Row& t : conn.query("SELECT t.offering_id, t.min_kits FROM supplier_price_tier t "
                                       "JOIN supplier_product sp ON sp.id = t.offering_id WHERE sp.supplier_id = ? "
                                       "ORDER BY t.offering_id, t.min_kits, t.id",
                                       {supplier_id}))
        minima[t.integer("offering_id")].push_back(t.opt_real("min_kits").value_or(0.0));
    std::map<std::int64_t, std::int64_t> changes;
    for (const db::Row& c : conn.query("SELECT c.offering_id, COUNT(*) AS n FROM supplier_price_change c "
                                       "JOIN supplier_product sp ON sp.id = c.offering_id WHERE sp.supplier_id = ? "
                                       "GROUP BY c.offering_id",
                                       {supplier_id}))
        changes[c.integer("offering_id")] = c.integer("n");
    std::map<QString, std::optional<orders::LeadRange>> leads;
    for (db::Row& o : offerings_for_supplier(conn, supplier_id)) {
        const std::int64_t id = o.integer("id");
        const QString channel = o.text_or_empty("channel");
        if (!leads.count(channel))
            leads[channel] = orders::supplier_lead_range(conn, supplier_id,
                                                         channel.isEmpty() ? std::nullopt : std::optional(channel));
        const auto bulk = minima.find(id);
        const auto change = changes.find(id);
        out.offerings.push_back({.offering = std::move(o),
                                 .tier_minima = bulk == minima.end() ? std::vector<double>{} : bulk->second,
                                 .price_changes = change == changes.end() ? 0 : change->second,
                                 .lead = leads[channel]});
    }
    return out;
}

std::vector<db::Row> offerings_for_product(db::Connection& conn, std::int64_t product_id, bool active_only) {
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
    if (product_id) {
        sql += QStringLiteral("AND product_id = ? ");
        params.emplace_back(*product_id);
    }
    QStringList out;
    for (const db::Row& row : conn.query(sql + "ORDER BY channel", params)) out << row.text("channel");
    return out;
}

void log_price_change(db::Connection& conn, const std::optional<std::int64_t>& offering_id,
                      const std::optional<double>& new_cost) {
    if (!offering_id || *offering_id == 0 || !new_cost) return;
    const auto stored = conn.scalar("SELECT cost_full_kit FROM supplier_product WHERE id = ?", {*offering_id});
    if (!stored) return;
    const auto prev = stored->as_real();
    if (!prev) return;
    if (std::abs(*prev - *new_cost) > 0.000001)
        conn.exec("INSERT INTO supplier_price_change(offering_id, prev_cost, new_cost) VALUES(?, ?, ?)",
                  {*offering_id, *prev, *new_cost});
}

std::int64_t upsert_offering(db::Connection& conn, const OfferingFields& f) {
    refuse_unstorable(f.cost_per_vial, "cost per vial");
    refuse_unstorable(f.cost_half_kit, "half-kit cost");
    refuse_unstorable(f.cost_full_kit, "kit cost");
    refuse_unstorable(f.min_kits, "minimum order");
    const db::Params values = {f.supplier_id, f.product_id, f.their_code, f.cost_per_vial, f.cost_half_kit,
                               f.cost_full_kit, f.kit_size, f.min_kits, f.purity, f.lead_days,
                               f.preferred, f.channel, f.active, f.notes};
    db::UnitOfWork unit(conn);
    std::int64_t id = 0;
    if (f.offering_id && *f.offering_id != 0) {
        id = *f.offering_id;
        log_price_change(conn, id, f.cost_full_kit);
        db::Params params = values;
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
    conn.exec("DELETE FROM supplier_price_tier WHERE offering_id = ?", {offering_id});
    conn.exec("DELETE FROM supplier_price_change WHERE offering_id = ?", {offering_id});
    conn.exec("DELETE FROM supplier_product WHERE id = ?", {offering_id});
    unit.commit();
}

std::vector<Tier> offering_tiers(db::Connection& conn, std::int64_t offering_id) {
    std::vector<Tier> out;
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
        std::optional<double> min, cost;
        try {
            min = numbers::checked(tiers[i].min_kits, row + QStringLiteral("minimum number of kits"));
            cost = numbers::checked(tiers[i].cost_per_kit, row + QStringLiteral("cost per kit"));
        } catch (const std::invalid_argument& e) {
            throw TierRowError(i, e.what());
        }
        if (min && cost && *cost != 0.0 && *min > 1.0) kept.emplace_back(*min, *cost);
    }
    return kept;
}

}  // namespace

void set_offering_tiers(db::Connection& conn, std::int64_t offering_id, const std::vector<TierEntry>& tiers) {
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
    db::UnitOfWork unit(conn);
    const std::int64_t id = upsert_offering(conn, fields);
    set_offering_tiers(conn, id, tiers);
    unit.commit();
    return id;
}

std::vector<PriceChange> offering_price_changes(db::Connection& conn, std::int64_t offering_id) {
    std::vector<PriceChange> out;
    for (const db::Row& row : conn.query("SELECT prev_cost, new_cost, changed_at FROM supplier_price_change "
                                         "WHERE offering_id = ? ORDER BY changed_at, id",
                                         {offering_id}))
        out.push_back({row.opt_real("prev_cost"), row.opt_real("new_cost"), row.text_or_empty("changed_at")});
    return out;
}

std::optional<ChannelStability> channel_price_stability(db::Connection& conn, std::int64_t supplier_id,
                                                        const std::optional<QString>& channel) {
    QString where = QStringLiteral("supplier_id = ?");
    db::Params params = {supplier_id};
    if (channel && !channel->isEmpty()) {
        where += QStringLiteral(" AND COALESCE(channel, '') = ?");
        params.emplace_back(*channel);
    }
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
        if (prev != 0.0) {
            sum += std::abs(row.opt_real("new_cost").value_or(0.0) - prev) / prev;
            ++sized;
        }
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
    for (const Tier& t : offering_tiers(conn, *offering->id))
        if (t.min_kits < 9.0e18 && std::floor(t.min_kits) == t.min_kits)
            plan.thresholds.push_back(static_cast<std::int64_t>(t.min_kits));
    plan.ship = ship_cost_of(get_supplier(conn, supplier_id));
    db::Connection* db = &conn;
    const std::int64_t id = *offering->id;
    const double price = *base;
    plan.price_fn = [db, id, price](const QString&, const QString&, double kits) -> std::optional<double> {
        return tier_cost_per_kit(*db, id, kits, price);
    };
    return plan;
}


// ================================================================ the Products page

namespace {

const char KEPT_OVERVIEW = 0;  // its address names the connection's slot for the overview

ProductsOverview read_products_overview(db::Connection& conn) {
    std::map<std::int64_t, std::vector<ProductOffer>> offers;
    for (const db::Row& o : conn.query(
             "SELECT sp.product_id, sp.supplier_id, s.name AS supplier_name, sp.channel, sp.cost_per_vial "
             "FROM supplier_product sp JOIN supplier s ON s.id = sp.supplier_id "
             "WHERE sp.active = 1 AND s.active = 1 AND sp.cost_per_vial > 0 "
             "ORDER BY s.name, s.id, sp.id")) {
        const auto product = o.opt_integer("product_id");
        if (!product) continue;
        offers[*product].push_back({.supplier_id = o.integer("supplier_id"),
                                    .supplier = o.text_or_empty("supplier_name"),
                                    .channel = o.text_or_empty("channel"),
                                    .cost_per_vial = o.real("cost_per_vial")});
    }
    std::map<std::int64_t, double> default_leads;
    for (const db::Row& s : conn.query("SELECT id, default_lead_days FROM supplier"))
        if (const auto days = s.opt_real("default_lead_days"); days && *days != 0.0)
            default_leads.emplace(s.integer("id"), *days);
    ProductsOverview out{.products = {}, .sourcing = Sourcing::load(conn, LearnedLead::passed(std::nullopt))};
    const orders::SupplierLeadStats& stats = out.sourcing.lead_stats();

    const auto lead_of = [&](const ProductOffer& o) -> std::optional<OfferLead> {
        if (const auto s = stats.find(o.supplier_id); s != stats.end()) {
            if (const auto c = s->second.channels.find(o.channel); c != s->second.channels.end())
                return OfferLead{.avg = c->second.avg, .min = c->second.min, .max = c->second.max, .observed = true};
        }
        if (const auto d = default_leads.find(o.supplier_id); d != default_leads.end())
            return OfferLead{.avg = d->second,
                             .min = static_cast<long long>(d->second),
                             .max = static_cast<long long>(d->second),
                             .observed = false};
        return std::nullopt;
    };

    for (db::Row& p : products::all_products(conn)) {
        ProductSourcing row{.product = std::move(p)};
        const auto found = offers.find(row.product.integer("id"));
        if (found != offers.end()) {
            std::set<std::int64_t> suppliers_seen;
            for (const ProductOffer& o : found->second) {
                suppliers_seen.insert(o.supplier_id);
                if (!row.cheapest || o.cost_per_vial < row.cheapest->cost_per_vial) row.cheapest = o;
                if (const auto lead = lead_of(o); lead && (!row.fastest_lead || lead->avg < row.fastest_lead->avg)) {
                    row.fastest = o;
                    row.fastest_lead = lead;
                }
            }
            row.other_suppliers = suppliers_seen.size() - 1;
        }
        out.products.push_back(std::move(row));
    }
    return out;
}

}  // namespace

ProductsOverview products_overview(db::Connection& conn) {
    return db::keep_derived(conn, &KEPT_OVERVIEW, std::monostate{}, [&] { return read_products_overview(conn); });
}

// ================================================================ comparison

std::optional<double> _purity_num(const QString& purity) {
    QString digits;
    bool point = false;
    for (const QChar ch : purity) {
        const bool digit = ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        if (digit) {
            digits += ch;
        } else if (ch == QLatin1Char('.') && !point && !digits.isEmpty()) {
            digits += ch;
            point = true;
        } else if (!digits.isEmpty()) {
            break;
        }
    }
    if (digits.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = digits.toDouble(&ok);
    if (!ok) return std::nullopt;
    return v;
}

namespace {

// Flags every comparison whose figure equals the best one; `better` orders two figures.
template <typename Get, typename Better>
void flag_best(std::vector<OfferingComparison>& list, Get get, Better better, bool OfferingComparison::*mark) {
    std::optional<double> best;
    for (const OfferingComparison& c : list)
        if (const auto v = get(c); v && (!best || better(*v, *best))) best = v;
    if (!best) return;
    for (OfferingComparison& c : list)
        if (const auto v = get(c); v && *v == *best) c.*mark = true;
}

}  // namespace

std::vector<OfferingComparison> compare_offerings(db::Connection& conn, std::int64_t product_id) {
    std::vector<OfferingComparison> out;
    for (db::Row& row : offerings_for_product(conn, product_id, true)) {
        OfferingComparison c{.row = row};
        const auto supplier = row.value_or_null("supplier_id").as_integer();
        if (supplier) {
            if (const auto coa = coa::latest_coa(conn, product_id, *supplier)) {
                c.has_coa = true;
                c.coa_purity = coa->purity;
                c.coa_batch = coa->batch_lot;
            }
        }
        const auto own = row.value_or_null("purity").as_text();
        c.purity = own && !own->isEmpty() ? own : c.coa_purity;
        if (c.purity) c.purity_num = _purity_num(*c.purity);
        c.landed_per_vial = _landed_per_vial(conn, Offering::from_row(row));
        if (supplier) {
            const auto channel = row.value_or_null("channel").as_text();
            c.lead_range = orders::supplier_lead_range(conn, *supplier, channel);
            if (c.lead_range) c.lead_avg = c.lead_range->avg;
        }
        out.push_back(std::move(c));
    }
    const auto less = [](double a, double b) { return a < b; };
    const auto more = [](double a, double b) { return a > b; };
    const auto nonzero_of = [](const std::optional<double>& v) { return v && *v != 0.0 ? v : std::nullopt; };
    flag_best(out, [&](const OfferingComparison& c) { return nonzero_of(c.landed_per_vial); }, less,
              &OfferingComparison::best_price);
    flag_best(out, [&](const OfferingComparison& c) { return nonzero_of(c.purity_num); }, more,
              &OfferingComparison::best_purity);
    flag_best(out, [](const OfferingComparison& c) { return c.lead_avg; }, less, &OfferingComparison::fastest);
    return out;
}

bool OfferingComparison::preferred() const { return flag(row.value_or_null("preferred")); }

std::optional<OfferingComparison> recommend_supplier(db::Connection& conn, std::int64_t product_id) {
    const std::vector<OfferingComparison> list = compare_offerings(conn, product_id);
    for (const OfferingComparison& c : list)
        if (c.preferred()) return c;
    for (const OfferingComparison& c : list)
        if (c.best_price) return c;
    if (list.empty()) return std::nullopt;
    return list.front();
}

std::optional<double> offering_kit_price(db::Connection& conn, const std::optional<std::int64_t>& supplier_id,
                                         const std::optional<std::int64_t>& product_id,
                                         const std::optional<QString>& channel) {
    if (!supplier_id || !product_id) return std::nullopt;
    const auto offering = _offering(conn, *supplier_id, *product_id, channel);
    if (!offering) return std::nullopt;
    if (offering->cost_full_kit != 0.0) return offering->cost_full_kit;
    if (offering->cost_per_vial != 0.0) return offering->cost_per_vial * offering->vials_per_kit();
    return std::nullopt;
}

}  // namespace cw::suppliers
