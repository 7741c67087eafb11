#include "app/model/domain.h"

#include "app/core/dates.h"
#include "app/core/rounding.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace cw::domain {

namespace {

// Present and non-zero: the values for which "0 or missing" means "not given".
bool given(std::optional<double> v) { return v && *v != 0.0; }

double or_zero(std::optional<double> v) { return v.value_or(0.0); }

// Whether the dose leaves the vial unfinished when its shelf life ends (7 × strength ÷ dose
// days > shelf life). The comparison allows a hair of slack so that a vial lasting exactly its
// shelf life stays dose-limited even when the division lands just above: 7 × 3 ÷ 0.7 is
// 30.000000000000004, not 30. Both the rate and the shelf-limited test use this one rule, so
// they never disagree.
bool outlives_shelf(double dose, double strength, double shelf_life) {
    double days_by_dose = 7.0 * strength / dose;
    return days_by_dose - shelf_life > 1e-9 * std::max(1.0, std::abs(shelf_life));
}

}  // namespace

double vials_per_week(std::optional<double> weekly_dose_mg, std::optional<double> strength_mg,
                      const ShelfArgs& shelf) {
    if (!given(weekly_dose_mg) || !given(strength_mg)) return 0.0;
    double dose_rate = *weekly_dose_mg / *strength_mg;
    if (!given(shelf.shelf_life_days)) return dose_rate;
    if (!outlives_shelf(*weekly_dose_mg, *strength_mg, *shelf.shelf_life_days)) return dose_rate;
    return 7.0 / (*shelf.shelf_life_days + or_zero(shelf.vial_buffer_days));
}

bool shelf_limited(std::optional<double> weekly_dose_mg, std::optional<double> strength_mg,
                   const ShelfArgs& shelf) {
    if (!given(weekly_dose_mg) || !given(strength_mg) || !given(shelf.shelf_life_days)) return false;
    return outlives_shelf(*weekly_dose_mg, *strength_mg, *shelf.shelf_life_days);
}

double shots_per_vial(std::optional<double> weekly_dose_mg, std::optional<double> strength_mg,
                      const ShelfArgs& shelf) {
    if (!given(weekly_dose_mg) || !given(strength_mg)) return 0.0;
    double shots = *strength_mg / *weekly_dose_mg;
    if (given(shelf.shelf_life_days)) shots = std::min(shots, *shelf.shelf_life_days / 7.0);
    // A partial dose is not a dose; settle the division's last bits first, so that
    // 0.3 mg at 0.1 mg a week is 3 doses, not 2.
    return std::floor(round_half_even(shots, 9));
}

double weeks_per_vial(std::optional<double> weekly_dose_mg, std::optional<double> strength_mg,
                      const ShelfArgs& shelf) {
    if (!given(weekly_dose_mg)) return 0.0;
    double rate = vials_per_week(weekly_dose_mg, strength_mg, shelf);
    return rate == 0.0 ? 0.0 : 1.0 / rate;
}

double monthly_vials(std::optional<double> weekly_dose_mg, std::optional<double> strength_mg,
                     const ShelfArgs& shelf) {
    return vials_per_week(weekly_dose_mg, strength_mg, shelf) * 30.0 / 7.0;
}

VialPrices vial_prices(const db::Row& product) {
    auto column = [&](const QString& name) -> std::optional<double> {
        return product.has(name) ? product.opt_real(name) : std::nullopt;
    };
    return {.unit = column(QStringLiteral("price_unit")),
            .half_kit = column(QStringLiteral("price_half_kit")),
            .full_kit = column(QStringLiteral("price_full_kit"))};
}

std::optional<double> price_per_vial(const VialPrices& prices, const std::optional<QString>& kit_tier) {
    if (!kit_tier) return prices.unit;
    // Compared without a lowered copy: it runs for every client row of the planning.
    const QStringView tier = QStringView(*kit_tier).trimmed();
    const bool half = tier.compare(u"half", Qt::CaseInsensitive) == 0;
    if (half || tier.compare(u"full", Qt::CaseInsensitive) == 0) {
        const std::optional<double> kit = half ? prices.half_kit : prices.full_kit;
        return given(kit) ? kit : prices.unit;
    }
    return prices.unit;
}

std::optional<double> price_per_vial(const db::Row& product, const std::optional<QString>& kit_tier) {
    return price_per_vial(vial_prices(product), kit_tier);
}

double price_for_margin(std::optional<double> landed_cost_per_vial, std::optional<double> margin) {
    // Clamping passes NaN through, so it would price every vial at NaN.
    if (margin && std::isnan(*margin)) throw std::invalid_argument("The target margin is not a number.");
    if (!given(landed_cost_per_vial)) return 0.0;
    double m = std::clamp(or_zero(margin), 0.0, 0.99);
    return *landed_cost_per_vial / (1.0 - m);
}

double margin_of(std::optional<double> price_per_vial, std::optional<double> landed_cost_per_vial) {
    if (!given(price_per_vial)) return 0.0;
    return (*price_per_vial - or_zero(landed_cost_per_vial)) / *price_per_vial;
}

double monthly_revenue(std::optional<double> weekly_dose_mg, std::optional<double> strength_mg,
                       std::optional<double> price_per_vial, const ShelfArgs& shelf) {
    return monthly_vials(weekly_dose_mg, strength_mg, shelf) * or_zero(price_per_vial);
}

double monthly_gross_profit(std::optional<double> weekly_dose_mg, std::optional<double> strength_mg,
                            std::optional<double> price_per_vial, std::optional<double> cost_per_vial,
                            const ShelfArgs& shelf) {
    return monthly_vials(weekly_dose_mg, strength_mg, shelf) * (or_zero(price_per_vial) - or_zero(cost_per_vial));
}

double landed_cost_per_vial(std::optional<double> base_cost_per_vial, const LandedCostOptions& options) {
    double shipping_share = 0.0;
    if (given(options.ship_per_order) && given(options.vials_per_order))
        shipping_share = *options.ship_per_order / *options.vials_per_order;
    return or_zero(base_cost_per_vial) + shipping_share + or_zero(options.addin_per_vial);
}

double monthly_commission(double gross_profit, bool eligible, double fraction) {
    return eligible ? gross_profit * fraction : 0.0;
}

RunoutInfo runout(std::optional<double> current_vials, std::optional<double> weekly_dose_mg,
                  std::optional<double> strength_mg, const std::optional<QDate>& last_opened,
                  std::optional<double> lead_days, const SupplyOptions& options) {
    QDate today = dates::today_or(options.today);
    double rate = vials_per_week(weekly_dose_mg, strength_mg, options.shelf);
    if (rate == 0.0 || !current_vials) return {};
    double weeks = *current_vials / rate;
    if (std::isnan(weeks)) throw std::invalid_argument("The runout cannot be estimated: a figure is not a number.");
    // A shelf-limited client waits one buffer before the next vial; the last one is not mixed.
    if (weeks != 0.0 && shelf_limited(weekly_dose_mg, strength_mg, options.shelf))
        weeks = std::max(0.0, weeks - or_zero(options.shelf.vial_buffer_days) / 7.0);
    // The snapshot counts from the day it was taken.
    QDate base = last_opened.value_or(today);
    // An endless supply (either way) runs out on no day; runout_info then gives no dates.
    const double days = weeks * 7.0;
    const QDate end = std::isinf(days) ? QDate() : dates::add_days(base, days);
    return detail::runout_info(weeks, end, today, lead_days);
}

std::optional<double> projected_vials(std::optional<double> current_vials, std::optional<double> weekly_dose_mg,
                                      std::optional<double> strength_mg, const std::optional<QDate>& last_opened,
                                      const SupplyOptions& options) {
    if (!current_vials) return std::nullopt;
    double rate = vials_per_week(weekly_dose_mg, strength_mg, options.shelf);
    if (rate == 0.0 || !last_opened) return current_vials;
    QDate today = dates::today_or(options.today);
    double weeks = std::max(0.0, static_cast<double>(last_opened->daysTo(today)) / 7.0);
    return std::max(0.0, *current_vials - rate * weeks);
}

namespace detail {

RunoutInfo runout_info(double weeks, const QDate& runout_date, const QDate& today,
                       std::optional<double> lead_days) {
    double lead = given(lead_days) ? *lead_days : DEFAULT_LEAD_DAYS;
    // A day past the year 9999 (or before the year 1) has no ISO text: no date rather than a
    // blank one.
    if (!dates::in_iso_range(runout_date)) return RunoutInfo{.weeks_of_supply = round_half_even(weeks, 2)};
    return RunoutInfo{
        .weeks_of_supply = round_half_even(weeks, 2),
        .runout_date = runout_date,
        .reorder_date = runout_date.addDays(-dates::whole_days(lead)),
        .days_until_runout = today.daysTo(runout_date),
    };
}

}  // namespace detail

}  // namespace cw::domain
