// A supplier's price list becoming that supplier's offerings, in two steps: a preview that
// ties every record to a catalogue product (or plans a new one) and says what importing it
// would do, writing nothing; then an apply that writes the ready rows all or nothing. The
// list's price is the price of one kit; the price per vial follows from the pack size. A
// channel chosen for the whole import lands the list as offerings of their own on it.
#pragma once

#include "app/core/db.h"
#include "app/core/imports.h"
#include "app/stock/pricelist.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cw::pricelist {

// What importing one ready record carries out.
struct RowPlan {
    QString code{};          // the product code: the matched product's, else the record's, else generated
    QString their_code{};    // the record's code, else `code`
    QString product_name{};  // the record's name, else `code`
    QString spec{};
    double strength_mg = 0;
    double strength_value = 0;
    QString strength_unit{};
    std::int64_t kit_size = 10;
    double cost_full_kit = 0;  // the kit price
    double cost_per_vial = 0;  // kit price ÷ kit size, to 4 decimals
    std::optional<std::int64_t> product_id{};
    bool create_product = false;
    std::vector<PriceTier> tiers{};
    std::optional<QString> channel{};
    std::optional<std::int64_t> offering_id{};  // the supplier's offering of the product on the channel
};

using PriceListPreviewRow = imports::PreviewRow<RowPlan>;

// The dry run: one row per record, in record order.
struct PriceListPreview {
    std::vector<PriceListPreviewRow> rows{};
    int ready = 0;
    int errors = 0;
    int new_products = 0;  // ready rows that create a product
};

struct PreviewOptions {
    bool create_missing = true;           // plan records matching no product as new products
    std::optional<QString> channel{};     // trimmed; empty means none
};

// Plans every record against the product and supplier_product tables, each read once into
// memory, so the time grows with the list and the catalogue, never with their product.
// Writes nothing. `progress` counts records and may cancel (cw::Cancelled) between them.
PriceListPreview preview(db::Connection& conn, std::int64_t supplier_id, const PriceListRows& records,
                         const PreviewOptions& options = {}, const Progress& progress = Progress::none());

struct ApplyResult {
    int imported = 0;
    int created_products = 0;
};

// Writes the preview's ready rows in order as one unit of work (nesting inside a caller's):
// new products, then each offering added or updated with its kit-price change logged and its
// tiers replaced. Any failure undoes the whole import and is passed on. `progress` counts the
// preview's rows and may cancel between them and before the end: a cancelled import throws
// Cancelled and leaves the database as it was.
ApplyResult apply(db::Connection& conn, std::int64_t supplier_id, const PriceListPreview& preview,
                  const Progress& progress = Progress::none());

// The one product whose name reduced to a-z and 0-9 equals the name's and whose strength is
// (value, unit); none for no or several such products.
std::optional<std::int64_t> _match_by_name_strength(db::Connection& conn, const QString& name, double value,
                                                    const QString& unit);

// A code for a record without one: the name's ASCII letters and digits in capitals, at most 8
// ("ITEM" when none), then every digit of the pack text ("Adamax", "10mg" → ADAMAX10).
QString _gen_code(const QString& name, const QString& spec);

}  // namespace cw::pricelist
