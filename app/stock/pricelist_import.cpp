/*
 * Turns the records of a supplier's price list into catalogue and offering changes in two steps.
 * preview reads the products and the supplier's offerings on the chosen channel once, matches each
 * record against them in memory and gives one row per record, either an error or a ready row
 * carrying a complete plan; it writes nothing. apply then walks those rows and carries out the
 * plans in one unit of work. It uses the product and offering ids found by preview without looking
 * them up again, so both calls need the same database and the same supplier.
 */
#include "app/stock/pricelist_import.h"

#include "app/core/money.h"
#include "app/core/rounding.h"
#include "app/stock/offerings.h"

#include <QHash>

#include <map>
#include <unordered_map>
#include <utility>

namespace cw::pricelist {

namespace {

// The name reduced to what matching compares: lower case a-z and 0-9 only.
QString name_key(const QString& name) {
    // "Vitamin B-12" becomes "vitaminb12", so spacing, hyphens and case don't hinder a match. A
    // name without any a-z or 0-9 gives an empty key, which the catalogue neither stores nor looks
    // up; otherwise all such names would match one another.
    QString key;
    for (const QChar c : name.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) key += c;
    return key;
}

// Lets the standard maps hash QString keys through Qt's qHash. Equality is still exact, so a key
// must be folded the same way when it is stored and when it is looked up.
struct TextHash {
    std::size_t operator()(const QString& text) const { return qHash(text); }
};

// SQLite's lower(): ASCII letters only, as the database compares codes.
QString ascii_lower(const QString& text) {
    // "ÄB1" becomes "Äb1": letters outside ASCII stay as they are, where QString::toLower would
    // change them too.
    QString out = text;
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    return out;
}

struct Match {
    std::int64_t id = 0;
    QString code{};
    bool has_unit = false;
};

// A product as matching reads it. A strength that is no number is none, as SQL compares it.
struct Product {
    Match match{};
    QString name_key{};
    // Kept apart from strength_value because a stored text that is no number also leaves
    // strength_value empty. Only a true NULL allows the fallback to strength_mg.
    bool value_null = true;
    std::optional<double> strength_value{};  // a number, else none
    QString strength_unit{};  // lower case (ASCII), empty for NULL
    std::optional<double> strength_mg{};
};

// The product table read once, for a preview to look every line up in memory: by code
// regardless of (ASCII) case and by name and strength, each answer the one the per-line
// statements gave (the first product by id for a code).
class Catalogue {
public:
    // Rows come in id order, and by_code_ keeps the first entry for a code, which is how the
    // lowest id wins. Dropping the ORDER BY would leave that choice to chance.
    explicit Catalogue(db::Connection& conn) {
        db::Statement st(conn,
                         "SELECT id, code, name, "
                         "CASE WHEN typeof(strength_value) IN ('integer', 'real') THEN strength_value END, "
                         "lower(strength_unit), "
                         "CASE WHEN typeof(strength_mg) IN ('integer', 'real') THEN strength_mg END, "
                         "strength_value IS NULL "
                         "FROM product ORDER BY id");
        while (st.step()) {
            Product p;
            p.match = {st.integer(0), st.is_null(1) ? QString() : st.text(1), !st.is_null(4)};
            p.name_key = name_key(st.is_null(2) ? QString() : st.text(2));
            if (!st.is_null(3)) p.strength_value = st.real(3);
            if (!st.is_null(4)) p.strength_unit = st.text(4);
            if (!st.is_null(5)) p.strength_mg = st.real(5);
            p.value_null = st.integer(6) != 0;
            // The maps hold positions, not pointers, because products_ moves its elements as it
            // grows. The position is taken before the push_back below, so it is the index this
            // product will get.
            const std::size_t at = products_.size();
            if (!st.is_null(1)) by_code_.try_emplace(ascii_lower(p.match.code), at);
            by_id_.emplace(p.match.id, at);
            if (!p.name_key.isEmpty()) by_name_[p.name_key].push_back(at);
            products_.push_back(std::move(p));
        }
    }

    // The first product whose code equals `code` regardless of (ASCII) case.
    std::optional<Match> by_code(const QString& code) const {
        const auto it = by_code_.find(ascii_lower(code));
        if (it == by_code_.end()) return std::nullopt;
        return products_[it->second].match;
    }

    std::optional<Match> by_id(std::int64_t id) const {
        const auto it = by_id_.find(id);
        if (it == by_id_.end()) return std::nullopt;
        return products_[it->second].match;
    }

    // The one product of that reduced name and strength; none for no or several.
    std::optional<std::int64_t> by_name_strength(const QString& name, double value, const QString& unit) const {
        // Written as !(value > 0) so that NaN is turned away along with zero and negative values.
        // Without a strength, a name alone never matches.
        if (name.isEmpty() || !(value > 0) || unit.isEmpty()) return std::nullopt;
        const QString key = name_key(name);
        if (key.isEmpty()) return std::nullopt;
        const auto it = by_name_.find(key);
        if (it == by_name_.end()) return std::nullopt;
        // Only mg has a second place to look. A wanted 5 mg fits a product stored as 5 with unit
        // "mg", or one whose strength_value is NULL and whose strength_mg is 5; any other unit
        // must agree in both value and unit.
        const bool mg = unit.compare(QLatin1String("mg"), Qt::CaseInsensitive) == 0;
        const QString wanted = ascii_lower(unit);
        std::optional<std::int64_t> found;
        for (const std::size_t at : it->second) {
            const Product& p = products_[at];
            // A product without a stored strength value is matched in mg by its old strength_mg.
            const bool same = mg ? (p.strength_value == value && p.strength_unit == QLatin1String("mg")) ||
                                       (p.value_null && p.strength_mg == value)
                                 : p.strength_value == value && p.strength_unit == wanted;
            if (!same) continue;
            if (found) return std::nullopt;  // several: none is the one
            found = p.match.id;
        }
        return found;
    }

private:
    std::vector<Product> products_;
    std::unordered_map<QString, std::size_t, TextHash> by_code_;
    std::unordered_map<std::int64_t, std::size_t> by_id_;
    std::unordered_map<QString, std::vector<std::size_t>, TextHash> by_name_;
};

// The supplier's offerings on one channel by product: the lowest id of each, read once.
std::unordered_map<std::int64_t, std::int64_t> offerings_on(db::Connection& conn, std::int64_t supplier_id,
                                                            const QString& channel) {
    // A NULL channel in the table counts as the empty text. Rows come in id order and try_emplace
    // ignores later ones, so the lowest offering id stands for the product.
    std::unordered_map<std::int64_t, std::int64_t> out;
    db::Statement st(conn,
                     "SELECT product_id, id FROM supplier_product WHERE supplier_id = ? AND COALESCE(channel, '') = ? "
                     "AND product_id IS NOT NULL ORDER BY id",
                     {supplier_id, channel});
    while (st.step()) out.try_emplace(st.integer(0), st.integer(1));
    return out;
}

// The row carries no plan, so apply passes over it. The key is the product code when one is known
// by then, else empty.
PriceListPreviewRow error_row(int line, const QString& key, const QString& message) {
    return {.line = line, .status = imports::STATUS_ERROR, .key = key, .action = {}, .message = message, .data = {}};
}

}  // namespace

// Reads the whole product table on each call. For many lines build one Catalogue and ask it
// repeatedly, as preview does.
std::optional<std::int64_t> _match_by_name_strength(db::Connection& conn, const QString& name, double value,
                                                    const QString& unit) {
    return Catalogue(conn).by_name_strength(name, value, unit);
}

// "Vitamin C" with "500 mg" gives "VITAMINC500". The name is cut to eight characters before the
// digits of the specification are added, so a long name can't push the digits out. A name without
// ASCII letters or digits starts from "ITEM".
QString _gen_code(const QString& name, const QString& spec) {
    QString code;
    for (const QChar c : name)
        if (c.unicode() < 128 && c.isLetterOrNumber()) code += c.toUpper();
    code = code.left(8);
    if (code.isEmpty()) code = QStringLiteral("ITEM");
    for (const QChar c : spec)
        if (c >= u'0' && c <= u'9') code += c;
    return code;
}

// Each record yields exactly one row, in the order given, numbered from 1. The checks run in a
// fixed order (identity, price, permission to create, repetition) and the first that fails decides
// the message.
PriceListPreview preview(db::Connection& conn, std::int64_t supplier_id, const PriceListRows& records,
                         const PreviewOptions& options, const Progress& progress) {
    // A channel of blanks only is the same as no channel.
    std::optional<QString> channel;
    if (options.channel && !options.channel->trimmed().isEmpty()) channel = options.channel->trimmed();

    const Catalogue catalogue(conn);
    const std::unordered_map<std::int64_t, std::int64_t> offerings = offerings_on(conn, supplier_id, channel.value_or(QString()));
    const auto total = static_cast<std::int64_t>(records.size());
    PriceListPreview out;
    out.rows.reserve(records.size());
    // What the ready rows so far plan: a new product by lower-cased code, an offering by product
    // and channel (the channel is the import's, so the product alone tells them apart).
    std::map<QString, int> new_codes;
    // Maps a product id to the line that claimed it, so that a repeat can name that line.
    std::map<std::int64_t, int> offered;
    int line = 0;
    for (const PriceListRow& rec : records) {
        progress.step(line, total);
        ++line;
        const QString code = rec.code.trimmed();
        const QString name = rec.product.trimmed();
        const QString spec = rec.specification.trimmed();
        const std::optional<double> price = _price(rec.price);
        const Spec parsed = parse_spec(spec);
        const Strength strength = parse_strength(spec);
        // A record marked as a single vial overrides the pack size read from its specification,
        // which makes the kit price the vial price as well.
        const std::int64_t kit_size = rec.single_vial ? 1 : parsed.kit_size;

        // A code decides alone: when the line has one that the catalogue doesn't know, its name is
        // not tried, and the line counts as a new product under that code.
        std::optional<Match> match;
        if (!code.isEmpty()) {
            match = catalogue.by_code(code);
        } else if (!name.isEmpty()) {
            if (const auto id = catalogue.by_name_strength(name, strength.value, strength.unit))
                match = catalogue.by_id(*id);
        }
        if (!match && code.isEmpty() && name.isEmpty()) {
            out.rows.push_back(error_row(line, {}, QStringLiteral("Missing product / code.")));
            continue;
        }
        QString product_code;
        if (match) {
            product_code = match->code;
        } else if (!code.isEmpty()) {
            product_code = code;
        } else {
            product_code = _gen_code(name, spec);
            // A generated code that a product already carries is that product, not a second one.
            match = catalogue.by_code(product_code);
            if (match) product_code = match->code;
        }
        // Tested only after the code is settled, so that the error row can show which product it
        // concerns.
        if (!price || *price <= 0) {
            out.rows.push_back(error_row(line, product_code, QStringLiteral("Missing or invalid price.")));
            continue;
        }

        RowPlan plan;
        plan.code = product_code;
        // Keeps the supplier's spelling of the code; a line without a code takes the product's.
        plan.their_code = code.isEmpty() ? product_code : code;
        plan.product_name = name.isEmpty() ? product_code : name;
        plan.spec = spec;
        plan.strength_mg = parsed.strength_mg;
        plan.strength_value = strength.value;
        plan.strength_unit = strength.unit;
        plan.kit_size = kit_size;
        plan.cost_full_kit = *price;
        // A kit of 12 at 85 gives 7.0833 per vial. kit_size must not be 0 here.
        plan.cost_per_vial = round_half_even(*price / static_cast<double>(kit_size), 4);
        plan.create_product = !match;
        if (match) plan.product_id = match->id;
        for (const PriceTier& t : rec.tiers)
            if (t.min_kits != 0 && t.cost_per_kit != 0) plan.tiers.push_back(t);
        plan.channel = channel;

        if (!match && !options.create_missing) {
            out.rows.push_back(error_row(
                line, product_code,
                QStringLiteral("'%1' isn't in your catalog. Enable 'create new products' or add it first.").arg(product_code)));
            continue;
        }
        if (match) {
            if (const auto offering = offerings.find(match->id); offering != offerings.end())
                plan.offering_id = offering->second;
        }

        // A list naming one product twice would create it twice, or write one offering twice
        // with the later price winning unseen: the later line is shown as an error to fix.
        const auto earlier = match ? offered.find(match->id) : offered.end();
        const auto earlier_new = match ? new_codes.end() : new_codes.find(product_code.toLower());
        if (earlier != offered.end() || earlier_new != new_codes.end()) {
            // At most one of the two is set, since a matched line searches only offered and an
            // unmatched one only new_codes.
            const int first = earlier != offered.end() ? earlier->second : earlier_new->second;
            out.rows.push_back(error_row(
                line, product_code,
                QStringLiteral("Repeats line %1 of the list: '%2' is already imported there; fix or remove one of them.")
                    .arg(first)
                    .arg(product_code)));
            continue;
        }
        // Recorded only once every check has passed. A line rejected earlier claims nothing, so a
        // later correct line for the same product can still be ready.
        if (match) {
            offered.emplace(match->id, line);
        } else {
            new_codes.emplace(product_code.toLower(), line);
        }

        QString action;
        if (!match) {
            action = QStringLiteral("Add product + offering");
            ++out.new_products;
        } else {
            action = plan.offering_id ? QStringLiteral("Update offering") : QStringLiteral("Add offering");
        }
        // The texts must be built before the plan is moved into the row below.
        QString message = plan.product_name + QStringLiteral(" \u00b7 ") + spec + QStringLiteral(" \u00b7 ") +
                          money::usd(plan.cost_per_vial) + QStringLiteral("/vial");
        if (!plan.tiers.empty()) message += QStringLiteral(" \u00b7 %1 bulk tier(s)").arg(plan.tiers.size());
        // The comparison is exact, so a line matched despite different case shows both spellings,
        // such as "ab1 → AB1".
        if (!code.isEmpty() && code != product_code)
            message += QStringLiteral("  [%1 \u2192 %2]").arg(code, product_code);
        out.rows.push_back({.line = line,
                            .status = imports::STATUS_READY,
                            .key = product_code,
                            .action = action,
                            .message = message,
                            .data = std::move(plan)});
    }
    progress.step(total, total);
    // Counted from the finished rows, so ready and errors together equal the number of records.
    for (const PriceListPreviewRow& row : out.rows) ++(row.ready() ? out.ready : out.errors);
    return out;
}

// Writes the ready rows in list order and skips the others, so a preview with some errors can
// still be applied. For each row the product comes first, because the offering needs its id, and
// then the offering, because the tiers need its id.
ApplyResult apply(db::Connection& conn, std::int64_t supplier_id, const PriceListPreview& preview,
                  const Progress& progress) {
    ApplyResult result;
    // The pricelist_import unit: every product, offering, tier and price change of the list
    // lands together, or none of them does; a cancel is one more way for it to fail.
    db::UnitOfWork pricelist_import(conn);
    const auto total = static_cast<std::int64_t>(preview.rows.size());
    std::int64_t done = 0;
    for (const PriceListPreviewRow& row : preview.rows) {
        progress.step(done++, total);
        if (!row.ready() || !row.data) continue;
        const RowPlan& plan = *row.data;
        // Zero and empty are stored as NULL. That keeps the strength open for a later import to
        // fill, since the UPDATE below touches only products whose strength_unit is NULL.
        const db::Value strength_value = plan.strength_value != 0 ? db::Value(plan.strength_value) : db::Value();
        const db::Value strength_unit = plan.strength_unit.isEmpty() ? db::Value() : db::Value(plan.strength_unit);
        std::int64_t product_id = 0;
        if (!plan.product_id) {
            conn.exec("INSERT INTO product(code, name, strength_mg, strength_value, strength_unit, cost_per_vial, "
                      "active, tier) VALUES(?, ?, ?, ?, ?, ?, 1, 2)",
                      {plan.code, plan.product_name, plan.strength_mg, strength_value, strength_unit,
                       plan.cost_per_vial});
            // Must be read before the next INSERT, which would replace it.
            product_id = conn.last_insert_id();
            ++result.created_products;
        } else {
            product_id = *plan.product_id;
            // A unit the catalogue already holds is never overwritten.
            if (!plan.strength_unit.isEmpty())
                conn.exec("UPDATE product SET strength_value = ?, strength_unit = ? "
                          "WHERE id = ? AND strength_unit IS NULL",
                          {strength_value, strength_unit, product_id});
        }
        // No channel is stored as NULL, which offerings_on treats as empty, so the next import
        // without a channel finds this offering again and updates it.
        const db::Value channel = plan.channel ? db::Value(*plan.channel) : db::Value();
        const QString their_code = plan.their_code.isEmpty() ? plan.code : plan.their_code;
        // A plan with kit size 0 is stored as a kit of 10.
        const std::int64_t kit_size = plan.kit_size != 0 ? plan.kit_size : 10;
        std::int64_t offering_id = 0;
        const bool replaces_tiers = plan.offering_id.has_value();
        if (plan.offering_id) {
            offering_id = *plan.offering_id;
            // Called before the UPDATE, while the offering still holds its old cost.
            suppliers::log_price_change(conn, offering_id, plan.cost_full_kit);
            conn.exec("UPDATE supplier_product SET supplier_id = ?, product_id = ?, their_code = ?, channel = ?, "
                      "cost_per_vial = ?, cost_full_kit = ?, kit_size = ? WHERE id = ?",
                      {supplier_id, product_id, their_code, channel, plan.cost_per_vial, plan.cost_full_kit, kit_size,
                       offering_id});
        } else {
            conn.exec("INSERT INTO supplier_product(supplier_id, product_id, their_code, channel, cost_per_vial, "
                      "cost_full_kit, kit_size) VALUES(?, ?, ?, ?, ?, ?, ?)",
                      {supplier_id, product_id, their_code, channel, plan.cost_per_vial, plan.cost_full_kit, kit_size});
            offering_id = conn.last_insert_id();
        }
        // An offering inserted just now has no tiers to replace.
        if (replaces_tiers) conn.exec("DELETE FROM supplier_price_tier WHERE offering_id = ?", {offering_id});
        // Tiers that start at 1 kit are left out: of tiers from 1 kit and from 5 kits, only the
        // second is stored. An updated offering whose line has no tiers ends up with none, as its
        // old ones were deleted above.
        for (const PriceTier& t : plan.tiers)
            if (t.min_kits > 1 && t.cost_per_kit != 0)
                conn.exec("INSERT INTO supplier_price_tier(offering_id, min_kits, cost_per_kit) VALUES(?, ?, ?)",
                          {offering_id, t.min_kits, t.cost_per_kit});
        ++result.imported;
    }
    progress.step(total, total);
    // Stays the last step that can fail: an exception raised earlier, even by the final progress
    // call, leaves before the commit.
    pricelist_import.commit();
    return result;
}

}  // namespace cw::pricelist
