#include "app/clients/franchisee.h"

#include "app/clients/position.h"
#include "app/core/dates.h"

#include <functional>

namespace cw::franchisee {

namespace {


// Every consumption row of the active clients, each read once: the person row with its
// primary product, then its stack items, each with the vials a month it consumes.
class ActiveRows {
public:
    ActiveRows(db::Connection& conn, const QDate& today)
        : today_(today), dose_free_(dose_free(conn)), products_(products_by_id(conn)) {
        if (dose_free_) {
            sources_ = position::load_demand_sources(conn);
        } else {
            steps_ = dose_templates_steps(conn);
            shelf_ = shelf_life_settings(conn);
        }
        stacks_ = all_stack_items(conn);
        // Only the columns the vials and the wholesale gap read: every active client's row is held.
        persons_ = conn.query(QStringLiteral(
            "SELECT id, product_id, activated_date, weekly_dose_mg, dose_template_id, titration_start_date, "
            "wholesale_tier, kit_tier FROM person WHERE stage = 'active' ORDER BY id"));
    }

    const std::vector<db::Row>& persons() const { return persons_; }

    // The person's row's product, or nullptr when it names none that exists.
    const db::Row* product_of(const db::Row& row) const {
        const auto id = row.value_or_null(QStringLiteral("product_id")).as_integer();
        const auto it = id ? products_.find(*id) : products_.end();
        return it == products_.end() ? nullptr : &it->second;
    }

    const std::vector<db::Row>& stack_of(std::int64_t person_id) const {
        static const std::vector<db::Row> none;
        const auto it = stacks_.find(person_id);
        return it == stacks_.end() ? none : it->second;
    }

    // Vials a month that `row` (the person or one of their stack items) consumes of `product`.
    double vials(const db::Row& person, const db::Row& row, const db::Row& product) const {
        if (dose_free_) {
            const double typical = product.value_or_null(QStringLiteral("typical_vials_per_month")).as_real().value_or(0.0);
            return position::client_monthly_vials(*sources_, person.integer(QStringLiteral("id")), product.integer(QStringLiteral("id")), typical,
                                                  person.value_or_null(QStringLiteral("activated_date")).as_text(), today_);
        }
        return domain::monthly_vials(effective_weekly_dose(row, steps_, today_),
                                     product.value_or_null(QStringLiteral("strength_mg")).as_real(),
                                     shelf_args(row, steps_, today_, shelf_, &product));
    }

    // Calls `visit(row, product, vials)` for the person's primary product when it exists, then
    // for each stack item whose product exists.
    void each_row(const db::Row& person,
                  const std::function<void(const db::Row&, const db::Row&, double)>& visit) const {
        if (const db::Row* product = product_of(person)) visit(person, *product, vials(person, person, *product));
        for (const db::Row& item : stack_of(person.integer(QStringLiteral("id"))))
            if (const db::Row* product = product_of(item)) visit(item, *product, vials(person, item, *product));
    }

private:
    QDate today_;
    bool dose_free_ = false;
    ProductsById products_;
    StepsMap steps_;
    ShelfSettings shelf_;
    std::shared_ptr<const position::DemandSources> sources_;
    std::map<std::int64_t, std::vector<db::Row>> stacks_;
    std::vector<db::Row> persons_;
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
    const ActiveRows rows(conn, dates::today_or(today));
    MonthlyVialsMap out;
    for (const db::Row& person : rows.persons())
        rows.each_row(person, [&out](const db::Row&, const db::Row& product, double vials) {
            out[product.integer(QStringLiteral("id"))] += vials;
        });
    return out;
}

WholesaleImpact wholesale_impact(db::Connection& conn, const std::optional<WholesaleDiscounts>& discounts) {
    const WholesaleDiscounts scale = discounts ? *discounts : stored_discounts(conn);
    WholesaleImpact impact{.given_up_per_mo = 0.0, .wholesale_clients = 0, .enabled = wholesale_enabled(conn)};
    const ActiveRows rows(conn, dates::today_or(std::nullopt));
    for (const db::Row& person : rows.persons()) {
        const auto tier = person.value_or_null(QStringLiteral("wholesale_tier")).as_integer().value_or(0);
        if (tier <= 0 || !rows.product_of(person)) continue;
        // Retail gross less wholesale gross: the vials do not depend on the price and the
        // landed cost is the same on both sides, so what is given up is vials × the price gap.
        double given_up = 0.0;
        rows.each_row(person, [&](const db::Row& row, const db::Row& product, double vials) {
            const auto kit_tier = row.value_or_null(QStringLiteral("kit_tier")).as_text();
            const double retail = eff_price_per_vial(product, kit_tier, 0);
            const double wholesale = eff_price_per_vial(product, kit_tier, tier, scale);
            given_up += vials * (retail - wholesale);
        });
        impact.given_up_per_mo += given_up;
        ++impact.wholesale_clients;
    }
    return impact;
}

}  // namespace cw::franchisee
