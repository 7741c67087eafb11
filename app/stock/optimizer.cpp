/*
 * Lists the order sizes worth considering for a demand and picks one of them. options starts from
 * the smallest whole number of kits that covers the demand, adds each larger price break, and
 * prices every size through the caller's function. choose then takes the lowest landed cost per
 * vial among the sizes that sell within the shelf time, and says on what basis it chose; recommend
 * returns just the option.
 */
#include "app/stock/optimizer.h"

#include "app/core/numbers.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace cw::optimizer {

namespace {

// Beyond 2^53 a double no longer counts whole kits or vials exactly.
constexpr double MAX_EXACT_COUNT = 9007199254740992.0;

// Rounds up to whole kits with a minimum of one: 25 vials at 10 per kit is 2.5, so 3 kits. No
// demand, 0 or a negative demand gives 1.
std::int64_t cover_kits(std::optional<double> demand_vials, double vials_per_kit) {
    const double demand = demand_vials.value_or(0.0);
    if (!std::isfinite(demand))
        throw std::invalid_argument("The demand in vials must be a number.");
    const double kits = std::ceil(demand / vials_per_kit);
    // Tested while still a double, because casting a value too large for the integer type is
    // undefined.
    if (kits > MAX_EXACT_COUNT)
        throw std::invalid_argument("A demand of " + numbers::qty_text(demand).toStdString() +
                                    " vials is more than one order can hold.");
    return kits < 1.0 ? 1 : static_cast<std::int64_t>(kits);
}

}  // namespace

double landed_per_vial(double kits, double price_per_kit, double shipping, double vials_per_kit) {
    // For 3 kits of 10 vials at 90 with 30 shipping, the result is (270 + 30) / 30 = 10 per vial.
    const double vials = kits * vials_per_kit;
    if (vials == 0.0) return 0.0;
    return (kits * price_per_kit + shipping) / vials;
}

std::vector<OrderOption> options(std::optional<double> demand_vials, const QString& channel, const QString& code,
                                 const catalog::PriceFn& price, const OptionArgs& args) {
    const double per_kit = args.vials_per_kit;
    // Must come before cover_kits, which divides by this value.
    if (!std::isfinite(per_kit) || per_kit <= 0.0)
        throw std::invalid_argument("Vials per kit must be a number above 0.");
    const std::int64_t cover = cover_kits(demand_vials, per_kit);
    const double shipping = numbers::checked(args.shipping, QStringLiteral("The shipping"));

    // The set sorts the breaks and removes duplicates. With a cover of 3, thresholds 10, 5, 5 and
    // 3 leave 5 and 10.
    std::set<std::int64_t> breaks;
    for (const std::int64_t threshold : args.thresholds)
        if (threshold > cover) breaks.insert(threshold);

    std::vector<std::pair<std::int64_t, QString>> sizes{{cover, QStringLiteral("cover")}};
    for (const std::int64_t threshold : breaks) sizes.emplace_back(threshold, QStringLiteral("tier-%1").arg(threshold));

    std::vector<OrderOption> out;
    for (const auto& [kits, label] : sizes) {
        const double k = static_cast<double>(kits);
        const double vials = k * per_kit;
        if (vials > MAX_EXACT_COUNT)
            throw std::invalid_argument("An order of " + std::to_string(kits) + " kits holds more vials than can be counted.");
        const std::optional<double> price_per_kit = price(channel, code, k);
        // A size without a usable price is skipped, so the result can lack the cover size or be
        // empty.
        if (!price_per_kit || !std::isfinite(*price_per_kit)) continue;
        OrderOption option;
        option.kits = kits;
        option.vials = static_cast<std::int64_t>(vials);
        option.price_per_kit = *price_per_kit;
        option.shipping = shipping;
        option.total = k * *price_per_kit + shipping;
        option.landed_per_vial = landed_per_vial(k, *price_per_kit, shipping, per_kit);
        // Without weekly demand the coverage is not set, and choose treats such an option as
        // fitting.
        if (args.weekly_demand_vials > 0.0) option.coverage_weeks = vials / args.weekly_demand_vials;
        option.label = label;
        out.push_back(std::move(option));
    }
    return out;
}

std::optional<Recommendation> choose(const std::vector<OrderOption>& options, std::optional<double> shelf_weeks) {
    const auto fits = [&](const OrderOption& o) {
        return !shelf_weeks || !o.coverage_weeks || *o.coverage_weeks <= *shelf_weeks;
    };
    // When no option fits the shelf time, the filter is dropped and all of them compete, so a
    // non-empty list still yields a recommendation.
    const bool any_fits = std::any_of(options.begin(), options.end(), fits);
    const OrderOption* best = nullptr;
    for (const OrderOption& o : options) {
        if (any_fits && !fits(o)) continue;
        // The strict comparison keeps the earlier option on a tie, which is the smaller order in a
        // list from options.
        if (!best || o.landed_per_vial < best->landed_per_vial) best = &o;
    }
    if (!best) return std::nullopt;
    // With a shelf time of 8 weeks, 5 weeks at 10.00 beats 10 weeks at 9.00 and the basis is Fits.
    // With 4 weeks neither fits, so 9.00 wins as NoneFits. NoDemand means a shelf time was given
    // but no option had a coverage to compare.
    Basis basis = Basis::Fits;
    if (!any_fits) basis = Basis::NoneFits;
    else if (shelf_weeks && std::none_of(options.begin(), options.end(), [](const auto& o) { return o.coverage_weeks; }))
        basis = Basis::NoDemand;
    return Recommendation{.option = *best, .basis = basis};
}

std::optional<OrderOption> recommend(const std::vector<OrderOption>& options, std::optional<double> shelf_weeks) {
    const auto chosen = choose(options, shelf_weeks);
    if (!chosen) return std::nullopt;
    return chosen->option;
}

}  // namespace cw::optimizer
