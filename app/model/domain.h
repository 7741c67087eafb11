// Consumption, pricing and runout arithmetic: how many vials a client burns, what a vial
// sells for, margins and landed cost, commission, and when a supply runs out.
//
// Pure functions over numbers, dates and product rows: nothing here reads the database or a
// setting (callers pass shelf life, vial buffer and lead days in), so every function may be
// called from any thread. A missing value is std::nullopt and is never the same as 0 where
// the rules below tell them apart. Dates are parsed by the caller with dates::to_date.
#pragma once

#include "app/core/db.h"

#include <QDate>
#include <QString>

#include <optional>

namespace cw::domain {

// The shelf-life arguments of the consumption functions: the usable life in days of a mixed
// vial (0 or nullopt: no cap) and the gap in days between discarding a vial and mixing the
// next (nullopt counts as 0).
struct ShelfArgs {
    std::optional<double> shelf_life_days = std::nullopt;
    std::optional<double> vial_buffer_days = 0.0;
};

// The runout estimate of one supply snapshot. When runout_date is set, so are the others;
// the no-estimate value is {0.0, nullopt, nullopt, nullopt}.
struct RunoutInfo {
    double weeks_of_supply = 0.0;                               // 2 decimals, halves to even
    std::optional<QDate> runout_date = std::nullopt;            // the day the supply runs out
    std::optional<QDate> reorder_date = std::nullopt;           // runout_date less the lead days
    std::optional<long long> days_until_runout = std::nullopt;  // runout_date − today; < 0 once past

    bool operator==(const RunoutInfo&) const = default;
};

// Lead days used when none (0 or nullopt) are given.
inline constexpr int DEFAULT_LEAD_DAYS = 14;

// Vials a week at `weekly_dose_mg` from vials of `strength_mg` (0 when either is 0 or missing).
// Dose-limited it is dose ÷ strength; when the shelf life ends before the dose empties the
// vial, one vial per shelf life plus buffer.
double vials_per_week(std::optional<double> weekly_dose_mg, std::optional<double> strength_mg,
                      const ShelfArgs& shelf = {});

// True when the shelf life, not the dose, empties the vial: 7 × strength ÷ dose exceeds the
// shelf life. A vial that lasts exactly its shelf life is dose-limited. False when any of the
// three is 0 or missing. The buffer plays no part.
bool shelf_limited(std::optional<double> weekly_dose_mg, std::optional<double> strength_mg,
                   const ShelfArgs& shelf = {});

// Whole weekly doses drawn from one vial: strength ÷ dose, capped at shelf life ÷ 7, fraction
// dropped; 0 when the dose or strength is missing. The buffer plays no part.
double shots_per_vial(std::optional<double> weekly_dose_mg, std::optional<double> strength_mg,
                      const ShelfArgs& shelf = {});

// Weeks one vial lasts: 1 ÷ vials_per_week, or 0 without consumption.
double weeks_per_vial(std::optional<double> weekly_dose_mg, std::optional<double> strength_mg,
                      const ShelfArgs& shelf = {});

// Vials per 30 days.
double monthly_vials(std::optional<double> weekly_dose_mg, std::optional<double> strength_mg,
                     const ShelfArgs& shelf = {});

// Sell price per vial of a product row (columns price_unit, price_half_kit, price_full_kit;
// a column the row lacks reads as missing) for a kit tier ('Unit', 'Half', 'Full', compared
// trimmed and without regard to case; nullopt is 'Unit'). A half or full price of 0 or
// missing falls back to price_unit, which may itself be missing.
std::optional<double> price_per_vial(const db::Row& product, const std::optional<QString>& kit_tier);
// The three sell prices of a product, as price_per_vial reads them off its row.
struct VialPrices {
    std::optional<double> unit = std::nullopt;
    std::optional<double> half_kit = std::nullopt;
    std::optional<double> full_kit = std::nullopt;
};
VialPrices vial_prices(const db::Row& product);
std::optional<double> price_per_vial(const VialPrices& prices, const std::optional<QString>& kit_tier);

// Price that makes `margin` (a fraction, clamped to 0..0.99; missing is 0) on the landed
// cost; 0 when the landed cost is 0 or missing. A margin that is not a number throws
// std::invalid_argument.
double price_for_margin(std::optional<double> landed_cost_per_vial, std::optional<double> margin);

// Realised margin (price − landed) ÷ price; 0 when the price is 0 or missing; negative when
// the price is below the landed cost.
double margin_of(std::optional<double> price_per_vial, std::optional<double> landed_cost_per_vial);

// Dollars per 30 days; a missing price counts as 0.
double monthly_revenue(std::optional<double> weekly_dose_mg, std::optional<double> strength_mg,
                       std::optional<double> price_per_vial, const ShelfArgs& shelf = {});

// Dollars per 30 days of price less cost; each missing value counts as 0.
double monthly_gross_profit(std::optional<double> weekly_dose_mg, std::optional<double> strength_mg,
                            std::optional<double> price_per_vial, std::optional<double> cost_per_vial,
                            const ShelfArgs& shelf = {});

struct LandedCostOptions {
    std::optional<double> ship_per_order = 0.0;
    std::optional<double> vials_per_order = 0.0;
    std::optional<double> addin_per_vial = 0.0;
};

// Base cost + the vial's share of shipping (only when shipping and vials per order are both
// non-zero) + add-ins; missing values count as 0.
double landed_cost_per_vial(std::optional<double> base_cost_per_vial, const LandedCostOptions& options = {});

// gross_profit × fraction when eligible, else 0.
double monthly_commission(double gross_profit, bool eligible, double fraction);

struct SupplyOptions {
    std::optional<QDate> today = std::nullopt;  // the local date when not given
    ShelfArgs shelf = {};
};

// When a flat-dose supply of `current_vials`, counted from `last_opened` (today when
// missing), runs out, and when to reorder (`lead_days` earlier; 0 or missing is 14). No
// estimate without consumption or without a snapshot. A supply that would run out past the
// year 9999 or before the year 1 (an endless one included) has its weeks but no dates; a
// figure that is not a number (NaN weeks of supply) throws std::invalid_argument.
RunoutInfo runout(std::optional<double> current_vials, std::optional<double> weekly_dose_mg,
                  std::optional<double> strength_mg, const std::optional<QDate>& last_opened,
                  std::optional<double> lead_days, const SupplyOptions& options = {});

// Vials still held today of a snapshot taken on `last_opened`: the snapshot less the vials
// used since, never below 0 and never more for a today before the snapshot day. Without a
// snapshot nullopt; without consumption or without `last_opened`, the snapshot unchanged.
std::optional<double> projected_vials(std::optional<double> current_vials, std::optional<double> weekly_dose_mg,
                                      std::optional<double> strength_mg, const std::optional<QDate>& last_opened,
                                      const SupplyOptions& options = {});

namespace detail {
// The estimate for a supply that lasts `weeks` and ends on `runout_date`; shared by the flat
// and the ladder runout so both round and count lead days alike. A runout_date that is null
// or outside the years 1 to 9999 gives the weeks without dates.
RunoutInfo runout_info(double weeks, const QDate& runout_date, const QDate& today,
                       std::optional<double> lead_days);
}  // namespace detail

}  // namespace cw::domain
