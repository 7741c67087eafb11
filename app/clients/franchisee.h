// The business figures of the client book: what a client (with the extra products of their
// stack) brings in a month at their kit-tier price less any wholesale discount against the
// worst-case landed cost, and the monthly run-rate of every active client and prospect.
//
// Everything reads only. Monthly means 30 days. The dose-free switch (`dosing_safe`) is read
// afresh by every computation: it then takes a client's monthly vials from the dose-free
// demand sources instead of from a dose, and reads no dose, ladder or strength for it.
//
// Rows are `SELECT *` rows of person, stack_item and product; a column a row lacks reads as
// missing. A stored date that does not parse throws std::invalid_argument.
#pragma once

#include "app/clients/position.h"
#include "app/core/dates.h"
#include "app/core/db.h"
#include "app/stock/inventory.h"
#include "app/core/settings.h"
#include "app/model/domain.h"
#include "app/model/titration.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace cw::suppliers {
class Sourcing;
}

namespace cw::franchisee {

using domain::ShelfArgs;
using titration::StepsMap;

// The flat landed-cost assumptions (settings ship_cost_per_order, assumed_vials_per_order,
// addin_cost_per_vial). Read once per computation and handed back in.
struct EconomicsParams {
    std::optional<double> ship_per_order = 90.0;
    std::optional<double> vials_per_order = 20.0;
    std::optional<double> addin_per_vial = 2.0;
};

// Wholesale tier labels by the number a person's wholesale_tier holds (NULL counts as 0).
extern const std::map<int, QString> WHOLESALE_TIERS;

// Wholesale tier 1 to 4 to its discount fraction off retail; empty while the program is off.
using WholesaleDiscounts = std::map<std::int64_t, double>;

// The global shelf-life knobs: shelf_life_days (0 switches the cap off), the buffer of a
// client climbing a ladder and the buffer of one on maintenance.
struct ShelfSettings {
    std::optional<double> shelf_life_days = 60.0;
    std::optional<double> buffer = 7.0;
    std::optional<double> buffer_maintenance = 12.0;
};

// Monthly revenue, gross profit and vials of one client's primary product, or of a stack.
struct PersonEconomics {
    double revenue = 0.0;
    double gross = 0.0;
    double vials = 0.0;

    bool operator==(const PersonEconomics&) const = default;
};

// The book's monthly run-rate.
struct MoneySummary {
    double active_revenue = 0.0;
    double active_gross = 0.0;
    double active_commission = 0.0;
    double active_net = 0.0;
    int active_count = 0;
    double active_monthly_vials = 0.0;
    double prospect_revenue_unweighted = 0.0;
    double prospect_gross_unweighted = 0.0;
    double prospect_gross_weighted = 0.0;
    int prospect_count = 0;
};

// Commission fraction of an eligible client without a commission_pct of their own.
inline constexpr double DEFAULT_COMMISSION_FRACTION = 0.15;
// Weight of a prospect that has no suggested score.
inline constexpr double DEFAULT_PROSPECT_WEIGHT = 0.35;

// Whether dose-free mode is on (read afresh each call).
using settings::dose_free;

// The monthly commission on a client's gross: their commission_pct (DEFAULT_COMMISSION_FRACTION
// when empty or 0) when commission_eligible is set, else 0.
double person_commission(const db::Row& person, double gross);
// The same on the two columns as read.
double commission_on(const db::Value& eligible_column, const db::Value& pct_column, double gross);

EconomicsParams economics_params(db::Connection& conn);

// Planning landed cost per vial: the resolved offering's worst-case landed cost plus add-ins
// when there is one, else the flat model on the resolved base cost.
double landed_cost(db::Connection& conn, const db::Row& product,
                   const std::optional<EconomicsParams>& params = std::nullopt);
// The same rule on a sourcing snapshot, for a caller costing every product in one pass.
double landed_cost(const suppliers::Sourcing& sourcing, const db::Row& product, const EconomicsParams& params);

bool wholesale_enabled(db::Connection& conn);
WholesaleDiscounts wholesale_discounts(db::Connection& conn);

// The retail price for the kit tier (missing counts as 0) less the wholesale tier's discount
// (a NULL tier is 0; a tier without an entry has none).
double eff_price_per_vial(const db::Row& product, const std::optional<QString>& kit_tier,
                          std::optional<std::int64_t> wholesale_tier, const WholesaleDiscounts& discounts = {});

// Every ladder's steps, read once.
StepsMap dose_templates_steps(db::Connection& conn);

// The dose of the ladder's week today when the row is on a ladder, else its flat
// weekly_dose_mg (which may be missing).
std::optional<double> effective_weekly_dose(const db::Row& row, const StepsMap& steps,
                                            const std::optional<QDate>& today = std::nullopt);

// True while the row is on a ladder and today's ladder week is below its top step's week.
bool climbing(const db::Row& row, const StepsMap& steps, const std::optional<QDate>& today = std::nullopt);

ShelfSettings shelf_life_settings(db::Connection& conn);

// The product's own shelf life: its shelf_life_days when non-zero; nullopt for no product,
// 0, NULL or a row read without that column.
std::optional<double> product_shelf_life(const db::Row* product);

// The shelf arguments of a person or stack row: the product's own shelf life, else the
// global one; (nullopt, 0) without settings or without a shelf life; the climbing buffer
// while the row climbs its ladder, else the maintenance buffer.
ShelfArgs shelf_args(const db::Row& row, const StepsMap& steps, const std::optional<QDate>& today,
                     const std::optional<ShelfSettings>& shelf, const db::Row* product = nullptr);
// The same, reading the shelf settings when not given.
ShelfArgs shelf_args(db::Connection& conn, const db::Row& row, const StepsMap& steps,
                     const std::optional<QDate>& today = std::nullopt,
                     const std::optional<ShelfSettings>& shelf = std::nullopt, const db::Row* product = nullptr);

// ---------------------------------------------------------------- rows read by position
// The computations over the whole book read their person and stack_item rows into these,
// by position and once: a lookup of every figure by its column's name, row after row, cost
// more than the read itself. The rules are those of the row forms above.

// What a person's or stack item's consumption and price are computed from.
struct Consumption {
    std::optional<std::int64_t> product_id = std::nullopt;
    std::optional<double> current_vials = std::nullopt;
    std::optional<double> weekly_dose_mg = std::nullopt;
    std::optional<std::int64_t> dose_template_id = std::nullopt;
    dates::StoredDate titration_start_date = {};
    dates::StoredDate last_opened_date = {};
    std::optional<QString> kit_tier = std::nullopt;
};

// The columns a Consumption is read from, in the order read_consumption takes them: for the
// end of a SELECT list of person or stack_item.
inline constexpr const char* CONSUMPTION_COLUMNS =
    "product_id, current_vials, weekly_dose_mg, dose_template_id, titration_start_date, last_opened_date, kit_tier";
// Whether a read of consumptions takes the kit tier, which only a price needs. Skipped, the
// kit_tier is left none and no text is made for it: the runouts read every client's rows.
enum class KitTier { Read, Skip };
// The Consumption of the statement's current row, whose CONSUMPTION_COLUMNS start at `first`.
Consumption read_consumption(const db::Statement& row, int first, KitTier kit_tier = KitTier::Read);

// The ladder the consumption is on, if any: taken once and handed to the two below.
std::optional<titration::Ladder> ladder_of(const Consumption& use, const StepsMap& steps);
std::optional<double> effective_weekly_dose(const Consumption& use, const std::optional<titration::Ladder>& ladder,
                                            const QDate& today);
// `product_life` as product_shelf_life gives it.
ShelfArgs shelf_args(const std::optional<titration::Ladder>& ladder, const QDate& today, const ShelfSettings& shelf,
                     std::optional<double> product_life);

using ProductsById = std::map<std::int64_t, db::Row>;

// What the computations read of a product row, taken once per product.
struct ProductFacts {
    std::int64_t id = 0;
    QString code = {};
    std::optional<double> strength_mg = std::nullopt;
    std::optional<double> reorder_lead_days = std::nullopt;
    std::optional<double> typical_vials_per_month = std::nullopt;
    std::optional<double> shelf_life = std::nullopt;  // as product_shelf_life gives it
    domain::VialPrices prices = {};
};
ProductFacts product_facts(const db::Row& product);
using ProductFactsById = std::map<std::int64_t, ProductFacts>;
ProductFactsById product_facts(const ProductsById& products);
// The facts of the product a consumption names, or nullptr when it names none of `products`.
const ProductFacts* facts_of(const ProductFactsById& products, const Consumption& use);
// The same facts of every product, read from the table by position: for the engines that
// need no product row besides them.
ProductFactsById read_product_facts(db::Connection& conn);

// eff_price_per_vial on a product's prices.
double eff_price_per_vial(const domain::VialPrices& prices, const std::optional<QString>& kit_tier,
                          std::optional<std::int64_t> wholesale_tier, const WholesaleDiscounts& discounts = {});

// Every stack item, read alongside the persons read in rising id order: the two reads step
// together, so no item is held while the book is gone through.
class StackItems {
public:
    explicit StackItems(db::Connection& conn, KitTier kit_tier = KitTier::Read);
    // Calls `visit(use)` for each of the person's items, in table order. The persons are asked
    // for in rising id order; items of persons not asked for are passed over.
    template <typename Visit>
    void each_of(std::int64_t person_id, const Visit& visit) {
        while (pending_ && owner_ < person_id) advance();
        for (; pending_ && owner_ == person_id; advance()) visit(read_consumption(rows_, 1, kit_tier_));
    }

private:
    void advance();
    db::Statement rows_;
    KitTier kit_tier_;
    bool pending_ = false;   // a row is read and not yet passed on or over
    std::int64_t owner_ = 0;  // its person
};

// The person's on-hand snapshot of their primary product carried forward from its
// last_opened_date to `day` along their consumption: the ladder's when they are on one, else
// the flat weekly dose at the product's strength, with the shelf arguments of shelf_args on
// `as_of` (whose ladder week decides the climbing or the maintenance buffer).
// Nothing without a snapshot. `person` is read with product_id, current_vials, weekly_dose_mg,
// last_opened_date, dose_template_id and titration_start_date, `product` (may be nullptr)
// with strength_mg and shelf_life_days; a stored date that does not parse throws
// std::invalid_argument.
std::optional<double> snapshot_on(db::Connection& conn, const db::Row& person, const StepsMap& steps,
                                  const QDate& day, const db::Row* product, const QDate& as_of);
// The same with the shelf settings given, reading nothing.
std::optional<double> snapshot_on(const db::Row& person, const StepsMap& steps, const QDate& day,
                                  const db::Row* product, const QDate& as_of, const ShelfSettings& shelf);
// The same on a consumption read by position, with its ladder as ladder_of gives it and its
// product's facts (may be nullptr).
std::optional<double> snapshot_on(const Consumption& use, const std::optional<titration::Ladder>& ladder,
                                  const QDate& day, const ProductFacts* product, const QDate& as_of,
                                  const ShelfSettings& shelf);

// One client's primary product.
PersonEconomics _person_economics(db::Connection& conn, const db::Row& person, const db::Row& product,
                                  const std::optional<EconomicsParams>& params = std::nullopt,
                                  const StepsMap& steps = {}, const WholesaleDiscounts& discounts = {},
                                  const std::optional<ShelfSettings>& shelf = std::nullopt,
                                  const std::optional<QDate>& today = std::nullopt);

// The person's stack_item rows in table order.
std::vector<db::Row> stack_items(db::Connection& conn, std::int64_t person_id);

// Every product row by id, read once.
ProductsById products_by_id(db::Connection& conn);
// Every stack_item row, grouped by person in table order, read once.
std::map<std::int64_t, std::vector<db::Row>> all_stack_items(db::Connection& conn);

// What a computation over many clients shares, each table read once when it is made: every
// product with its planning landed cost, the ladders, the wholesale discounts, the shelf
// settings, the dose-free flag and, in that mode, the demand sources. So no client costs a
// query of its own.
struct ClientBook {
    explicit ClientBook(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);

    QDate day = {};
    ProductsById products = {};
    EconomicsParams params = {};
    StepsMap steps = {};
    WholesaleDiscounts discounts = {};
    ShelfSettings shelf = {};
    bool free = false;
    std::shared_ptr<const position::DemandSources> sources = {};  // only in dose-free mode
    std::map<std::int64_t, double> landed = {};  // by product id

    // The product a person or stack row names, or nullptr when it is not a known product.
    const db::Row* product_of(const db::Row& row) const;
    double cost_of(const db::Row& product) const;
    // A person's primary product, at their kit tier and wholesale discount.
    PersonEconomics primary(const db::Row& person, const db::Row& product) const;
    // The person's stack items (rows of stack_item) summed, at the person's wholesale tier;
    // items whose product is not known are skipped.
    PersonEconomics stack(const db::Row& person, const std::vector<db::Row>& items) const;
    // The same on a consumption read by position (a person's or one of their stack items) of
    // `product`, at the item's kit tier and the person's activation and wholesale tier.
    PersonEconomics use(const Consumption& use, std::int64_t person_id, const std::optional<QString>& activation,
                        std::optional<std::int64_t> wholesale_tier, const ProductFacts& product) const;
};

// Summed over the client's stack; items whose product is not in `products` are skipped. The
// person's wholesale tier discounts the whole stack.
PersonEconomics stack_economics(db::Connection& conn, std::int64_t person_id, const ProductsById& products,
                                const std::optional<EconomicsParams>& params, const StepsMap& steps,
                                const WholesaleDiscounts& discounts = {}, std::optional<std::int64_t> wholesale_tier = 0,
                                const std::optional<ShelfSettings>& shelf = std::nullopt,
                                const std::optional<QDate>& today = std::nullopt);

// What db::keep_derived keeps of a value worked out from the client book: kept for `key` (with
// the dose-free flag beside it) until a table of the book is written. Only in dose-free mode
// does demand come from the ledger, the set-up deliveries and the demand models, so only then
// does a delivery make the value read again.
template <typename Key, typename Derive>
std::invoke_result_t<Derive&> keep_on_client_book(db::Connection& conn, const void* tag, const Key& key, Derive derive) {
    if (settings::dose_free(conn))
        return db::keep_derived(conn, tag,
                                {"person", "referrer", "goal", "product", "setting", "dose_template", "dose_step",
                                 "stack_item", "supplier", "supplier_product", "supplier_price_tier", "purchase_order",
                                 "demand_plan", "demand_phase", "client_backfill", "inventory_event"},
                                std::pair(true, key), derive);
    return db::keep_derived(conn, tag,
                            {"person", "referrer", "goal", "product", "setting", "dose_template", "dose_step",
                             "stack_item", "supplier", "supplier_product", "supplier_price_tier", "purchase_order"},
                            std::pair(false, key), derive);
}

// The run-rate of every client: the ledger, persons, stack items, products, ladders and
// offerings are each read once. Prospects are weighted by their score as of the real date.
// Kept on the connection for the day until a table it reads is written.
MoneySummary money_summary(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);

// ---------------------------------------------------------------- reorder alerts

// When one active client's supply of one product (primary or stack item) runs out.
struct ReorderAlert {
    std::int64_t person_id = 0;
    QString name = {};
    QString product_code = {};
    std::int64_t product_id = 0;
    double weeks_left = 0.0;         // days until runout ÷ 7, never below 0
    QDate runout_date = {};
    QDate reorder_date = {};         // the runout less the product's lead days (14 when none)
    long long days_until_runout = 0; // negative once past
    QString urgency = {};            // 'overdue', 'due_now', 'soon' or 'ok'
};

// The setting reorder_buffer_days as whole days (a fraction truncated; 14 when missing or
// not a number).
long long reorder_buffer_days(db::Connection& conn);

// The class of a runout `days` away with a buffer of `buffer` days: 'overdue' before today,
// 'due_now' within the buffer, 'soon' within three weeks after it, else 'ok'.
QString urgency_of(long long days, long long buffer);

// One alert per active client and product whose runout can be estimated, most urgent
// first, then fewest days first; equal keys keep the order of the person table, each
// person's primary product before their stack items. Persons, stack items, products and
// ladders are each read once. Lead days come from the product row only.
std::vector<ReorderAlert> reorder_alerts(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);

// An alert beside what the client's own deliveries of its product say of it.
struct AlertWithCadence {
    ReorderAlert alert = {};
    std::optional<position::DeliveryCadence> cadence = {};  // none under two deliveries
    // The cadence's expected date less the runout date (negative: the history expects them
    // back sooner); none without a cadence or a runout date.
    std::optional<long long> gap_days = {};
};
// reorder_alerts in their order, each with its cadence: what the Reorder Alerts page shows. The
// alerted clients' delivery histories are read in one statement, not per alert.
std::vector<AlertWithCadence> reorder_alerts_with_cadence(db::Connection& conn,
                                                          const std::optional<QDate>& today = std::nullopt);

// ---------------------------------------------------------------- the people of the book

// What goes with a person when they are deleted, counted before the operator agrees.
struct PersonDependents {
    int txns = 0;      // their finance_txn rows
    int events = 0;    // their inventory_event rows
    int downline = 0;  // persons whose referred_by_person_id names them
};

PersonDependents person_dependents(db::Connection& conn, std::int64_t person_id);

// What delete_person throws when other records still refer to the person or to the rows that
// would go with them (a customer document, a backfilled delivery, a BTC lot or disposal of one
// of their sales, another person's sale of one of their ledger events); the database is then
// exactly as it was.
class PersonInUse : public std::runtime_error {
public:
    explicit PersonInUse(const QString& name);
};

// Deletes the person with their pipeline events, stack items, sales and ledger events (in
// that order: a sale refers to its event) and detaches the persons they referred, as one
// unit. Returns the rows deleted keyed by table name ("pipeline_event", "stack_item",
// "finance_txn", "inventory_event"). Throws PersonInUse when the database's references
// refuse any of it.
std::map<QString, int> delete_person(db::Connection& conn, std::int64_t person_id);

// The monthly figures of the primary product of every person at `stage` (stack items not
// counted), by person id, valued as money_summary values them; a person without a known
// product is absent. Every table is read once, whatever the number of persons.
std::map<std::int64_t, PersonEconomics> primary_economics(db::Connection& conn, const QString& stage,
                                                          const std::optional<QDate>& today = std::nullopt);

// One person's monthly figures as money_summary values them: the primary product and the
// stack beside it.
struct PersonBook {
    std::int64_t person_id = 0;
    PersonEconomics primary = {};
    PersonEconomics stack = {};
};

// Every person at `stage` with a known primary product, in id order. Every table is read
// once, whatever the number of persons.
std::vector<PersonBook> book_economics(db::Connection& conn, const QString& stage,
                                       const std::optional<QDate>& today = std::nullopt);

// ---------------------------------------------------------------- pricing targets

// The product whose sell ÷ cost multiple indexes every other price.
inline constexpr const char* CONTROL_PRODUCT_CODE = "TR60";

// price_unit ÷ cost_per_vial of the first product whose code is exactly `control_code`;
// nullopt without that product or when either value is 0 or missing.
std::optional<double> price_index_multiple(db::Connection& conn,
                                           const QString& control_code = QString::fromLatin1(CONTROL_PRODUCT_CODE));

// cost × the multiple in whole dollars (halves to the even dollar); 0 without a multiple
// or a cost.
double indexed_price(db::Connection& conn, std::optional<double> cost_per_vial,
                     const QString& control_code = QString::fromLatin1(CONTROL_PRODUCT_CODE));

// The target gross margin of a sell tier: 'unit' (target_margin, 0.55), 'half'
// (target_margin_half, 0.45), 'full' (target_margin_full, 0.40), the tier compared exactly;
// any other text is 'unit'. A stored value that is not a number reads as the default.
double target_margin(db::Connection& conn, const QString& tier = QStringLiteral("unit"));

// The price in whole dollars (halves to the even dollar) that keeps the tier's target
// margin on the product's landed cost; 0 when there is no cost to price against.
double suggested_price(db::Connection& conn, const db::Row& product, const QString& tier = QStringLiteral("unit"));

struct TierMargin {
    std::optional<double> price = std::nullopt;   // nullopt when 0, NULL or not read
    std::optional<double> margin = std::nullopt;  // realised against the landed cost; nullopt without a price

    bool operator==(const TierMargin&) const = default;
};

struct TierMargins {
    double landed = 0.0;
    TierMargin unit = {};  // price_unit
    TierMargin half = {};  // price_half_kit
    TierMargin full = {};  // price_full_kit
};

// The product's landed cost and, per sell tier, its stored price and the margin it keeps.
TierMargins tier_margins(db::Connection& conn, const db::Row& product);

// Bac-water vials one peptide vial uses: bac_ml_per_recon ÷ bac_vial_ml (0 there is 10).
double bac_ratio(db::Connection& conn);

// ---------------------------------------------------------------- monthly demand

// Product id to the vials per 30 days the active clients (and their stack items) consume;
// a product any of them uses has an entry, even at 0.
using MonthlyVialsMap = std::map<std::int64_t, double>;

// The one demand figure stock planning reads: dose-driven and ladder-aware, or in dose-free
// mode from the demand models, delivery history and flat planning rates. Products, ladders,
// stack items, persons and the dose-free sources are each read once.
MonthlyVialsMap monthly_vials_by_product(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);
// The same on each of `days`, in their order, from one read of the book: a projection's months.
std::vector<MonthlyVialsMap> monthly_vials_by_product_on(db::Connection& conn, const std::vector<QDate>& days);

// What the wholesale program gives up: the monthly gross margin of the active wholesale
// clients at retail less the same at their discount.
struct WholesaleImpact {
    double given_up_per_mo = 0.0;
    int wholesale_clients = 0;
    bool enabled = false;  // the setting wholesale_enabled as it stands
};

// Over every active client with a wholesale tier above 0 and a known primary product, at the
// real date. Without `discounts` the four stored discounts apply whether or not the program
// is on; a map passed previews a scale not saved yet.
WholesaleImpact wholesale_impact(db::Connection& conn,
                                 const std::optional<WholesaleDiscounts>& discounts = std::nullopt);

// ---------------------------------------------------------------- rolling inventory

// The stocking picture of one active product: demand through the planning lead plus the
// reorder buffer against stock on hand and on the way.
struct StockPosture {
    std::int64_t product_id = 0;
    QString code = {};
    QString name = {};
    double weekly_demand = 0.0;   // monthly × 12 ÷ 52
    double monthly_demand = 0.0;
    double on_hand = 0.0;         // available now in the replay
    double incoming = 0.0;        // pending restocks plus vials on open orders
    double position = 0.0;        // on hand + incoming
    std::optional<double> weeks_of_cover = std::nullopt;  // none for an idle product
    double reorder_point = 0.0;
    double par_target = 0.0;
    double gap = 0.0;             // par target − position, never below 0
    double suggested_vials = 0.0;
    long long suggested_kits = 0;
    QString status = {};          // 'reorder', 'below_par', 'ok' or 'idle'
    int incoming_orders = 0;
    std::optional<long long> inflight_eta_days = std::nullopt;
    bool addressed = false;       // below par but for the open orders on their way
};

// The list's sort order by status.
extern const std::map<QString, int> STATUS_RANK;

// Every active product with demand or stock, most pressing first (status rank, then fewest
// weeks of cover, an idle product's none counting as 9999). Demand is taken at the real date;
// stock and open orders at `today`. Products, the ledger, orders, suppliers, persons and
// stack items are each read once. Throws std::invalid_argument when a product's suggested
// order cannot be counted in kits.
std::vector<StockPosture> rolling_inventory(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);
// The same over a replay the caller already holds (`compute_stock` at the same `today`), so a
// caller that shows both reads the ledger once.
std::vector<StockPosture> rolling_inventory(db::Connection& conn,
                                            const std::map<std::int64_t, inventory::StockState>& stock,
                                            const std::optional<QDate>& today = std::nullopt);

// Vials owed to a person of one product.
struct OwedItem {
    std::int64_t person_id = 0;
    QString name = {};
    QString product_code = {};
    double qty = 0.0;
    std::optional<std::int64_t> product_id = std::nullopt;
};

// Open owed reservations (a NULL status is open) less their releases, per person and
// product, above 0, largest first. One statement over the open reservations' index, kept on
// the connection until the ledger, a person or a product is written (db::keep_derived).
std::vector<OwedItem> owed_to_people(db::Connection& conn);

// The newest `limit` ledger events (by day, then id), each with its product's `code` and its
// person's name as `person_name` (NULL when either is gone). One statement.
std::vector<db::Row> recent_ledger_events(db::Connection& conn, int limit);

// Products an active or paused client, an order line or a ledger event names (for the ledger,
// products that still exist). One statement.
std::set<std::int64_t> tracked_product_ids(db::Connection& conn);

}  // namespace cw::franchisee
