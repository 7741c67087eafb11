// A supplier's offerings of products, their bulk tiers and their price history, and what the
// order editors plan from one offering. Writes commit when they are the outermost unit of
// work and otherwise join the caller's.
#pragma once

#include "app/core/db.h"
#include "app/stock/catalog.h"
#include "app/stock/orders.h"
#include "app/stock/suppliers.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cw::suppliers {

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

}  // namespace cw::suppliers
