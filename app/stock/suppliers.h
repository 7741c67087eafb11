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
#include "app/stock/catalog.h"
#include "app/stock/orders.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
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


// ================================================================ the registry
//
// Suppliers and their contacts. Writes commit when they are the outermost unit of work and
// otherwise join the caller's; a write of several statements lands whole or not at all.

// The platforms the contact editor offers, in the order it offers them; any other text is
// accepted as a platform.
extern const QStringList CONTACT_PLATFORMS;

// Every supplier row, active ones first, then by name in byte order (upper case before
// lower case); with `active_only` only the active ones.
std::vector<db::Row> list_suppliers(db::Connection& conn, bool active_only = false);

// The columns upsert_supplier writes. A missing name is refused by the database; the
// supplier dialog refuses an empty one before it calls.
struct SupplierFields {
    std::optional<std::int64_t> supplier_id{};  // none or 0 inserts
    std::optional<QString> name{};
    std::optional<QString> handle{};
    std::optional<std::int64_t> default_lead_days{};
    std::optional<double> ship_cost{};
    std::optional<QString> payment_note{};
    std::int64_t active = 1;
    std::optional<QString> notes{};
};

// Overwrites all seven columns of an existing supplier (so passing no handle clears it until
// set_contacts mirrors the primary contact again), else inserts one. Returns the id; an
// update of an id that does not exist changes nothing.
std::int64_t upsert_supplier(db::Connection& conn, const SupplierFields& fields);

// What delete_supplier throws when lab results still name the supplier; the database is then
// exactly as it was.
class SupplierInUse : public std::runtime_error {
public:
    SupplierInUse();
};

// Removes the supplier with its offerings, their tiers and price history, and its contacts.
// Purchase orders and lot provenance keep the supplier's id. Throws SupplierInUse, leaving
// everything as it was, when a lab result names the supplier.
void delete_supplier(db::Connection& conn, std::int64_t supplier_id);

// The supplier's contacts, primary ones first, then by position, then id.
std::vector<db::Row> contacts_for_supplier(db::Connection& conn, std::int64_t supplier_id);
// The first primary contact of that list, else its first contact, else none.
std::optional<db::Row> primary_contact(db::Connection& conn, std::int64_t supplier_id);
// "platform · value" when both are non-empty, else whichever is; none for a contact with
// neither, or for no contact.
std::optional<QString> contact_label(const std::optional<db::Row>& contact);

// One entry of a supplier's contact list as the editor hands it over.
struct ContactEntry {
    QString platform{};
    QString value{};
    QString label{};
    bool is_primary = false;
};

// Replaces the supplier's contacts as a whole. Entries are trimmed; one with neither a
// platform nor a value is dropped. When none kept is primary the first becomes primary.
// Blank texts are stored as NULL, and `handle` mirrors the value of primary_contact.
void set_contacts(db::Connection& conn, std::int64_t supplier_id, const std::vector<ContactEntry>& contacts);

// The supplier editor's save: upsert_supplier, then set_contacts on the id it returns, as one
// unit of work (a failure of either leaves no supplier and no contacts behind). Returns the id.
std::int64_t save_supplier(db::Connection& conn, const SupplierFields& fields,
                           const std::vector<ContactEntry>& contacts);

// A supplier as the Suppliers page lists it.
struct SupplierListing {
    db::Row supplier;                 // the supplier row
    std::int64_t offerings = 0;       // its offerings, active or not
    std::vector<db::Row> contacts{};  // in contacts_for_supplier order
};

// Every supplier in list_suppliers order; each table is read once.
std::vector<SupplierListing> supplier_listings(db::Connection& conn);

// ================================================================ offerings

// The channels the offering editor and the price-list import offer, in that order; any other
// text is accepted as a channel.
extern const QStringList CHANNELS;

// Every offering of the supplier, active or not, with product_code and product_name added,
// by product name, then channel.
std::vector<db::Row> offerings_for_supplier(db::Connection& conn, std::int64_t supplier_id);

// The product's offerings with supplier_name and supplier_handle added; with `active_only`
// only active offerings of active suppliers. Cheapest cost_per_vial first, equal costs by id,
// so "the first" of them is always the same offering.
std::vector<db::Row> offerings_for_product(db::Connection& conn, std::int64_t product_id, bool active_only = true);

// The sorted distinct non-empty channels of the supplier's active offerings, of one product
// when given.
QStringList supplier_channels(db::Connection& conn, std::int64_t supplier_id,
                              const std::optional<std::int64_t>& product_id = std::nullopt);

// Appends one price-change row when `new_cost` differs (by more than 0.000001) from the
// offering's stored cost_full_kit. Nothing without an offering id, a new cost, the offering
// or a stored cost. Called just before the offering is updated, inside the caller's unit: it
// lands or goes with the caller's work.
void log_price_change(db::Connection& conn, const std::optional<std::int64_t>& offering_id,
                      const std::optional<double>& new_cost);

// The columns upsert_offering writes (all of them, on update). Costs must be finite numbers.
struct OfferingFields {
    std::optional<std::int64_t> offering_id{};  // none or 0 inserts
    std::int64_t supplier_id = 0;
    std::int64_t product_id = 0;
    std::optional<QString> their_code{};
    double cost_per_vial = 0;
    double cost_half_kit = 0;
    double cost_full_kit = 0;
    std::int64_t kit_size = 10;
    double min_kits = 0;
    std::optional<QString> purity{};
    std::optional<std::int64_t> lead_days{};
    std::int64_t preferred = 0;
    std::optional<QString> channel{};
    std::int64_t active = 1;
    std::optional<QString> notes{};
};

// Updates an existing offering, logging a change of its base kit price in the same unit, or
// inserts a new one. Returns the offering id.
std::int64_t upsert_offering(db::Connection& conn, const OfferingFields& fields);

// The supplier_product row; none when no offering has that id.
std::optional<db::Row> get_offering(db::Connection& conn, std::int64_t offering_id);

// One offering as the Suppliers page lists it under its supplier.
struct OfferingListing {
    db::Row offering;                    // as offerings_for_supplier gives it
    std::vector<double> tier_minima{};   // its bulk breaks' minimums, ascending (then by id)
    std::int64_t price_changes = 0;      // logged changes of its base kit price
    std::optional<orders::LeadRange> lead{};  // the supplier's observed leads on its channel
                                              // (over every channel for one without)
};

struct SupplierOfferings {
    QString supplier_name{};  // empty when the supplier is gone or has none
    std::vector<OfferingListing> offerings{};  // in offerings_for_supplier order
};

// The supplier's offerings with what the page shows beside each; a fixed number of
// statements whatever the number of offerings (one lead read per distinct channel).
SupplierOfferings supplier_offerings(db::Connection& conn, std::int64_t supplier_id);

// Deletes the offering's tiers, its price history and the offering.
void delete_offering(db::Connection& conn, std::int64_t offering_id);

// The offering's bulk breaks, ascending by min_kits (then id).
std::vector<Tier> offering_tiers(db::Connection& conn, std::int64_t offering_id);

// A bulk break as an editor hands it over; an absent value is not a break.
struct TierEntry {
    std::optional<double> min_kits{};
    std::optional<double> cost_per_kit{};
};

// What set_offering_tiers throws for an entry that cannot be stored: the operator's sentence
// names the entry as "Row <n>" (counting from 1, in the order given), and `row()` is its index.
class TierRowError : public std::invalid_argument {
public:
    TierRowError(std::size_t row, const std::string& sentence);
    std::size_t row() const { return row_; }

private:
    std::size_t row_ = 0;
};

// Replaces the offering's breaks with those given whose minimum is above 1 kit and whose
// cost is non-zero, in the order given (equal minimums are kept apart). A value given that is
// not a number or is negative throws TierRowError before anything is written.
void set_offering_tiers(db::Connection& conn, std::int64_t offering_id, const std::vector<TierEntry>& tiers);

// The offering editor's save: upsert_offering, then set_offering_tiers on the id it returns, as
// one unit of work; every figure is checked before the first write. Returns the id.
std::int64_t save_offering(db::Connection& conn, const OfferingFields& fields, const std::vector<TierEntry>& tiers);

// One logged change of an offering's base kit price.
struct PriceChange {
    std::optional<double> prev_cost{};
    std::optional<double> new_cost{};
    QString changed_at{};
};

// The offering's logged changes, oldest first.
std::vector<PriceChange> offering_price_changes(db::Connection& conn, std::int64_t offering_id);

// How steady one supplier's prices have been on one channel.
struct ChannelStability {
    int offerings = 0;          // offerings counted
    int changes = 0;            // logged changes, those from a price of 0 included
    double avg_change_pct = 0;  // mean relative size as a fraction (0.05 = 5 %), changes from 0 left out
    std::optional<QString> last_changed{};
};

// The stability of the supplier's offerings, active or not, on the channel; a channel that is
// none or empty counts every channel. None when no offering is counted.
std::optional<ChannelStability> channel_price_stability(db::Connection& conn, std::int64_t supplier_id,
                                                        const std::optional<QString>& channel = std::nullopt);

// An offering's price plan prices kits in the one shape the optimizer takes.
using catalog::PriceFn;

// One offering as the kit-order optimizer shops it.
struct OfferingPricePlan {
    // Ignores channel and code; the cost per kit at that many kits (never none). It holds
    // `conn` and reads the offering's breaks at each call: call it on the thread that owns
    // `conn` (the interface thread) and never after `conn` is closed.
    PriceFn price_fn{};
    std::vector<std::int64_t> thresholds{};  // the whole-number break minimums, ascending
    double ship = 0;                         // the supplier's ship_cost, 0 when none
    double kit_size = 10;                    // 10 when empty or 0
    double base = 0;                         // the base price of one kit
};

// The plan of the supplier's offering of the product, chosen as _offering does; none when the
// supplier does not carry the product or the offering has no kit price.
std::optional<OfferingPricePlan> offering_price_plan(db::Connection& conn, std::int64_t supplier_id,
                                                     std::int64_t product_id,
                                                     const std::optional<QString>& channel = std::nullopt);

// ================================================================ the Products page

// A priced active offering of an active supplier, as the Products page names it.
struct ProductOffer {
    std::int64_t supplier_id = 0;
    QString supplier{};  // the supplier's name
    QString channel{};   // empty for NULL
    double cost_per_vial = 0;
};

// A lead of an offering: the supplier's observed leads on its channel, else its stated
// default (min = max = the default, truncated).
struct OfferLead {
    double avg = 0;
    long long min = 0;
    long long max = 0;
    bool observed = false;
};

// One product with its cheapest and its quickest offering.
struct ProductSourcing {
    db::Row product;  // the whole product row
    // The lowest cost per vial; between equals the first by supplier name, then ids.
    std::optional<ProductOffer> cheapest{};
    std::size_t other_suppliers = 0;  // suppliers offering it besides the cheapest's
    // The lowest lead average among the offerings with a lead; ties as for the cheapest.
    std::optional<ProductOffer> fastest{};
    std::optional<OfferLead> fastest_lead{};
};

struct ProductsOverview {
    std::vector<ProductSourcing> products{};  // every product, by tier, then code
    Sourcing sourcing{};  // loaded without the business's learned lead
};

// What the Products page shows, each table read once and nothing read per product; kept on
// the connection and read again only after a write (db::keep_derived).
ProductsOverview products_overview(db::Connection& conn);

// ================================================================ comparison

// The leading number of a purity text: digits and at most one point after the first digit,
// anything before them skipped ("≥ 99%" 99, "99.2% HPLC" 99.2); none when there is none.
std::optional<double> _purity_num(const QString& purity);

// One active offering laid beside the others for the buying decision.
struct OfferingComparison {
    db::Row row;  // the supplier_product columns with supplier_name and supplier_handle
    std::optional<QString> coa_purity{};  // of the newest active lab result from this supplier
    std::optional<QString> coa_batch{};
    bool has_coa = false;
    std::optional<QString> purity{};  // the offering's own claim, else the lab result's
    std::optional<double> purity_num{};
    std::optional<double> landed_per_vial{};  // at the minimum order, shipping included
    std::optional<orders::LeadRange> lead_range{};  // the supplier's observed leads on the channel
    std::optional<double> lead_avg{};
    // Every offering equal to the best figure is flagged: the lowest non-zero landed cost,
    // the highest non-zero purity, the lowest lead average.
    bool best_price = false;
    bool best_purity = false;
    bool fastest = false;

    bool preferred() const;
};

// Every active offering of an active supplier of the product, in offerings_for_product order,
// annotated. Read-only.
std::vector<OfferingComparison> compare_offerings(db::Connection& conn, std::int64_t product_id);

// The first preferred comparison, else the first cheapest landed, else the first; none without
// an active offering. Read-only.
std::optional<OfferingComparison> recommend_supplier(db::Connection& conn, std::int64_t product_id);

// Dollars per kit of the supplier's offering of the product (chosen as _offering does): its
// kit price, else its vial price × kit size; none when unpriced or not carried.
std::optional<double> offering_kit_price(db::Connection& conn, const std::optional<std::int64_t>& supplier_id,
                                         const std::optional<std::int64_t>& product_id,
                                         const std::optional<QString>& channel = std::nullopt);

}  // namespace cw::suppliers
