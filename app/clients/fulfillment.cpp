/*
 * Keeps the recipe of supplies and products that go out with a delivery, and draws a packet's
 * contents from stock. Recipe lines are global or belong to one product; packet_recipe merges the
 * two and resolves rates that depend on settings or the person, packet_for multiplies them by a
 * number of vials, and consume_packet takes the result out of stock. Supplies are drawn through
 * their own stock count, products through ledger events. Writes run in units of work, so a failure
 * leaves no partial change.
 */
#include "app/clients/fulfillment.h"

#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/core/settings.h"
#include "app/model/domain.h"
#include "app/stock/supplies.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <utility>

namespace cw::fulfillment {

const QString FULFILLMENT_USE = QStringLiteral("fulfillment_use");
const QString BAC_RATIO = QStringLiteral("bac_ratio");

namespace {

// A draw this close to what was wanted is a full draw.
constexpr double TOLERANCE = 1e-9;
// Used when the setting is zero or absent; shots_per_vial falls back on it when a person's own
// figure cannot be worked out.
constexpr double TYPICAL_SHOTS = 8.0;

const QString SUPPLY = QStringLiteral("supply");
const QString PRODUCT = QStringLiteral("product");

void refuse_rates(double per_vial, double per_order, double per_shot) {
    // SQLite would store NaN as NULL, and a packet would then quietly lose the line's rate;
    // a negative rate would hand supplies back with every delivery.
    for (double rate : {per_vial, per_order, per_shot}) numbers::checked(rate, QStringLiteral("A recipe rate"));
}

bool is_dynamic_bac(const db::Row& line) {
    // The stored marker is compared whole. A line that carries it takes its per-vial rate from the
    // settings, not from its own column.
    return line.value_or_null("dynamic").as_text() == BAC_RATIO;
}

// The item a line is for: two lines for the same item in one scope are the same item.
struct ItemKey {
    QString kind;
    std::optional<std::int64_t> supply;
    std::optional<std::int64_t> product;
    // Two empty ids compare equal, so lines of the same kind with neither id set count as one
    // item.
    bool operator==(const ItemKey&) const = default;
};

ItemKey key_of(const db::Row& line) {
    return {line.text_or_empty("item_kind"), line.opt_integer("supply_id"), line.opt_integer("product_id")};
}

}  // namespace

std::vector<db::Row> list_components(db::Connection& conn, std::optional<std::int64_t> for_product,
                                     bool active_only) {
    // The two scopes need different SQL, since "= NULL" matches no row. Without a product only the
    // global lines come back, not the lines of all products.
    QString sql = for_product ? QStringLiteral("SELECT * FROM kit_component WHERE for_product_id = ?")
                              : QStringLiteral("SELECT * FROM kit_component WHERE for_product_id IS NULL");
    if (active_only) sql += QStringLiteral(" AND active = 1");
    sql += QStringLiteral(" ORDER BY id");
    db::Params params;
    if (for_product) params.emplace_back(*for_product);
    return conn.query(sql, params);
}

// Inactive lines are included, unlike a listing made with active_only. The rates are the stored
// ones: a dynamic line shows its own per_vial here, while packet_recipe replaces it.
std::vector<RecipeLine> recipe_lines(db::Connection& conn, std::optional<std::int64_t> for_product) {
    std::vector<RecipeLine> out;
    for (const db::Row& line : list_components(conn, for_product, false)) {
        std::optional<QString> dynamic = line.opt_text("dynamic");
        // An empty marker is reported as none, so callers have a single form of "not dynamic" to
        // test.
        if (dynamic && dynamic->isEmpty()) dynamic.reset();
        out.push_back({.id = line.integer("id"),
                       .name = _describe(conn, line).name,
                       .dynamic = dynamic,
                       .per_vial = line.opt_real("per_vial").value_or(0.0),
                       .per_order = line.opt_real("per_order").value_or(0.0),
                       .per_shot = line.opt_real("per_dose").value_or(0.0)});
    }
    return out;
}

// Updates the line when line_id is set and inserts one otherwise, returning its id in both cases.
// An update replaces all ten values, so the caller must pass the whole line, not just what
// changed.
std::int64_t upsert_component(db::Connection& conn, const Component& c) {
    // Checked before the unit opens, so a refused rate has touched nothing.
    refuse_rates(c.per_vial, c.per_order, c.per_shot);
    db::UnitOfWork unit(conn);
    // The order must match the placeholders of both statements below; the update adds the line id
    // at the end for its WHERE.
    const db::Params values = {c.item_kind, c.supply_id, c.product_id, c.for_product_id, c.per_vial, c.per_order,
                               c.per_shot,  c.dynamic,   c.active ? 1 : 0, c.notes};
    std::int64_t id = 0;
    if (c.line_id) {
        db::Params params = values;
        params.emplace_back(*c.line_id);
        conn.exec("UPDATE kit_component SET item_kind = ?, supply_id = ?, product_id = ?, for_product_id = ?, "
                  "per_vial = ?, per_order = ?, per_dose = ?, dynamic = ?, active = ?, notes = ? WHERE id = ?",
                  params);
        id = *c.line_id;
    } else {
        conn.exec("INSERT INTO kit_component(item_kind, supply_id, product_id, for_product_id, per_vial, per_order, "
                  "per_dose, dynamic, active, notes) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  values);
        id = conn.last_insert_id();
    }
    unit.commit();
    return id;
}

void set_rates(db::Connection& conn, std::int64_t line_id, double per_vial, double per_order, double per_shot) {
    refuse_rates(per_vial, per_order, per_shot);
    db::UnitOfWork unit(conn);
    conn.exec("UPDATE kit_component SET per_vial = ?, per_order = ?, per_dose = ? WHERE id = ?",
              {per_vial, per_order, per_shot, line_id});
    // An update that matches no row is not an SQL error, so the count is what reveals a line
    // deleted in the meantime. Throwing before the commit leaves the unit uncommitted.
    if (conn.changes() == 0) throw std::out_of_range("This recipe line no longer exists; nothing was saved.");
    unit.commit();
}

// Returns the number of rows removed, which is 0 for an unknown id and not an error.
int delete_component(db::Connection& conn, std::int64_t line_id) {
    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM kit_component WHERE id = ?", {line_id});
    const int deleted = conn.changes();
    unit.commit();
    return deleted;
}

// Stock is everything received minus everything issued in the ledger; reservations do not lower
// it. TOTAL gives 0.0 where SUM would give NULL, so a product without events has 0. The result can
// be negative.
double packet_on_hand(db::Connection& conn, std::int64_t product_id) {
    const auto v = conn.scalar("SELECT TOTAL(qty_in) - TOTAL(qty_out) FROM inventory_event WHERE product_id = ?",
                               {product_id});
    return v ? v->as_real().value_or(0.0) : 0.0;
}

// Resolves a line to a display name, a unit and the stock at this moment. A deleted item or a line
// without a usable id yields a placeholder name with zero stock, so the recipe still lists it and
// it shows up as short.
Description _describe(db::Connection& conn, const db::Row& line) {
    const QString kind = line.value_or_null("item_kind").as_text().value_or(QString());
    const std::optional<std::int64_t> supply_id = line.value_or_null("supply_id").as_integer();
    const std::optional<std::int64_t> product_id = line.value_or_null("product_id").as_integer();
    if (kind == SUPPLY && supply_id) {
        const auto supply = supplies::get_supply(conn, *supply_id);
        if (!supply) return {QStringLiteral("(missing supply)"), QStringLiteral("units"), 0.0};
        QString unit = supply->text_or_empty("unit");
        if (unit.trimmed().isEmpty()) unit = QStringLiteral("units");
        return {supply->text_or_empty("name"), unit, supply->opt_real("qty_on_hand").value_or(0.0)};
    }
    if (kind == PRODUCT && product_id) {
        const auto product = conn.query_one("SELECT code, name FROM product WHERE id = ?", {*product_id});
        if (!product) return {QStringLiteral("(missing product)"), QStringLiteral("vials"), 0.0};
        return {product->text_or_empty("code") + QStringLiteral(" \u2014 ") + product->text_or_empty("name"),
                QStringLiteral("vials"), packet_on_hand(conn, *product_id)};
    }
    return {QStringLiteral("(unset)"), QStringLiteral("units"), 0.0};
}

// Estimates how many shots one vial gives this person, from their effective weekly dose, the
// vial's strength and its shelf life. The typical figure is returned when dosing is switched off
// in the settings, no person is given, either row is missing, the strength is unset or zero, or
// the calculation comes to zero.
double shots_per_vial(db::Connection& conn, std::int64_t product_id, std::optional<std::int64_t> person_id) {
    double typical = settings::get_real(conn, QStringLiteral("typical_shots_per_vial"), TYPICAL_SHOTS);
    if (typical == 0.0) typical = TYPICAL_SHOTS;
    if (settings::dose_free(conn) || !person_id) return typical;

    const auto person = conn.query_one(
        "SELECT weekly_dose_mg, dose_template_id, titration_start_date FROM person WHERE id = ?", {*person_id});
    const auto product = conn.query_one("SELECT strength_mg, shelf_life_days FROM product WHERE id = ?", {product_id});
    if (!person || !product) return typical;
    const std::optional<double> strength = product->opt_real("strength_mg");
    if (!strength || *strength == 0.0) return typical;

    const std::optional<double> dose =
        franchisee::effective_weekly_dose(*person, franchisee::dose_templates_steps(conn));
    // The product's own shelf life wins; the general setting, 60 days by default, fills in when it
    // has none.
    std::optional<double> life = franchisee::product_shelf_life(&*product);
    if (!life) life = settings::get_real(conn, QStringLiteral("shelf_life_days"), 60.0);
    const double shots = domain::shots_per_vial(dose, strength, {.shelf_life_days = life});
    return shots != 0.0 ? shots : typical;
}

// Builds rates that do not depend on the number of vials, so one recipe can serve several packet
// sizes without reading the database again. The stock figures in it are a snapshot from this call.
PacketRecipe packet_recipe(db::Connection& conn, std::int64_t product_id, std::optional<std::int64_t> person_id) {
    const double shots = shots_per_vial(conn, product_id, person_id);

    // The global lines keyed by their item, then the product's overrides in their place.
    std::vector<db::Row> merged;
    const auto place = [&](const db::Row& line) {
        const ItemKey key = key_of(line);
        const auto same = std::find_if(merged.begin(), merged.end(), [&](const db::Row& m) { return key_of(m) == key; });
        // The whole line is replaced, not merged field by field: an override with only per_vial
        // set drops the global per_order and per_shot. Within one scope, a later line for the same
        // item also replaces the earlier one.
        if (same != merged.end()) *same = line;
        else merged.push_back(line);
    };
    for (const db::Row& line : list_components(conn)) place(line);
    for (const db::Row& line : list_components(conn, product_id)) place(line);

    std::optional<double> ratio;
    PacketRecipe recipe;
    for (const db::Row& line : merged) {
        double per_vial = 0.0;
        if (is_dynamic_bac(line)) {
            // Read at most once, and only when some line needs it.
            if (!ratio) ratio = franchisee::bac_ratio(conn);
            per_vial = *ratio;
        } else {
            per_vial = line.opt_real("per_vial").value_or(0.0);
        }
        const Description d = _describe(conn, line);
        recipe.push_back({.item = {.component_id = line.integer("id"),
                                   .item_kind = line.text_or_empty("item_kind"),
                                   .supply_id = line.opt_integer("supply_id"),
                                   .product_id = line.opt_integer("product_id"),
                                   .name = d.name,
                                   .unit = d.unit,
                                   .on_hand = d.on_hand},
                          .per_vial = per_vial,
                          .per_order = line.opt_real("per_order").value_or(0.0),
                          .per_vial_in_shots = line.opt_real("per_dose").value_or(0.0) * shots});
    }
    // QString's < compares code units, so capitals sort before lower case. Lines with equal names
    // keep their merged order.
    std::stable_sort(recipe.begin(), recipe.end(),
                     [](const RecipeRates& a, const RecipeRates& b) { return a.item.name < b.item.name; });
    return recipe;
}

// Scales the recipe to a delivery. A line with 1 per vial, 1 per shot and 8 shots a vial needs 1 ×
// 2 + 8 × 2 = 18 for 2 vials, while a line of 10 per order stays at 10.
std::vector<KitLine> packet_for(const PacketRecipe& recipe, double vials) {
    std::vector<KitLine> packet;
    for (const RecipeRates& line : recipe) {
        const double qty = line.per_vial * vials + line.per_order + line.per_vial_in_shots * vials;
        // The negated test drops NaN as well as zero and negative amounts.
        if (!(qty > 0.0)) continue;
        KitLine& out = packet.emplace_back(line.item);
        out.qty = qty;
        // With 18 needed and 5 on hand, 13 are short; enough stock gives 0.
        out.short_qty = std::max(0.0, qty - out.on_hand);
    }
    return packet;
}

std::vector<KitLine> kit_for_product(db::Connection& conn, std::int64_t product_id, double vials,
                                     std::optional<std::int64_t> person_id) {
    return packet_for(packet_recipe(conn, product_id, person_id), vials);
}

// Creates a starting global recipe from whatever products and supplies can be recognised by code,
// category or name. An item that finds no match is left out, and the count returned covers the
// lines added.
Seeded seed_default_recipe(db::Connection& conn) {
    db::UnitOfWork unit(conn);
    // Inactive lines count as well, so a recipe that was switched off is not seeded again. Nothing
    // has been written at this point, so leaving without a commit loses nothing.
    if (conn.scalar("SELECT 1 FROM kit_component WHERE for_product_id IS NULL LIMIT 1"))
        return {.recipe_existed = true};

    const std::vector<db::Row> all = supplies::list_supplies(conn, {.active_only = false});
    const auto first = [&](const std::function<bool(const QString& name, const QString& category)>& test)
        -> std::optional<std::int64_t> {
        for (const db::Row& s : all)
            if (test(s.text_or_empty("name").toLower(), s.text_or_empty("category").toLower())) return s.integer("id");
        return std::nullopt;
    };
    const auto either = [](std::optional<std::int64_t> a, std::optional<std::int64_t> b) { return a ? a : b; };

    int created = 0;
    const auto add = [&](Component c) {
        // This opens a unit inside the one above; the outer commit comes last, after all lines are
        // in.
        upsert_component(conn, c);
        ++created;
    };
    if (const auto bac = conn.scalar("SELECT id FROM product WHERE code = 'BA10' ORDER BY id LIMIT 1"))
        add({.item_kind = PRODUCT, .product_id = bac->as_integer(), .dynamic = BAC_RATIO,
             .notes = QStringLiteral("Bac water \u2014 per reconstitution volume")});
    if (const auto pads = either(first([](const QString&, const QString& c) { return c == "alcohol pads"; }),
                                 first([](const QString& n, const QString&) { return n.contains("pad"); })))
        add({.item_kind = SUPPLY, .supply_id = pads, .per_vial = 1, .per_shot = 1,
             .notes = QStringLiteral("1 per shot + 1 to cleanse the bac water draw")});
    if (const auto draw = either(first([](const QString& n, const QString&) { return n.contains("lab syring"); }),
                                 first([](const QString& n, const QString&) { return n.contains("luer"); })))
        add({.item_kind = SUPPLY, .supply_id = draw, .per_vial = 1,
             .notes = QStringLiteral("Draw/reconstitution syringe, 1 per vial")});
    // The fallback takes a syringe without "lab" in its name, so that a lab syringe meant for
    // drawing is not chosen as the injector.
    if (const auto injectors = either(
            first([](const QString& n, const QString& c) { return c == "syringes" && n.contains("easy touch"); }),
            first([](const QString& n, const QString& c) { return c == "syringes" && !n.contains("lab"); })))
        add({.item_kind = SUPPLY, .supply_id = injectors, .per_order = 10,
             .notes = QStringLiteral("Injector 10-pack (tracked as individual syringes)")});
    if (const auto mylar = first([](const QString& n, const QString&) { return n.contains("mylar"); }))
        add({.item_kind = SUPPLY, .supply_id = mylar, .per_order = 1, .notes = QStringLiteral("1 mylar bag per order")});
    unit.commit();
    return {.created = created};
}

// Draws what stock allows and reports the rest, so a shortage is a normal result, not an error.
// Explicit lines in the options replace the recipe; the product and the vial count are then not
// used. A bad date or quantity throws before anything is drawn.
PacketResult consume_packet(db::Connection& conn, std::int64_t product_id, double vials, const DrawOptions& o) {
    QString day = dates::iso(dates::today());
    if (o.when) {
        const auto parsed = dates::to_date(*o.when);
        if (!parsed || !dates::in_iso_range(*parsed))
            throw std::invalid_argument("The packet's date is not a date.");
        day = dates::iso(*parsed);
    }
    if (!o.lines) numbers::checked(vials, QStringLiteral("The number of vials"));
    const std::vector<KitLine> lines = o.lines ? *o.lines : kit_for_product(conn, product_id, vials, o.person_id);
    // A line not above 0 is skipped below, so only a quantity that is no number is refused
    // (rates of 1e308 times many vials reach infinity).
    for (const KitLine& line : lines)
        numbers::checked(line.qty, QStringLiteral("A packet quantity"), numbers::Sign::Any);

    // Every draw lands together or not at all: a failure part-way leaves every count as it was.
    db::UnitOfWork unit(conn);
    PacketResult result;
    for (const KitLine& line : lines) {
        if (!(line.qty > 0.0)) continue;
        double got = 0.0;
        if (line.item_kind == SUPPLY && line.supply_id) {
            got = supplies::consume_stock(conn, *line.supply_id, line.qty);
        } else if (line.item_kind == PRODUCT && line.product_id) {
            // Stock is read again here and not taken from the line's snapshot, so two lines for
            // one product cannot both draw the same vials. Negative stock counts as 0. With 18
            // wanted and 5 held, 5 are drawn.
            got = std::min(line.qty, std::max(0.0, packet_on_hand(conn, *line.product_id)));
            // A draw of zero writes no ledger event, though the line still appears in the result.
            if (got > 0.0)
                conn.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, person_id, qty_out, "
                          "status, notes, source_label) VALUES(?, ?, ?, ?, ?, 'Closed', ?, 'Packet')",
                          {day, *line.product_id, FULFILLMENT_USE, o.person_id, got,
                           o.label.value_or(QStringLiteral("Fulfillment packet"))});
        } else {
            // A line without a usable item has nothing to draw from, so it appears in neither
            // list.
            continue;
        }
        // Holds every attempted line with the wanted and drawn amounts, even if nothing was drawn;
        // a short line is listed under shortfalls too.
        result.consumed.push_back({line.name, line.qty, got});
        if (got + TOLERANCE < line.qty) result.shortfalls.push_back({line.name, line.qty, got});
    }
    unit.commit();
    return result;
}

}  // namespace cw::fulfillment
