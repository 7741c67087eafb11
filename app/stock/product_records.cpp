/*
 * Reads and writes rows of the product table, keeping no state between calls. The picker reads
 * select a few columns and share one helper that turns a row into a choice, while the editor reads
 * hand over stored rows whole. Both writes check their figures first, then open a unit of work and
 * commit as their last database step, so a throw or an early return in between leaves without
 * committing.
 */
#include "app/stock/product_records.h"

#include "app/core/numbers.h"

#include <stdexcept>

namespace cw::products {

namespace {

// Needs id, code and name among the selected columns, so a query feeding this must keep all three.
// A NULL code or name becomes the empty string.
ProductChoice choice_of(const db::Row& r) {
    return {.id = r.integer("id"), .code = r.text_or_empty("code"), .name = r.text_or_empty("name")};
}

}  // namespace

std::vector<ProductChoice> active_products(db::Connection& conn, ProductOrder order) {
    // Ending both orders on id keeps products with equal tier and code, or equal names, in the
    // same sequence on every read.
    const QString sql = order == ProductOrder::ByTier
                            ? QStringLiteral("SELECT id, code, name FROM product WHERE active = 1 ORDER BY tier, code, id")
                            : QStringLiteral("SELECT id, code, name FROM product WHERE active = 1 ORDER BY name, id");
    std::vector<ProductChoice> out;
    for (const db::Row& r : conn.query(sql)) out.push_back(choice_of(r));
    return out;
}

std::vector<ProductStrength> active_product_strengths(db::Connection& conn) {
    std::vector<ProductStrength> out;
    for (const db::Row& r : conn.query(QStringLiteral(
             "SELECT id, code, name, strength_mg FROM product WHERE active = 1 ORDER BY tier, code, id")))
        out.push_back({.product = choice_of(r), .strength_mg = r.opt_real("strength_mg")});
    return out;
}

std::optional<ProductChoice> product_choice(db::Connection& conn, std::int64_t id) {
    const auto r = conn.query_one(QStringLiteral("SELECT id, code, name FROM product WHERE id = ?"), {id});
    if (!r) return std::nullopt;
    return choice_of(*r);
}

std::optional<ProductChoice> product_by_code(db::Connection& conn, const QString& code) {
    const auto r = conn.query_one(QStringLiteral("SELECT id, code, name FROM product WHERE code = ? ORDER BY id LIMIT 1"),
                                  {code});
    if (!r) return std::nullopt;
    return choice_of(*r);
}

bool has_active_product(db::Connection& conn) {
    // The row's presence is the answer, not its value, and LIMIT 1 stops the search at the first
    // active product.
    return conn.scalar(QStringLiteral("SELECT 1 FROM product WHERE active = 1 LIMIT 1")).has_value();
}

std::optional<db::Row> product_row(db::Connection& conn, std::int64_t id) {
    return conn.query_one(QStringLiteral("SELECT * FROM product WHERE id = ?"), {id});
}

std::vector<db::Row> all_products(db::Connection& conn) {
    return conn.query(QStringLiteral("SELECT * FROM product ORDER BY tier, code"));
}

void save_product(db::Connection& conn, std::int64_t id, const ProductFields& f) {
    const QString name = f.name.trimmed();
    if (name.isEmpty()) throw std::invalid_argument("Give the product a name.");
    using numbers::checked;
    const double strength = checked(f.strength, QStringLiteral("The strength"));
    // The order must match the placeholders of the UPDATE below, with id last for its WHERE. A
    // strength of 10 mg stores 10 in both strength_mg and strength_value; 5000 iu stores 0 and
    // 5000; a strength of 0 stores 0 and NULL, whatever the unit.
    const db::Params values = {name,
                               f.strength_unit == QStringLiteral("mg") ? strength : 0.0,
                               strength != 0.0 ? std::optional<double>(strength) : std::nullopt,
                               f.strength_unit,
                               f.tier,
                               f.shelf_life_days,
                               checked(f.cost_per_vial, QStringLiteral("The cost per vial")),
                               checked(f.price_unit, QStringLiteral("The unit price")),
                               checked(f.price_half_kit, QStringLiteral("The half-kit price")),
                               checked(f.price_full_kit, QStringLiteral("The full-kit price")),
                               f.active ? 1 : 0,
                               id};
    db::UnitOfWork unit(conn);
    conn.exec(QStringLiteral("UPDATE product SET name = ?, strength_mg = ?, strength_value = ?, strength_unit = ?, "
                             "tier = ?, shelf_life_days = ?, cost_per_vial = ?, price_unit = ?, price_half_kit = ?, "
                             "price_full_kit = ?, active = ? WHERE id = ?"),
              values);
    // Must directly follow the UPDATE, since changes() speaks of the latest statement and the
    // schedule write below would replace its count. A row saved with identical values still counts
    // as changed, so zero means that no product has the id.
    if (conn.changes() == 0)
        throw std::out_of_range(QStringLiteral("Product #%1 no longer exists; nothing was saved.").arg(id).toStdString());
    // Two levels of optional: no schedule skips this write and keeps the stored template, while a
    // schedule holding no template writes NULL.
    if (f.schedule)
        conn.exec(QStringLiteral("UPDATE product SET dose_template_id = ? WHERE id = ?"),
                  {f.schedule->dose_template_id, id});
    unit.commit();
}

std::optional<std::int64_t> add_product(db::Connection& conn, const NewProduct& p) {
    using numbers::checked;
    // Built before the unit of work opens, so a refused figure throws with no transaction begun.
    const db::Params values = {p.code,
                               p.name,
                               checked(p.strength_mg, QStringLiteral("The strength")),
                               checked(p.cost_per_vial, QStringLiteral("The cost per vial")),
                               checked(p.price_unit, QStringLiteral("The sell price")),
                               p.tier};
    db::UnitOfWork unit(conn);
    // NOCASE folds ASCII letters, so "tr60" is refused beside "TR60". The search covers inactive
    // products too, and the return leaves the unit uncommitted with nothing written.
    if (conn.scalar(QStringLiteral("SELECT 1 FROM product WHERE code = ? COLLATE NOCASE LIMIT 1"), {p.code}))
        return std::nullopt;
    conn.exec(QStringLiteral("INSERT INTO product (code, name, strength_mg, cost_per_vial, price_unit, tier, active) "
                             "VALUES (?, ?, ?, ?, ?, ?, 1)"),
              values);
    // Read straight after the INSERT, because another insert on this connection would change it.
    const std::int64_t id = conn.last_insert_id();
    unit.commit();
    return id;
}

}  // namespace cw::products
