#include "app/stock/product_records.h"

namespace cw::products {

namespace {

ProductChoice choice_of(const db::Row& r) {
    return {.id = r.integer("id"), .code = r.text_or_empty("code"), .name = r.text_or_empty("name")};
}

}  // namespace

std::vector<ProductChoice> active_products(db::Connection& conn, ProductOrder order) {
    const QString sql = order == ProductOrder::ByTier
                            ? QStringLiteral("SELECT id, code, name FROM product WHERE active = 1 ORDER BY tier, code, id")
                            : QStringLiteral("SELECT id, code, name FROM product WHERE active = 1 ORDER BY name, id");
    std::vector<ProductChoice> out;
    for (const db::Row& r : conn.query(sql)) out.push_back(choice_of(r));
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
    return conn.scalar(QStringLiteral("SELECT 1 FROM product WHERE active = 1 LIMIT 1")).has_value();
}

}  // namespace cw::products
