// The kit-order optimizer: pure arithmetic over order sizes and prices, with no database.
// Prices come from a price function the caller passes (the built-in catalogue, an offering's
// bulk breaks, a group-buy resolver).
#pragma once

#include "app/stock/catalog.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cw::optimizer {

// The landed cost per vial of an order: (kits × price per kit + shipping) ÷ (kits × vials
// per kit), shipping spread over every vial of the order; 0 when the order holds no vials.
double landed_per_vial(double kits, double price_per_kit, double shipping, double vials_per_kit = 10.0);

// One candidate order size.
struct OrderOption {
    std::int64_t kits = 0;
    std::int64_t vials = 0;  // kits × vials per kit, any fraction cut off
    double price_per_kit = 0;
    double shipping = 0;
    double total = 0;  // kits × price per kit + shipping
    double landed_per_vial = 0;
    std::optional<double> coverage_weeks{};  // nothing without a weekly demand
    QString label{};  // "cover", or "tier-<break>" for a size stretched to a price break
};

struct OptionArgs {
    double shipping = 90.0;
    double vials_per_kit = 10.0;
    double weekly_demand_vials = 0.0;  // 0 (or less) when not known: no coverage weeks
    std::vector<std::int64_t> thresholds{20, 50};  // the price breaks, in any order
};

// The smallest whole number of kits that covers the demand (at least 1; a missing demand
// counts as 0), labelled "cover", then every break strictly above it, labelled "tier-<n>",
// in ascending order of kits; a size the price function cannot price, or prices at a figure
// that is not a finite number, is left out. Channel and code are only handed to `price`. A
// vials per kit that is not a number above 0, a demand that is not a finite number, a
// shipping that is not a finite number or is negative and an order too large to count
// exactly are refused with std::invalid_argument.
std::vector<OrderOption> options(std::optional<double> demand_vials, const QString& channel, const QString& code,
                                 const catalog::PriceFn& price, const OptionArgs& args = {});

// The rule that chose a recommendation.
enum class Basis {
    Fits,      // the lowest landed cost among the sizes within the shelf weeks (all, without them)
    NoDemand,  // no size has a coverage, so the shelf weeks could not hold any back
    NoneFits,  // every size outlasts the shelf weeks: the lowest landed cost of all
};
struct Recommendation {
    OrderOption option{};
    Basis basis = Basis::Fits;
};

// The option with the lowest landed cost per vial among those that do not outlast
// `shelf_weeks` (an option without coverage always fits; no shelf weeks means all fit); when
// none fits, the cheapest of all. A tie goes to the earlier option. Nothing for an empty list.
std::optional<Recommendation> choose(const std::vector<OrderOption>& options,
                                     std::optional<double> shelf_weeks = std::nullopt);
// The option `choose` picks.
std::optional<OrderOption> recommend(const std::vector<OrderOption>& options,
                                     std::optional<double> shelf_weeks = std::nullopt);

}  // namespace cw::optimizer
