#include "app/stock/pricelist_import.h"

#include "app/core/money.h"
#include "app/core/rounding.h"
#include "app/stock/suppliers.h"

#include <map>
#include <utility>

namespace cw::pricelist {

namespace {

// The name reduced to what matching compares: lower case a-z and 0-9 only.
QString name_key(const QString& name) {
    QString key;
    for (const QChar c : name.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) key += c;
    return key;
}

struct Match {
    std::int64_t id = 0;
    QString code{};
    bool has_unit = false;
};

// The first product whose code equals `code` regardless of (ASCII) case, as the database
// lower-cases it.
std::optional<Match> match_by_code(db::Connection& conn, const QString& code) {
    const auto row = conn.query_one(
        "SELECT id, code, strength_unit FROM product WHERE lower(code) = lower(?) ORDER BY id LIMIT 1", {code});
    if (!row) return std::nullopt;
    return Match{row->integer("id"), row->text_or_empty("code"), !row->is_null("strength_unit")};
}

std::optional<Match> match_by_id(db::Connection& conn, std::int64_t id) {
    const auto row = conn.query_one("SELECT id, code, strength_unit FROM product WHERE id = ?", {id});
    if (!row) return std::nullopt;
    return Match{row->integer("id"), row->text_or_empty("code"), !row->is_null("strength_unit")};
}

PriceListPreviewRow error_row(int line, const QString& key, const QString& message) {
    return {.line = line, .status = imports::STATUS_ERROR, .key = key, .action = {}, .message = message, .data = {}};
}

}  // namespace

std::optional<std::int64_t> _match_by_name_strength(db::Connection& conn, const QString& name, double value,
                                                    const QString& unit) {
    if (name.isEmpty() || !(value > 0) || unit.isEmpty()) return std::nullopt;
    const QString key = name_key(name);
    if (key.isEmpty()) return std::nullopt;
    const std::vector<db::Row> candidates =
        unit.compare(QLatin1String("mg"), Qt::CaseInsensitive) == 0
            ? conn.query("SELECT id, name FROM product WHERE (strength_value = ? AND lower(strength_unit) = 'mg') "
                         "OR (strength_value IS NULL AND strength_mg = ?) ORDER BY id",
                         {value, value})
            : conn.query("SELECT id, name FROM product WHERE strength_value = ? AND lower(strength_unit) = lower(?) "
                         "ORDER BY id",
                         {value, unit});
    std::optional<std::int64_t> found;
    for (const db::Row& p : candidates) {
        if (name_key(p.text_or_empty("name")) != key) continue;
        if (found) return std::nullopt;  // several: none is the one
        found = p.integer("id");
    }
    return found;
}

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

PriceListPreview preview(db::Connection& conn, std::int64_t supplier_id, const PriceListRows& records,
                         const PreviewOptions& options) {
    std::optional<QString> channel;
    if (options.channel && !options.channel->trimmed().isEmpty()) channel = options.channel->trimmed();

    PriceListPreview out;
    // What the ready rows so far plan: a new product by lower-cased code, an offering by product
    // and channel (the channel is the import's, so the product alone tells them apart).
    std::map<QString, int> new_codes;
    std::map<std::int64_t, int> offered;
    int line = 0;
    for (const PriceListRow& rec : records) {
        ++line;
        const QString code = rec.code.trimmed();
        const QString name = rec.product.trimmed();
        const QString spec = rec.specification.trimmed();
        const std::optional<double> price = _price(rec.price);
        const Spec parsed = parse_spec(spec);
        const Strength strength = parse_strength(spec);
        const std::int64_t kit_size = rec.single_vial ? 1 : parsed.kit_size;

        std::optional<Match> match;
        if (!code.isEmpty()) {
            match = match_by_code(conn, code);
        } else if (!name.isEmpty()) {
            if (const auto id = _match_by_name_strength(conn, name, strength.value, strength.unit))
                match = match_by_id(conn, *id);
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
            match = match_by_code(conn, product_code);
            if (match) product_code = match->code;
        }
        if (!price || *price <= 0) {
            out.rows.push_back(error_row(line, product_code, QStringLiteral("Missing or invalid price.")));
            continue;
        }

        RowPlan plan;
        plan.code = product_code;
        plan.their_code = code.isEmpty() ? product_code : code;
        plan.product_name = name.isEmpty() ? product_code : name;
        plan.spec = spec;
        plan.strength_mg = parsed.strength_mg;
        plan.strength_value = strength.value;
        plan.strength_unit = strength.unit;
        plan.kit_size = kit_size;
        plan.cost_full_kit = *price;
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
            const auto offering = conn.scalar(
                "SELECT id FROM supplier_product WHERE supplier_id = ? AND product_id = ? AND COALESCE(channel, '') = ? "
                "ORDER BY id LIMIT 1",
                {supplier_id, match->id, channel.value_or(QString())});
            if (offering) plan.offering_id = offering->as_integer();
        }

        // A list naming one product twice would create it twice, or write one offering twice
        // with the later price winning unseen: the later line is shown as an error to fix.
        const auto earlier = match ? offered.find(match->id) : offered.end();
        const auto earlier_new = match ? new_codes.end() : new_codes.find(product_code.toLower());
        if (earlier != offered.end() || earlier_new != new_codes.end()) {
            const int first = earlier != offered.end() ? earlier->second : earlier_new->second;
            out.rows.push_back(error_row(
                line, product_code,
                QStringLiteral("Repeats line %1 of the list: '%2' is already imported there; fix or remove one of them.")
                    .arg(first)
                    .arg(product_code)));
            continue;
        }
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
        QString message = plan.product_name + QStringLiteral(" \u00b7 ") + spec + QStringLiteral(" \u00b7 ") +
                          money::usd(plan.cost_per_vial) + QStringLiteral("/vial");
        if (!plan.tiers.empty()) message += QStringLiteral(" \u00b7 %1 bulk tier(s)").arg(plan.tiers.size());
        if (!code.isEmpty() && code != product_code)
            message += QStringLiteral("  [%1 \u2192 %2]").arg(code, product_code);
        out.rows.push_back({.line = line,
                            .status = imports::STATUS_READY,
                            .key = product_code,
                            .action = action,
                            .message = message,
                            .data = std::move(plan)});
    }
    for (const PriceListPreviewRow& row : out.rows) ++(row.ready() ? out.ready : out.errors);
    return out;
}

ApplyResult apply(db::Connection& conn, std::int64_t supplier_id, const PriceListPreview& preview) {
    ApplyResult result;
    // The pricelist_import unit: every product, offering, tier and price change of the list
    // lands together, or none of them does.
    db::UnitOfWork pricelist_import(conn);
    for (const PriceListPreviewRow& row : preview.rows) {
        if (!row.ready() || !row.data) continue;
        const RowPlan& plan = *row.data;
        const db::Value strength_value = plan.strength_value != 0 ? db::Value(plan.strength_value) : db::Value();
        const db::Value strength_unit = plan.strength_unit.isEmpty() ? db::Value() : db::Value(plan.strength_unit);
        std::int64_t product_id = 0;
        if (!plan.product_id) {
            conn.exec("INSERT INTO product(code, name, strength_mg, strength_value, strength_unit, cost_per_vial, "
                      "active, tier) VALUES(?, ?, ?, ?, ?, ?, 1, 2)",
                      {plan.code, plan.product_name, plan.strength_mg, strength_value, strength_unit,
                       plan.cost_per_vial});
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
        const db::Value channel = plan.channel ? db::Value(*plan.channel) : db::Value();
        const QString their_code = plan.their_code.isEmpty() ? plan.code : plan.their_code;
        const std::int64_t kit_size = plan.kit_size != 0 ? plan.kit_size : 10;
        std::int64_t offering_id = 0;
        if (plan.offering_id) {
            offering_id = *plan.offering_id;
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
        conn.exec("DELETE FROM supplier_price_tier WHERE offering_id = ?", {offering_id});
        for (const PriceTier& t : plan.tiers)
            if (t.min_kits > 1 && t.cost_per_kit != 0)
                conn.exec("INSERT INTO supplier_price_tier(offering_id, min_kits, cost_per_kit) VALUES(?, ?, ?)",
                          {offering_id, t.min_kits, t.cost_per_kit});
        ++result.imported;
    }
    pricelist_import.commit();
    return result;
}

}  // namespace cw::pricelist
