// Product records as the window's pickers and editors read them. The duplicate audit and
// merge (products.h) share the namespace; this file holds the plain reads and writes of the
// product table itself.
#pragma once

#include "app/core/db.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cw::products {

// One product as a picker lists it.
struct ProductChoice {
    std::int64_t id = 0;
    QString code{};  // empty for NULL
    QString name{};  // empty for NULL
};

enum class ProductOrder {
    ByTier,  // tier, then code, then id: the order of stock and ordering screens
    ByName,  // name, then id: the order of sourcing screens
};

// The active products in `order`.
std::vector<ProductChoice> active_products(db::Connection& conn, ProductOrder order = ProductOrder::ByTier);

// Any product, active or not, by id; none when no product has that id.
std::optional<ProductChoice> product_choice(db::Connection& conn, std::int64_t id);

// Any product, active or not, with exactly that code (the lowest id of several); none
// when no product has it.
std::optional<ProductChoice> product_by_code(db::Connection& conn, const QString& code);

// Whether at least one product is active.
bool has_active_product(db::Connection& conn);

}  // namespace cw::products
