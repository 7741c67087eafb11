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

// One active product as a strength preset: how a picker names it and its strength in mg.
struct ProductStrength {
    ProductChoice product{};
    std::optional<double> strength_mg{};  // none for NULL
};

// The active products by tier, then code, then id, with their strength in mg.
std::vector<ProductStrength> active_product_strengths(db::Connection& conn);

// Any product, active or not, by id; none when no product has that id.
std::optional<ProductChoice> product_choice(db::Connection& conn, std::int64_t id);

// Any product, active or not, with exactly that code (the lowest id of several); none
// when no product has it.
std::optional<ProductChoice> product_by_code(db::Connection& conn, const QString& code);

// Whether at least one product is active.
bool has_active_product(db::Connection& conn);

// The whole product row as stored; none when no product has that id.
std::optional<db::Row> product_row(db::Connection& conn, std::int64_t id);
// Every product row, active or not, by tier, then code.
std::vector<db::Row> all_products(db::Connection& conn);

// The product editor's fields, written whole by save_product.
struct ProductFields {
    QString name{};
    double strength = 0;  // 0: no strength
    QString strength_unit{};  // "mg", "iu" or "ml"; strength_mg holds the strength only for "mg"
    std::int64_t tier = 2;
    std::optional<std::int64_t> shelf_life_days{};  // none: the app's default shelf life
    double cost_per_vial = 0;
    double price_unit = 0;
    double price_half_kit = 0;
    double price_full_kit = 0;
    bool active = true;
    // The dose-page schedule chosen: none keeps the stored one (dose-free mode does not show
    // it); a choice holding no template means "match the product family".
    struct Schedule {
        std::optional<std::int64_t> dose_template_id{};
    };
    std::optional<Schedule> schedule{};
};

// Writes the fields over the product as one unit of work. A name that is empty once trimmed,
// a figure that is not a number or is negative throw std::invalid_argument, and a product
// that no longer exists std::out_of_range, before anything is written.
void save_product(db::Connection& conn, std::int64_t id, const ProductFields& fields);

// A product made from a catalogue entry.
struct NewProduct {
    QString code{};
    QString name{};
    double strength_mg = 0;
    double cost_per_vial = 0;
    double price_unit = 0;
    std::int64_t tier = 2;
};

// Inserts the product, active, unless a product's code already matches its code regardless
// of case (imports match codes that way, so "tr60" beside "TR60" would make every later match
// ambiguous); the check and the insert are one unit of work. Returns the new id, or none when
// the code is taken. Figures that are not numbers or are negative throw std::invalid_argument.
std::optional<std::int64_t> add_product(db::Connection& conn, const NewProduct& product);

}  // namespace cw::products
