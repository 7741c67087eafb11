#include "app/clients/franchisee.h"

#include "app/clients/position.h"
#include "app/core/dates.h"


namespace cw::franchisee {

namespace {


// An active client as the vials and the wholesale gap read them.
struct ActivePerson {
    std::int64_t id = 0;
    std::optional<QString> activated_date = std::nullopt;
    std::optional<std::int64_t> wholesale_tier = std::nullopt;
    Consumption use = {};
};

// Every consumption row of the active clients, each read once: the person row with its
// primary product, then its stack items, each with the vials a month it consumes.
class ActiveRows {
public:
    explicit ActiveRows(db::Connection& conn)
        : dose_free_(dose_free(conn)), products_(read_product_facts(conn)), stacks_(conn) {
        if (dose_free_) {
            sources_ = position::load_demand_sources(conn);
        } else {
            steps_ = dose_templates_steps(conn);
            shelf_ = shelf_life_settings(conn);
        }
        // Only the columns the vials and the wholesale gap read.
        db::Statement row(conn, QStringLiteral("SELECT id, activated_date, wholesale_tier, %1 FROM person "
                                               "WHERE stage = 'active' ORDER BY id")
                                    .arg(QLatin1String(CONSUMPTION_COLUMNS)));
        while (row.step())
            persons_.push_back({.id = row.integer(0),
                                .activated_date = row.opt_text(1),
                                .wholesale_tier = row.opt_integer(2),
                                .use = read_consumption(row, 3)});
    }

    const std::vector<ActivePerson>& persons() const { return persons_; }

    // The row's product, or nullptr when it names none that exists.
    const ProductFacts* product_of(const Consumption& use) const { return facts_of(products_, use); }

    // Vials a month that `use` (the person's own or one of their stack items) consumes of
    // `product` on `day`.
    double vials(const ActivePerson& person, const Consumption& use, const ProductFacts& product,
                 const QDate& day) const {
        if (dose_free_)
            return position::client_monthly_vials(*sources_, person.id, product.id,
                                                  product.typical_vials_per_month.value_or(0.0),
                                                  person.activated_date, day);
        const auto ladder = ladder_of(use, steps_);
        return domain::monthly_vials(effective_weekly_dose(use, ladder, day), product.strength_mg,
                                     shelf_args(ladder, day, shelf_, product.shelf_life));
    }

    // Calls `visit(use, product)` for the person's primary product when it exists, then for
    // each stack item whose product exists.
    // The persons are gone through in order, once.
    template <typename Visit>
    void each_row(const ActivePerson& person, const Visit& visit) {
        if (const ProductFacts* product = product_of(person.use)) visit(person.use, *product);
        stacks_.each_of(person.id, [&](const Consumption& item) {
            if (const ProductFacts* product = product_of(item)) visit(item, *product);
        });
    }

private:
    bool dose_free_ = false;
    ProductFactsById products_;
    StepsMap steps_;
    ShelfSettings shelf_;
    std::shared_ptr<const position::DemandSources> sources_;
    StackItems stacks_;
    std::vector<ActivePerson> persons_;
};

// The four stored discounts, whether or not the program is on.
WholesaleDiscounts stored_discounts(db::Connection& conn) {
    const auto pct = [&conn](const char* key, double fallback) {
        return settings::get_real(conn, QString::fromLatin1(key), fallback);
    };
    return {{1, pct("wholesale_pct_bronze", 0.15)},
            {2, pct("wholesale_pct_silver", 0.25)},
            {3, pct("wholesale_pct_gold", 0.35)},
            {4, pct("wholesale_pct_platinum", 0.45)}};
}

}  // namespace

MonthlyVialsMap monthly_vials_by_product(db::Connection& conn, const std::optional<QDate>& today) {
    return monthly_vials_by_product_on(conn, {dates::today_or(today)}).front();
}

std::vector<MonthlyVialsMap> monthly_vials_by_product_on(db::Connection& conn, const std::vector<QDate>& days) {
    ActiveRows rows(conn);
    std::vector<MonthlyVialsMap> out(days.size());
    for (const ActivePerson& person : rows.persons())
        rows.each_row(person, [&](const Consumption& use, const ProductFacts& product) {
            for (std::size_t d = 0; d < days.size(); ++d) out[d][product.id] += rows.vials(person, use, product, days[d]);
        });
    return out;
}

WholesaleImpact wholesale_impact(db::Connection& conn, const std::optional<WholesaleDiscounts>& discounts) {
    const WholesaleDiscounts scale = discounts ? *discounts : stored_discounts(conn);
    WholesaleImpact impact{.given_up_per_mo = 0.0, .wholesale_clients = 0, .enabled = wholesale_enabled(conn)};
    ActiveRows rows(conn);
    const QDate today = dates::today_or(std::nullopt);
    for (const ActivePerson& person : rows.persons()) {
        const auto tier = person.wholesale_tier.value_or(0);
        if (tier <= 0 || !rows.product_of(person.use)) continue;
        // Retail gross less wholesale gross: the vials do not depend on the price and the
        // landed cost is the same on both sides, so what is given up is vials × the price gap.
        double given_up = 0.0;
        rows.each_row(person, [&](const Consumption& use, const ProductFacts& product) {
            const double vials = rows.vials(person, use, product, today);
            const double retail = eff_price_per_vial(product.prices, use.kit_tier, 0);
            const double wholesale = eff_price_per_vial(product.prices, use.kit_tier, tier, scale);
            given_up += vials * (retail - wholesale);
        });
        impact.given_up_per_mo += given_up;
        ++impact.wholesale_clients;
    }
    return impact;
}

}  // namespace cw::franchisee
