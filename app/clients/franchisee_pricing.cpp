/*
 * Works out prices and margins for a product from its landed cost, its stored tier prices, the
 * settings and, for indexed prices, the markup of a control product. Stored zeros count as "not
 * set" here, so a missing price gives an empty result or 0.0 and not a misleading margin.
 */
#include "app/clients/franchisee.h"

#include "app/core/rounding.h"

namespace cw::franchisee {

namespace {

std::optional<double> tier_price(const db::Row& product, const char* column) {
    const auto price = product.value_or_null(column).as_real();
    if (!price || *price == 0.0) return std::nullopt;
    return price;
}

TierMargin margin_at(const db::Row& product, const char* column, double landed) {
    const auto price = tier_price(product, column);
    if (!price) return {};
    return {.price = price, .margin = domain::margin_of(price, landed)};
}

}  // namespace

// When several products share the code, the lowest id decides. A cost of 20 and a price of 50 give
// 2.5; a zero on either side gives nothing, which also keeps the division defined.
std::optional<double> price_index_multiple(db::Connection& conn, const QString& control_code) {
    const auto row = conn.query_one(
        QStringLiteral("SELECT cost_per_vial, price_unit FROM product WHERE code = ? ORDER BY id LIMIT 1"),
        {control_code});
    if (!row) return std::nullopt;
    const double cost = row->opt_real("cost_per_vial").value_or(0.0);
    const double price = row->opt_real("price_unit").value_or(0.0);
    if (cost == 0.0 || price == 0.0) return std::nullopt;
    return price / cost;
}

// A result of 0.0 means no price could be derived. With a multiple of 2.5, a cost of 30 gives 75.
double indexed_price(db::Connection& conn, std::optional<double> cost_per_vial, const QString& control_code) {
    if (!cost_per_vial || *cost_per_vial == 0.0) return 0.0;
    const auto multiple = price_index_multiple(conn, control_code);
    if (!multiple) return 0.0;
    return round_half_even(*cost_per_vial * *multiple);
}

// A tier other than "half" or "full" gets the single-unit target, so an unknown name is not an
// error.
double target_margin(db::Connection& conn, const QString& tier) {
    if (tier == QLatin1String("half")) return settings::get_real(conn, QStringLiteral("target_margin_half"), 0.45);
    if (tier == QLatin1String("full")) return settings::get_real(conn, QStringLiteral("target_margin_full"), 0.40);
    return settings::get_real(conn, QStringLiteral("target_margin"), 0.55);
}

double suggested_price(db::Connection& conn, const db::Row& product, const QString& tier) {
    const double price = domain::price_for_margin(landed_cost(conn, product), target_margin(conn, tier));
    return price == 0.0 ? 0.0 : round_half_even(price);
}

TierMargins tier_margins(db::Connection& conn, const db::Row& product) {
    const double landed = landed_cost(conn, product);
    return {.landed = landed,
            .unit = margin_at(product, "price_unit", landed),
            .half = margin_at(product, "price_half_kit", landed),
            .full = margin_at(product, "price_full_kit", landed)};
}

double bac_ratio(db::Connection& conn) {
    const double per_recon = settings::get_real(conn, QStringLiteral("bac_ml_per_recon"), 3.0);
    double vial = settings::get_real(conn, QStringLiteral("bac_vial_ml"), 10.0);
    // A vial size of zero would divide by zero, so it falls back to 10; the defaults give 3 / 10 =
    // 0.3 vials per reconstitution.
    if (vial == 0.0) vial = 10.0;
    return per_recon / vial;
}

}  // namespace cw::franchisee
