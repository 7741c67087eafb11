/*
 * Works out monthly revenue, gross profit and vials for clients and prospects, and totals them for
 * the whole book. Price, landed cost, dose and shelf life are resolved first and meet in
 * economics_of, reached through row_economics for full database rows and use_economics for rows
 * read by column position. ClientBook loads products, costs, ladders and settings once for work
 * over many people, while the free functions that take a connection read what they need at each
 * call. The contexts passed around hold references, so the settings, steps or book behind them
 * must outlive the computation.
 */
#include "app/clients/franchisee.h"

#include "app/clients/position.h"
#include "app/clients/scoring.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/stock/suppliers.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string_view>
#include <tuple>
#include <utility>

namespace cw::franchisee {

// The keys match those of wholesale_discounts, which has no entry for 0, so that tier pays the
// full price.
const std::map<int, QString> WHOLESALE_TIERS = {
    {0, QStringLiteral("Retail")}, {1, QStringLiteral("Bronze")},   {2, QStringLiteral("Silver")},
    {3, QStringLiteral("Gold")},   {4, QStringLiteral("Platinum")},
};

namespace {

// Decides between the two ways of dosing: a result means the row follows a titration ladder, an
// empty one that its flat weekly dose applies.
std::optional<titration::Ladder> ladder_of(const db::Row& row, const StepsMap& steps) {
    return titration::on_ladder(row.value_or_null(QStringLiteral("dose_template_id")).as_integer(),
                                row.value_or_null(QStringLiteral("titration_start_date")).as_text(), steps);
}

// Climbing lasts until the week in which the last step starts. With steps at weeks 1, 5 and 9,
// week 8 still climbs and week 9 is maintenance. A row on no ladder is not climbing.
bool climbing_on(const std::optional<titration::Ladder>& ladder, const QDate& today) {
    if (!ladder) return false;
    // Takes the largest start week, so the steps need not be sorted.
    int top = 1;
    for (const auto& s : *ladder->steps) top = std::max(top, s.week_start);
    return titration::week_number(ladder->titration_start, today) < top;
}

// The shelf rule: `is_climbing` is asked only when a shelf life applies.
template <typename Climbing>
ShelfArgs shelf_with(const ShelfSettings* shelf, std::optional<double> product_life, const Climbing& is_climbing) {
    // The answer when shelf life plays no part: no limit and no buffer, which leaves the dose and
    // strength to decide.
    const ShelfArgs pure{.shelf_life_days = std::nullopt, .vial_buffer_days = 0.0};
    if (!shelf) return pure;
    // The product's own life wins over the global setting: 30 against 60 gives 30. A global 0 with
    // no product life switches the rule off.
    auto life = product_life;
    if (!life) life = shelf->shelf_life_days;
    if (!life || *life == 0.0) return pure;
    // A climbing client gets the ordinary buffer and anyone else the maintenance one, 7 and 12
    // days under the defaults in shelf_life_settings.
    return {.shelf_life_days = life, .vial_buffer_days = is_climbing() ? shelf->buffer : shelf->buffer_maintenance};
}

// The fallback cost, and the one place where the shipping parameters enter. landed_from uses it
// when no planning cost is available.
double flat_landed(double base_cost, const EconomicsParams& p) {
    return domain::landed_cost_per_vial(base_cost, {.ship_per_order = p.ship_per_order,
                                                    .vials_per_order = p.vials_per_order,
                                                    .addin_per_vial = p.addin_per_vial});
}

// The one landed-cost rule, on the database or on a loaded sourcing snapshot.
template <typename Source>
double landed_from(const Source& source, const db::Row& product, const EconomicsParams& p) {
    // Source needs planning and cost, which both adapters below provide, so live reads and
    // snapshot reads cannot drift apart in the rule itself.
    const auto sp = suppliers::Product::from_row(product);
    // A planning cost takes only the add-in on top. Adding the shipping share here as well would
    // make the two branches differ from what their inputs stand for.
    if (const auto worst = source.planning(sp)) return *worst + p.addin_per_vial.value_or(0.0);
    return flat_landed(source.cost(sp), p);
}

// Asks through the connection at each call, which suits a single product. It holds a reference and
// is meant to live for one expression.
struct OnDatabase {
    db::Connection& conn;
    std::optional<double> planning(const suppliers::Product& p) const {
        return suppliers::planning_landed_per_vial(conn, p);
    }
    double cost(const suppliers::Product& p) const { return suppliers::resolved_cost(conn, p); }
};

// Answers from sourcing data loaded beforehand, so costing a whole product list does not go back
// to the database for each one.
struct OnSnapshot {
    const suppliers::Sourcing& sourcing;
    std::optional<double> planning(const suppliers::Product& p) const { return sourcing.planning_landed_per_vial(p); }
    double cost(const suppliers::Product& p) const { return sourcing.resolved_cost(p); }
};

// The monthly vials of a client and product in dose-free mode, by whichever sources the
// computation has at hand.
using DoseFreeVials = std::function<double(std::int64_t person, std::int64_t product, std::optional<double> flat,
                                           const std::optional<QString>& activation)>;

// What a per-client computation shares between its rows.
struct Context {
    bool dose_free = false;
    // Steps and shelf are references, so a Context must not outlive the objects it was built from;
    // the day is a copy.
    const StepsMap& steps;
    const ShelfSettings& shelf;
    QDate today;
    DoseFreeVials dose_free_vials;
};

// The economics of one consumption at one price and cost. In dose-free mode the vials come
// from the demand sources; otherwise from the dose, strength and shelf `dose_side` gives,
// asked only then.
template <typename DoseSide>
PersonEconomics economics_of(const Context& ctx, std::int64_t person_id, std::int64_t product_id,
                             std::optional<double> typical_vials, const std::optional<QString>& activation,
                             double price, double cost, const DoseSide& dose_side) {
    // Here the money follows directly from the vials: 10 vials at a price of 50 and a cost of 20
    // give revenue 500 and gross 300. The dose side is not called, so no ladder or shelf rule is
    // worked out.
    if (ctx.dose_free) {
        // A product without typical vials passes 0 as its flat figure.
        const double vials = ctx.dose_free_vials(person_id, product_id, typical_vials.value_or(0.0), activation);
        return {vials * price, vials * (price - cost), vials};
    }
    // All three figures come from the same dose, strength and shelf, so revenue, gross profit and
    // vials describe the same consumption.
    const auto [dose, strength, shelf] = dose_side();
    return {domain::monthly_revenue(dose, strength, price, shelf),
            domain::monthly_gross_profit(dose, strength, price, cost, shelf),
            domain::monthly_vials(dose, strength, shelf)};
}

using DoseSide = std::tuple<std::optional<double>, std::optional<double>, ShelfArgs>;

// The economics of one consumption row (a person or a stack item) with one product.
PersonEconomics row_economics(const Context& ctx, const db::Row& row, std::int64_t person_id,
                              const std::optional<QString>& activation, const db::Row& product, double price,
                              double cost) {
    // The lambda captures by reference, which is sound because economics_of calls it before
    // returning and does not keep it.
    return economics_of(ctx, person_id, product.value_or_null(QStringLiteral("id")).as_integer().value_or(0),
                        product.value_or_null(QStringLiteral("typical_vials_per_month")).as_real(), activation, price,
                        cost, [&] {
                            return DoseSide{effective_weekly_dose(row, ctx.steps, ctx.today),
                                            product.value_or_null(QStringLiteral("strength_mg")).as_real(),
                                            shelf_args(row, ctx.steps, ctx.today, ctx.shelf, &product)};
                        });
}

// The same on a consumption read by position.
PersonEconomics use_economics(const Context& ctx, const Consumption& use, std::int64_t person_id,
                              const std::optional<QString>& activation, const ProductFacts& product, double price,
                              double cost) {
    return economics_of(ctx, person_id, product.id, product.typical_vials_per_month, activation, price, cost, [&] {
        // Found once and used for both the dose and the buffer, so the two cannot disagree about
        // whether the row is on a ladder.
        const auto ladder = ladder_of(use, ctx.steps);
        return DoseSide{effective_weekly_dose(use, ladder, ctx.today), product.strength_mg,
                        shelf_args(ladder, ctx.today, ctx.shelf, product.shelf_life)};
    });
}

void add(PersonEconomics& sum, const PersonEconomics& e) {
    sum.revenue += e.revenue;
    sum.gross += e.gross;
    sum.vials += e.vials;
}

// The stack's sum: `cost_of` gives a product's landed cost.
PersonEconomics stack_sum(const Context& ctx, const std::vector<db::Row>& items, std::int64_t person_id,
                          const std::optional<QString>& activation, const ProductsById& products,
                          const WholesaleDiscounts& discounts, std::optional<std::int64_t> wholesale_tier,
                          const std::function<double(const db::Row&)>& cost_of) {
    // Starts from zeros, so a client with an empty stack adds nothing to the primary product's
    // figures.
    PersonEconomics sum;
    for (const db::Row& item : items) {
        const auto product_id = item.value_or_null(QStringLiteral("product_id")).as_integer();
        // An item with no product, or with one that is not in the map, is skipped and the rest of
        // the stack still counts.
        const auto it = product_id ? products.find(*product_id) : products.end();
        if (it == products.end()) continue;
        // The kit tier is the item's own, while the wholesale tier belongs to the person and
        // applies across the stack.
        const double price =
            eff_price_per_vial(it->second, item.value_or_null(QStringLiteral("kit_tier")).as_text(), wholesale_tier, discounts);
        add(sum, row_economics(ctx, item, person_id, activation, it->second, price, cost_of(it->second)));
    }
    return sum;
}

// The connection is captured by reference and the day by value, so the returned function must not
// be kept beyond the connection's life.
DoseFreeVials vials_on_database(db::Connection& conn, const QDate& today) {
    return [&conn, today](std::int64_t person, std::int64_t product, std::optional<double> flat,
                          const std::optional<QString>& activation) {
        return position::client_monthly_vials(conn, person, product, flat, activation, today);
    };
}

}  // namespace

// Takes raw column values so that full rows and rows read by position share one rule. A missing
// eligibility flag means not eligible.
double commission_on(const db::Value& eligible_column, const db::Value& pct_column, double gross) {
    const bool eligible = eligible_column.as_real().value_or(0.0) != 0.0;
    double fraction = pct_column.as_real().value_or(0.0);
    // A stored fraction of 0 or none becomes the default. To pay no commission, the eligibility
    // flag has to be off; setting the fraction to 0 does not do it.
    if (fraction == 0.0) fraction = DEFAULT_COMMISSION_FRACTION;
    return domain::monthly_commission(gross, eligible, fraction);
}

double person_commission(const db::Row& person, double gross) {
    return commission_on(person.value_or_null(QStringLiteral("commission_eligible")),
                         person.value_or_null(QStringLiteral("commission_pct")), gross);
}

// The second argument names the setting, the third is the figure used in its absence.
EconomicsParams economics_params(db::Connection& conn) {
    return {.ship_per_order = settings::get_real(conn, QStringLiteral("ship_cost_per_order"), 90.0),
            .vials_per_order = settings::get_real(conn, QStringLiteral("assumed_vials_per_order"), 20.0),
            .addin_per_vial = settings::get_real(conn, QStringLiteral("addin_cost_per_vial"), 2.0)};
}

// Passing the parameters avoids reading the settings again for each product; stack_economics does
// so for its loop.
double landed_cost(db::Connection& conn, const db::Row& product, const std::optional<EconomicsParams>& params) {
    const EconomicsParams p = params ? *params : economics_params(conn);
    return landed_from(OnDatabase{conn}, product, p);
}

double landed_cost(const suppliers::Sourcing& sourcing, const db::Row& product, const EconomicsParams& params) {
    return landed_from(OnSnapshot{sourcing}, product, params);
}

// The setting is a number, and whatever is not 0 turns wholesale prices on.
bool wholesale_enabled(db::Connection& conn) {
    return settings::get_real(conn, QStringLiteral("wholesale_enabled"), 0.0) != 0.0;
}

// Switched off, the map is empty and eff_price_per_vial finds no discount, so stored wholesale
// tiers have no effect without being changed. The values are fractions of the price, not
// percentages.
WholesaleDiscounts wholesale_discounts(db::Connection& conn) {
    if (!wholesale_enabled(conn)) return {};
    return {{1, settings::get_real(conn, QStringLiteral("wholesale_pct_bronze"), 0.15)},
            {2, settings::get_real(conn, QStringLiteral("wholesale_pct_silver"), 0.25)},
            {3, settings::get_real(conn, QStringLiteral("wholesale_pct_gold"), 0.35)},
            {4, settings::get_real(conn, QStringLiteral("wholesale_pct_platinum"), 0.45)}};
}

// Reduces the row to its prices and hands over to the overload that holds the rule.
double eff_price_per_vial(const db::Row& product, const std::optional<QString>& kit_tier,
                          std::optional<std::int64_t> wholesale_tier, const WholesaleDiscounts& discounts) {
    return eff_price_per_vial(domain::vial_prices(product), kit_tier, wholesale_tier, discounts);
}

// Templates without steps are left out, so a ladder taken from this map has at least one step to
// read a dose from.
StepsMap dose_templates_steps(db::Connection& conn) {
    StepsMap steps;
    for (auto& t : titration::list_templates(conn))
        if (!t.steps.empty()) steps.emplace(t.id, std::move(t.steps));
    return steps;
}

// On a ladder the current step's dose replaces the stored weekly dose, which is then not read. The
// result may be empty for a row that has neither.
std::optional<double> effective_weekly_dose(const db::Row& row, const StepsMap& steps,
                                            const std::optional<QDate>& today) {
    if (const auto ladder = ladder_of(row, steps))
        return titration::current_weekly_dose(*ladder->steps, ladder->titration_start, dates::today_or(today));
    return row.value_or_null(QStringLiteral("weekly_dose_mg")).as_real();
}

bool climbing(const db::Row& row, const StepsMap& steps, const std::optional<QDate>& today) {
    return climbing_on(ladder_of(row, steps), dates::today_or(today));
}

// Read together so that one set of values can be passed to many calls. The two buffers are those
// shelf_with chooses between.
ShelfSettings shelf_life_settings(db::Connection& conn) {
    return {.shelf_life_days = settings::get_real(conn, QStringLiteral("shelf_life_days"), 60.0),
            .buffer = settings::get_real(conn, QStringLiteral("vial_buffer_days"), 7.0),
            .buffer_maintenance = settings::get_real(conn, QStringLiteral("vial_buffer_maintenance_days"), 12.0)};
}

namespace {

// A product's shelf life as stored: 0 or missing is none.
std::optional<double> shelf_life_of(std::optional<double> days) {
    // Turning 0 into absent lets the global setting take over in shelf_with, so a 0 on a product
    // means "not set" and not "keeps for ever".
    if (!days || *days == 0.0) return std::nullopt;
    return days;
}

}  // namespace

// Accepts a null pointer, so callers that found no product can pass on what they have.
std::optional<double> product_shelf_life(const db::Row* product) {
    if (!product) return std::nullopt;
    return shelf_life_of(product->value_or_null("shelf_life_days").as_real());
}

// Without shelf settings this overload applies no shelf life at all, even when the product has its
// own. The next one, which has a connection, reads the settings instead, so the two are not
// interchangeable when the argument is absent.
ShelfArgs shelf_args(const db::Row& row, const StepsMap& steps, const std::optional<QDate>& today,
                     const std::optional<ShelfSettings>& shelf, const db::Row* product) {
    // The climbing test is wrapped in a lambda so that the ladder is not looked up when no shelf
    // life applies.
    return shelf_with(shelf ? &*shelf : nullptr, product_shelf_life(product),
                      [&] { return climbing(row, steps, today); });
}

ShelfArgs shelf_args(db::Connection& conn, const db::Row& row, const StepsMap& steps, const std::optional<QDate>& today,
                     const std::optional<ShelfSettings>& shelf, const db::Row* product) {
    return shelf_args(row, steps, today, shelf ? *shelf : shelf_life_settings(conn), product);
}

// Reads the shelf settings at each call; a loop over people or days does better to load them once
// and use the overload below.
std::optional<double> snapshot_on(db::Connection& conn, const db::Row& person, const StepsMap& steps,
                                  const QDate& day, const db::Row* product, const QDate& as_of) {
    return snapshot_on(person, steps, day, product, as_of, shelf_life_settings(conn));
}

// Two dates with separate roles: the vials are projected to day, while as_of decides whether the
// person is climbing and so which buffer applies. Projecting several days with one as_of keeps the
// buffer the same for all of them.
std::optional<double> snapshot_on(const db::Row& person, const StepsMap& steps, const QDate& day,
                                  const db::Row* product, const QDate& as_of, const ShelfSettings& shelf_settings) {
    // Without a product there is no strength, and the projection is handed an empty one.
    const std::optional<double> strength = product ? product->opt_real("strength_mg") : std::nullopt;
    const std::optional<double> current = person.opt_real(QStringLiteral("current_vials"));
    const std::optional<QDate> last_opened = dates::to_date(person.value(QStringLiteral("last_opened_date")));
    // Shelf life and the buffer (climbing or maintenance) follow the one rule the analytics use.
    const ShelfArgs shelf = shelf_args(person, steps, as_of, shelf_settings, product);
    // On a ladder the projection needs all steps and the start date, because the dose can change
    // between the last opening and the day asked for. The flat case below needs one dose.
    if (const auto ladder = ladder_of(person, steps))
        return titration::projected_remaining(current, strength, *ladder->steps, ladder->titration_start,
                                              last_opened, {.today = day, .shelf = shelf});
    return domain::projected_vials(current, person.opt_real(QStringLiteral("weekly_dose_mg")), strength, last_opened,
                                   {.today = day, .shelf = shelf});
}

// The same projection for a row read by position. The caller passes the ladder, which must be the
// one ladder_of gives for this very consumption, or dose and vials would belong to different rows.
std::optional<double> snapshot_on(const Consumption& use, const std::optional<titration::Ladder>& ladder,
                                  const QDate& day, const ProductFacts* product, const QDate& as_of,
                                  const ShelfSettings& shelf_settings) {
    const std::optional<double> strength = product ? product->strength_mg : std::nullopt;
    const std::optional<QDate> last_opened = use.last_opened_date.get();
    const ShelfArgs shelf = shelf_args(ladder, as_of, shelf_settings, product ? product->shelf_life : std::nullopt);
    if (ladder)
        return titration::projected_remaining(use.current_vials, strength, *ladder->steps, ladder->titration_start,
                                              last_opened, {.today = day, .shelf = shelf});
    return domain::projected_vials(use.current_vials, use.weekly_dose_mg, strength, last_opened,
                                   {.today = day, .shelf = shelf});
}

// Reads consecutive columns from first on, in the order product, vials, weekly dose, template,
// titration start, last opened and kit tier. A query must select them in that order: in summary_of
// first is 6, so the kit tier is column 12. When the tier is not asked for, its column is not
// touched.
Consumption read_consumption(const db::Statement& row, int first, KitTier kit_tier) {
    return {.product_id = row.opt_integer(first),
            .current_vials = row.opt_real(first + 1),
            .weekly_dose_mg = row.opt_real(first + 2),
            .dose_template_id = row.opt_integer(first + 3),
            .titration_start_date = dates::StoredDate::of(row.text_view(first + 4)),
            .last_opened_date = dates::StoredDate::of(row.text_view(first + 5)),
            .kit_tier = kit_tier == KitTier::Read ? row.opt_text(first + 6) : std::nullopt};
}

std::optional<titration::Ladder> ladder_of(const Consumption& use, const StepsMap& steps) {
    return titration::on_ladder(use.dose_template_id, use.titration_start_date, steps);
}

// The counterpart of the row version, with the ladder already found by the caller.
std::optional<double> effective_weekly_dose(const Consumption& use, const std::optional<titration::Ladder>& ladder,
                                            const QDate& today) {
    if (ladder) return titration::current_weekly_dose(*ladder->steps, ladder->titration_start, today);
    return use.weekly_dose_mg;
}

// The settings are required here, so this overload has no case in which absent settings switch the
// shelf rule off.
ShelfArgs shelf_args(const std::optional<titration::Ladder>& ladder, const QDate& today, const ShelfSettings& shelf,
                     std::optional<double> product_life) {
    return shelf_with(&shelf, product_life, [&] { return climbing_on(ladder, today); });
}

// Copies the columns the economics and projections use into typed fields, so that loops over
// people need no lookups by column name. The shelf life is already normalised, with 0 turned into
// none.
ProductFacts product_facts(const db::Row& product) {
    return {.id = product.integer(QStringLiteral("id")),
            .code = product.text_or_empty(QStringLiteral("code")),
            .strength_mg = product.value_or_null(QStringLiteral("strength_mg")).as_real(),
            .reorder_lead_days = product.value_or_null(QStringLiteral("reorder_lead_days")).as_real(),
            .typical_vials_per_month = product.value_or_null(QStringLiteral("typical_vials_per_month")).as_real(),
            .shelf_life = product_shelf_life(&product),
            .prices = domain::vial_prices(product)};
}

ProductFactsById product_facts(const ProductsById& products) {
    ProductFactsById out;
    for (const auto& [id, row] : products) out.emplace(id, product_facts(row));
    return out;
}

// Gives null both for a consumption without a product and for an unknown id. The pointer leads
// into the map, so it holds only while that entry exists.
const ProductFacts* facts_of(const ProductFactsById& products, const Consumption& use) {
    const auto it = use.product_id ? products.find(*use.product_id) : products.end();
    return it == products.end() ? nullptr : &it->second;
}

// Produces the same facts as product_facts straight from a query, without building full rows
// first. A field added to one has to be added to the other.
ProductFactsById read_product_facts(db::Connection& conn) {
    // These are column positions and must follow the order of the select list below.
    enum { ID, CODE, STRENGTH, LEAD, TYPICAL, SHELF, UNIT, HALF, FULL };
    db::Statement r(conn, QStringLiteral("SELECT id, code, strength_mg, reorder_lead_days, typical_vials_per_month, "
                                         "shelf_life_days, price_unit, price_half_kit, price_full_kit "
                                         "FROM product ORDER BY id"));
    ProductFactsById out;
    while (r.step()) {
        const std::int64_t id = r.integer(ID);
        // Rows arrive by ascending id, so each new entry belongs at the end, which is what the
        // hint says.
        out.emplace_hint(out.end(), id,
                         ProductFacts{.id = id,
                                      .code = r.opt_text(CODE).value_or(QString()),
                                      .strength_mg = r.opt_real(STRENGTH),
                                      .reorder_lead_days = r.opt_real(LEAD),
                                      .typical_vials_per_month = r.opt_real(TYPICAL),
                                      .shelf_life = shelf_life_of(r.opt_real(SHELF)),
                                      .prices = {.unit = r.opt_real(UNIT),
                                                 .half_kit = r.opt_real(HALF),
                                                 .full_kit = r.opt_real(FULL)}});
    }
    return out;
}

// Retail comes from the kit tier, and the wholesale discount is then taken off it: a retail price
// of 100 with a fraction of 0.25 gives 75.
double eff_price_per_vial(const domain::VialPrices& prices, const std::optional<QString>& kit_tier,
                          std::optional<std::int64_t> wholesale_tier, const WholesaleDiscounts& discounts) {
    // A product without a usable price counts as 0, so its revenue is 0 while its cost still
    // weighs on the gross profit.
    const double retail = domain::price_per_vial(prices, kit_tier).value_or(0.0);
    // No tier is looked up as 0, which wholesale_discounts does not contain, so it ends at retail
    // like an unknown tier.
    const auto it = discounts.find(wholesale_tier.value_or(0));
    return it == discounts.end() ? retail : retail * (1.0 - it->second);
}

// In the person index's order, which is the persons' order and, within one, the table's.
StackItems::StackItems(db::Connection& conn, KitTier kit_tier)
    : rows_(conn, QStringLiteral("SELECT person_id, %1 FROM stack_item ORDER BY person_id, id")
                      .arg(QLatin1String(CONSUMPTION_COLUMNS))),
      kit_tier_(kit_tier) {
    // Reads the first row ahead, so the owner is known before anyone asks for a person's items.
    advance();
}

// Keeps one row read but not yet handed out: pending_ tells whether there is one and owner_ whose
// it is. After the last row owner_ is stale and pending_ must be checked first.
void StackItems::advance() {
    pending_ = rows_.step();
    // A row without a person (an older file without the constraint) belongs to no one asked for.
    if (pending_) owner_ = rows_.opt_integer(0).value_or(std::numeric_limits<std::int64_t>::min());
}

// Covers the primary product alone; the stack is added separately through stack_economics. Absent
// shelf settings and cost parameters are read from the database.
PersonEconomics _person_economics(db::Connection& conn, const db::Row& person, const db::Row& product,
                                  const std::optional<EconomicsParams>& params, const StepsMap& steps,
                                  const WholesaleDiscounts& discounts, const std::optional<ShelfSettings>& shelf,
                                  const std::optional<QDate>& today) {
    const QDate day = dates::today_or(today);
    // The context keeps a reference to these settings, so they need a named variable that lasts
    // until the return.
    const ShelfSettings knobs = shelf ? *shelf : shelf_life_settings(conn);
    const Context ctx{dose_free(conn), steps, knobs, day, vials_on_database(conn, day)};
    const double price = eff_price_per_vial(product, person.value_or_null(QStringLiteral("kit_tier")).as_text(),
                                            person.value_or_null(QStringLiteral("wholesale_tier")).as_integer(), discounts);
    return row_economics(ctx, person, person.integer(QStringLiteral("id")), person.value_or_null(QStringLiteral("activated_date")).as_text(), product,
                         price, landed_cost(conn, product, params));
}

std::vector<db::Row> stack_items(db::Connection& conn, std::int64_t person_id) {
    return conn.query(QStringLiteral("SELECT * FROM stack_item WHERE person_id = ? ORDER BY id"), {person_id});
}

ProductsById products_by_id(db::Connection& conn) {
    ProductsById out;
    for (auto& row : conn.query(QStringLiteral("SELECT * FROM product ORDER BY id"))) {
        // The id is taken before the row is moved into the map.
        const std::int64_t id = row.integer(QStringLiteral("id"));
        out.emplace(id, std::move(row));
    }
    return out;
}

// Loads the stacks in one query for callers that go through many people. Items without a person
// are dropped, a person without items has no entry, and each stack keeps the id order.
std::map<std::int64_t, std::vector<db::Row>> all_stack_items(db::Connection& conn) {
    std::map<std::int64_t, std::vector<db::Row>> stacks;
    for (auto& item : conn.query(QStringLiteral("SELECT * FROM stack_item ORDER BY id")))
        if (const auto owner = item.opt_integer(QStringLiteral("person_id"))) stacks[*owner].push_back(std::move(item));
    return stacks;
}

// The wholesale tier is passed in by the caller, while the activation date is read here from the
// person.
PersonEconomics stack_economics(db::Connection& conn, std::int64_t person_id, const ProductsById& products,
                                const std::optional<EconomicsParams>& params, const StepsMap& steps,
                                const WholesaleDiscounts& discounts, std::optional<std::int64_t> wholesale_tier,
                                const std::optional<ShelfSettings>& shelf, const std::optional<QDate>& today) {
    const QDate day = dates::today_or(today);
    const ShelfSettings knobs = shelf ? *shelf : shelf_life_settings(conn);
    // Stays empty when there is no such person or the date is null.
    std::optional<QString> activation;
    if (const auto v = conn.scalar(QStringLiteral("SELECT activated_date FROM person WHERE id = ?"), {person_id}))
        activation = v->as_text();
    // Settled once before the loop, so that costing each item does not read the settings again.
    const EconomicsParams p = params ? *params : economics_params(conn);
    const Context ctx{dose_free(conn), steps, knobs, day, vials_on_database(conn, day)};
    return stack_sum(ctx, stack_items(conn, person_id), person_id, activation, products, discounts, wholesale_tier,
                     [&](const db::Row& product) { return landed_cost(conn, product, p); });
}

// Takes one reading of everything that does not depend on the person. Later changes to products or
// settings are not seen, so a book serves one computation and is then rebuilt.
ClientBook::ClientBook(db::Connection& conn, const std::optional<QDate>& today)
    : day(dates::today_or(today)),
      products(products_by_id(conn)),
      params(economics_params(conn)),
      steps(dose_templates_steps(conn)),
      discounts(wholesale_discounts(conn)),
      shelf(shelf_life_settings(conn)),
      free(dose_free(conn)) {
    // Loaded in dose-free mode only, since the other mode does not ask for them. context_of
    // reaches into them inside a function that economics_of calls in that same mode.
    if (free) sources = position::load_demand_sources(conn);
    const auto sourcing = suppliers::Sourcing::load(conn, suppliers::LearnedLead::passed(std::nullopt));
    // Each loaded product gets a cost here, which is why later lookups may use at without a test.
    for (const auto& [id, row] : products) landed.emplace(id, landed_from(OnSnapshot{sourcing}, row, params));
}

// Null means the row names no product or one that is not loaded. Otherwise the pointer refers to
// the book's own row and lasts as long as the book.
const db::Row* ClientBook::product_of(const db::Row& row) const {
    const auto product_id = row.value_or_null(QStringLiteral("product_id")).as_integer();
    const auto it = product_id ? products.find(*product_id) : products.end();
    return it == products.end() ? nullptr : &it->second;
}

// Expects a product of this book; at throws std::out_of_range for an id that was not loaded.
double ClientBook::cost_of(const db::Row& product) const { return landed.at(product.integer(QStringLiteral("id"))); }

namespace {

// The context refers to the book's steps and shelf and its function captures the book, so it is
// made afresh for each calculation and not stored.
Context context_of(const ClientBook& book) {
    return {book.free, book.steps, book.shelf, book.day,
            [&book](std::int64_t person, std::int64_t product, std::optional<double> flat,
                    const std::optional<QString>& activation) {
                return position::client_monthly_vials(*book.sources, person, product, flat, activation, book.day);
            }};
}

}  // namespace

// Kit tier, wholesale tier and activation date are all the person's own, unlike in the stack,
// where the kit tier is the item's.
PersonEconomics ClientBook::primary(const db::Row& person, const db::Row& product) const {
    const double price = eff_price_per_vial(product, person.value_or_null(QStringLiteral("kit_tier")).as_text(),
                                            person.value_or_null(QStringLiteral("wholesale_tier")).as_integer(), discounts);
    return row_economics(context_of(*this), person, person.integer(QStringLiteral("id")),
                         person.value_or_null(QStringLiteral("activated_date")).as_text(), product, price, cost_of(product));
}

// Sums the given items without checking whose they are, so the caller must pass those of this
// person.
PersonEconomics ClientBook::stack(const db::Row& person, const std::vector<db::Row>& items) const {
    return stack_sum(context_of(*this), items, person.integer(QStringLiteral("id")), person.value_or_null(QStringLiteral("activated_date")).as_text(),
                     products, discounts, person.value_or_null(QStringLiteral("wholesale_tier")).as_integer(),
                     [this](const db::Row& product) { return cost_of(product); });
}

// Serves primary products and stack items alike. The activation date and wholesale tier are
// separate arguments because a Consumption carries neither; for a stack item they are those of its
// owner.
PersonEconomics ClientBook::use(const Consumption& use, std::int64_t person_id, const std::optional<QString>& activation,
                                std::optional<std::int64_t> wholesale_tier, const ProductFacts& product) const {
    const double price = eff_price_per_vial(product.prices, use.kit_tier, wholesale_tier, discounts);
    return use_economics(context_of(*this), use, person_id, activation, product, price, landed.at(product.id));
}

namespace {

// Goes through all people once, in id order, with the stack rows read alongside in the same order.
// Each person's primary product and stack are added up first, and the stage then decides which
// totals they enter.
MoneySummary summary_of(db::Connection& conn, const QDate& today) {
    // The suggested weight of each scored prospect, by person, for scaling the gross profit below.
    std::map<std::int64_t, double> weights;
    for (const auto& s : scoring::score_prospects(conn)) weights.emplace(s.person_id, s.suggested);
    const ClientBook book(conn, today);
    const ProductFactsById products = product_facts(book.products);
    // A forward-only reader ordered by person, so the person query below must stay ordered by id.
    StackItems stacks(conn);
    const auto product_of = [&products](const Consumption& use) { return facts_of(products, use); };

    MoneySummary m;
    // Column positions in the query below. USE is where the consumption columns begin, so it has
    // to stay last.
    enum { ID, STAGE, ACTIVATED, WHOLESALE, ELIGIBLE, PCT, USE };
    // Only the columns the economics read.
    db::Statement person(conn, QStringLiteral("SELECT id, stage, activated_date, wholesale_tier, commission_eligible, "
                                              "commission_pct, %1 FROM person ORDER BY id")
                                   .arg(QLatin1String(CONSUMPTION_COLUMNS)));
    while (person.step()) {
        const Consumption use = read_consumption(person, USE);
        const ProductFacts* product = product_of(use);
        // Someone without a known primary product is left out completely: the stack does not count
        // and neither does the head count.
        if (!product) continue;
        const std::int64_t id = person.integer(ID);
        const std::optional<QString> activation = person.opt_text(ACTIVATED);
        const std::optional<std::int64_t> tier = person.opt_integer(WHOLESALE);
        // Binds what belongs to the person, so the primary product and each stack item are priced
        // with the same tier and activation date.
        const auto economics = [&](const Consumption& row, const ProductFacts& p) {
            return book.use(row, id, activation, tier, p);
        };
        PersonEconomics e = economics(use, *product);
        // The stack goes into the same sum before the commission is worked out, so the commission
        // rests on the client's whole gross profit.
        stacks.each_of(id, [&](const Consumption& item) {
            if (const ProductFacts* p = product_of(item)) add(e, economics(item, *p));
        });

        // Stages other than these two add nothing to the summary.
        const std::string_view stage = person.text_view(STAGE);
        if (stage == "active") {
            const double commission = commission_on(person.value(ELIGIBLE), person.value(PCT), e.gross);
            m.active_revenue += e.revenue;
            m.active_gross += e.gross;
            m.active_commission += commission;
            // Net is gross less commission, client by client: a gross of 300 with a commission of
            // 30 adds 270.
            m.active_net += e.gross - commission;
            m.active_monthly_vials += e.vials;
            ++m.active_count;
        } else if (stage == "prospect") {
            const auto w = weights.find(id);
            m.prospect_revenue_unweighted += e.revenue;
            m.prospect_gross_unweighted += e.gross;
            // Scales by the chance given to the prospect: a gross of 200 at a weight of 0.3 adds
            // 60. A prospect without a score takes the default weight; revenue is kept unweighted
            // only.
            m.prospect_gross_weighted += e.gross * (w == weights.end() ? DEFAULT_PROSPECT_WEIGHT : w->second);
            ++m.prospect_count;
        }
    }
    return m;
}

const char KEPT_SUMMARY = 0;  // its address names the connection's slot for the summary

}  // namespace

MoneySummary money_summary(db::Connection& conn, const std::optional<QDate>& today) {
    // Settled before the kept summary is asked for, so a call without a date and one that names
    // today share the same key.
    const QDate day = dates::today_or(today);
    return keep_on_client_book(conn, &KEPT_SUMMARY, day, [&] { return summary_of(conn, day); });
}

// People whose product is missing or unknown have no entry, so a lookup by person id may find
// nothing. Stack items are not included in these figures.
std::map<std::int64_t, PersonEconomics> primary_economics(db::Connection& conn, const QString& stage,
                                                          const std::optional<QDate>& today) {
    const ClientBook book(conn, today);
    std::map<std::int64_t, PersonEconomics> out;
    for (const db::Row& person :
         conn.query(QStringLiteral("SELECT * FROM person WHERE stage = ? ORDER BY id"), {stage})) {
        if (const db::Row* product = book.product_of(person))
            out.emplace(person.integer(QStringLiteral("id")), book.primary(person, *product));
    }
    return out;
}

// Returns primary and stack figures side by side, not summed, in person id order. Someone without
// a known primary product is left out, even with items in the stack.
std::vector<PersonBook> book_economics(db::Connection& conn, const QString& stage, const std::optional<QDate>& today) {
    const ClientBook book(conn, today);
    // Loaded once for all stages, which saves a query for each person in the loop.
    const auto stacks = all_stack_items(conn);
    // A lasting empty list for people without a stack. As both sides of the conditional below are
    // then existing vectors, a reference is passed and no stack is copied.
    static const std::vector<db::Row> no_stack;
    std::vector<PersonBook> out;
    for (const db::Row& person :
         conn.query(QStringLiteral("SELECT * FROM person WHERE stage = ? ORDER BY id"), {stage})) {
        const db::Row* product = book.product_of(person);
        if (!product) continue;
        const auto stack = stacks.find(person.integer(QStringLiteral("id")));
        out.push_back({person.integer(QStringLiteral("id")), book.primary(person, *product),
                       book.stack(person, stack == stacks.end() ? no_stack : stack->second)});
    }
    return out;
}

}  // namespace cw::franchisee
