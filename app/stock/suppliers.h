// Planning cost and lead time. Cost and lead belong to suppliers, the sell price to the
// product: every planning figure (landed cost, margins, price targets, reorder and par
// levels, forecast) takes a product's cost and lead from here and from nowhere else. A
// saved offering changes those figures at once; a database without offerings plans from
// the product's own cost per vial and the lead settings. An offering's own lead_days is
// never read: leads are learned from received orders, then a supplier's stated default,
// then the product and the setting.
//
// Every function reads only. The free functions read what one question needs; a caller
// asking about many products loads a `Sourcing` once (each table read once) and asks it.
#pragma once

#include "app/core/db.h"
#include "app/stock/orders.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace cw::suppliers {

// A product as the resolution reads it. Callers may hold rows selected with only some of
// the columns: a column the row lacks, or one that is not a number, reads as nothing.
struct Product {
    std::optional<std::int64_t> id{};
    std::optional<double> cost_per_vial{};      // the bottom of the cost chain
    std::optional<double> reorder_lead_days{};  // the product's own lead, next to last
    static Product from_row(const db::Row& row);
};

// One supplier_product row (an offering, a supplier's price-list entry). Costs read NULL
// as 0; a NULL channel is the empty text.
struct Offering {
    std::optional<std::int64_t> id{};  // none for an offering not saved yet
    std::optional<std::int64_t> supplier_id{};
    std::optional<std::int64_t> product_id{};
    QString channel{};
    double cost_per_vial = 0;
    double cost_full_kit = 0;  // the base, non-bulk price of one kit
    double cost_half_kit = 0;
    std::optional<double> kit_size{};  // vials per kit; 0 or NULL means 10
    std::optional<double> min_kits{};  // the supplier's minimum order; 0 or NULL means 1
    bool preferred = false;
    bool active = false;  // stored 0/1; NULL is not active

    // Any column the row lacks reads as NULL.
    static Offering from_row(const db::Row& row);

    double vials_per_kit() const;   // kit_size, 10 when 0 or NULL
    double minimum_kits() const;    // the larger of 1 and min_kits
    bool priced() const;            // any of the three costs non-zero
    // Per vial: cost_per_vial when non-zero; an offering priced only per kit counts its
    // full-kit price ÷ kit size, else its half-kit price ÷ half the kit size, so it never
    // looks free; 0 when unpriced.
    double base_cost_per_vial() const;
    // The base price of one kit: cost_full_kit when non-zero, else cost_per_vial × kit
    // size; none when that is 0 (a half-kit price alone gives no kit price).
    std::optional<double> base_cost_per_kit() const;
};

// A bulk break of an offering: from `min_kits` kits, each kit costs `cost_per_kit`.
struct Tier {
    std::int64_t id = 0;
    double min_kits = 0;
    double cost_per_kit = 0;
};

// The supplier and channel a question is narrowed to; none (or an empty channel) narrows
// nothing.
struct Choice {
    std::optional<std::int64_t> supplier_id{};
    std::optional<QString> channel{};
};

// The learned lead of the whole business as a caller hands it to resolved_lead. Its three
// states stay apart:
//   LearnedLead{}                      not passed: resolved_lead computes
//                                      orders::effective_lead_days itself;
//   LearnedLead::passed(std::nullopt)  passed as nothing: the caller found there is none,
//                                      and the chain goes on to the product's lead;
//   LearnedLead::passed(days)          that value (0 is passed over like any lead of 0).
// A caller resolving many products computes effective_lead_days once and passes it.
class LearnedLead {
public:
    LearnedLead() = default;
    static LearnedLead passed(std::optional<double> days);
    bool is_passed() const { return passed_; }
    const std::optional<double>& days() const { return days_; }

private:
    bool passed_ = false;
    std::optional<double> days_{};
};

// The bottom of the lead chain when the setting reorder_lead_days is missing or unreadable.
inline constexpr double DEFAULT_REORDER_LEAD_DAYS = 14.0;

// The supplier row, or none.
std::optional<db::Row> get_supplier(db::Connection& conn, std::int64_t supplier_id);

// The supplier's offering of the product that applies, in table order: with a non-empty
// channel the first offering on exactly that channel, active or not; else (or when the
// supplier does not carry that channel) the first preferred active one; else the active
// priced one with the lowest base cost per vial (the first of equals); else the first
// active one; else the first. None when the supplier does not offer the product.
std::optional<Offering> _offering(db::Connection& conn, std::int64_t supplier_id, std::int64_t product_id,
                                  const std::optional<QString>& channel = std::nullopt);

// The cost_per_kit of the offering's tier with the largest min_kits not above `kits`
// (between equal minimums the tier with the lower id, so no price depends on row order);
// `base_price_per_kit` when no tier applies.
double tier_cost_per_kit(db::Connection& conn, std::int64_t offering_id, double kits, double base_price_per_kit);

// The offering planning prices against: the chosen supplier's (narrowed to the channel)
// when it is priced, even inactive; else the product's lowest-id preferred active offering
// when priced; else the active offering with the lowest base cost per vial above 0. None
// without a product id or without such an offering.
std::optional<Offering> resolved_offering(db::Connection& conn, const Product& product, const Choice& choice = {});

// The resolved offering's base cost per vial; without one, the product's cost_per_vial
// (0 when NULL).
double resolved_cost(db::Connection& conn, const Product& product, const Choice& choice = {});

// The worst-case landed cost per vial of the resolved offering (its minimum order, bulk
// break and supplier shipping included); none without a resolved offering or a kit price.
std::optional<double> planning_landed_per_vial(db::Connection& conn, const Product& product,
                                               const Choice& choice = {});

// The landed cost per vial of the offering's smallest accepted order: max(1, min_kits)
// kits at the bulk break that size reaches (the base price for an offering without an
// id), plus its supplier's ship_cost (0 when NULL or the supplier is gone). The most the
// operator can pay per vial from that supplier, which puts kit sizes, minimums and breaks
// on one scale. None when the offering has no kit price.
std::optional<double> _landed_per_vial(db::Connection& conn, const Offering& offering);

// The planning lead in days, the first that applies: with a supplier chosen, its average
// observed lead (narrowed to the channel) when non-zero, else its default_lead_days when
// non-zero; the business's learned lead when non-zero; the product's reorder_lead_days when
// non-zero; the setting reorder_lead_days (14 when missing or not a number).
double resolved_lead(db::Connection& conn, const Product& product, const Choice& choice = {},
                     const LearnedLead& learned = {});

// Every table the resolution reads, read once: suppliers, offerings, bulk tiers, the
// observed leads per supplier and channel, the business's learned lead and the lead
// setting. Its questions answer exactly as the free functions above would on the database
// at load time, and issue no statement.
class Sourcing {
public:
    // A learned lead passed here stands for the business's wherever a question does not
    // pass its own; left unpassed, it is computed during the load.
    static Sourcing load(db::Connection& conn, const LearnedLead& learned = {});

    std::optional<Offering> _offering(std::int64_t supplier_id, std::int64_t product_id,
                                      const std::optional<QString>& channel = std::nullopt) const;
    double tier_cost_per_kit(std::int64_t offering_id, double kits, double base_price_per_kit) const;
    std::optional<Offering> resolved_offering(const Product& product, const Choice& choice = {}) const;
    double resolved_cost(const Product& product, const Choice& choice = {}) const;
    std::optional<double> planning_landed_per_vial(const Product& product, const Choice& choice = {}) const;
    std::optional<double> _landed_per_vial(const Offering& offering) const;
    double resolved_lead(const Product& product, const Choice& choice = {}, const LearnedLead& learned = {}) const;
    // The observed leads per supplier and channel as loaded (orders::supplier_lead_stats).
    const orders::SupplierLeadStats& lead_stats() const { return observed_; }

private:
    struct SupplierFacts {
        double ship_cost = 0;
        std::optional<double> default_lead_days{};
    };
    std::map<std::int64_t, std::vector<Offering>> offerings_;  // by product, in table order
    std::map<std::int64_t, std::vector<Tier>> tiers_;          // by offering, in id order
    std::map<std::int64_t, SupplierFacts> suppliers_;
    orders::SupplierLeadStats observed_{};
    std::optional<double> learned_{};
    double setting_lead_ = DEFAULT_REORDER_LEAD_DAYS;
};

}  // namespace cw::suppliers
