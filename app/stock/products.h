// The duplicate-product audit and merge. Imports keyed by supplier codes can leave the same
// compound at the same strength as two products; the audit finds them by identity (the
// normalised name plus the strength) and shows how much each copy is used, and the merge
// folds a reviewed group into the product the operator keeps. Nothing runs the merge by itself.
#pragma once

#include "app/core/db.h"

#include <QString>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace cw::products {

// The tables whose product_id the audit counts and the merge repoints, in this order.
extern const std::array<QString, 10> PRODUCT_REFS;

struct DuplicateProduct {
    std::int64_t id = 0;
    QString code{};  // empty for NULL
    QString name{};  // empty for NULL
    double strength_mg = 0;  // NULL as 0
    // Rows naming the product in each table of PRODUCT_REFS, in that order.
    std::vector<std::pair<QString, std::int64_t>> usage{};
    std::int64_t total_refs = 0;
};

struct DuplicateGroup {
    QString name{};          // the name of the group's first product in id order
    double strength_mg = 0;  // that product's strength_mg
    QString strength{};      // "60mg", "5000iu"; "unknown" without a unit
    // Only a group whose strength has a unit is confident; one without may join different
    // products (two vial sizes both stored as 0 mg) and is listed for review only.
    bool confident = false;
    // Most used first (total_refs descending, then id), so the first is the natural keeper.
    std::vector<DuplicateProduct> products{};
};

// Every set of two or more products sharing an identity: confident groups first, then by
// name, then by strength text. Reads only.
std::vector<DuplicateGroup> duplicate_groups(db::Connection& conn);

struct MergeResult {
    int merged = 0;               // products deleted
    int offerings_repointed = 0;  // offerings moved to the kept product
    int offerings_dropped = 0;    // offerings deleted because the kept product had that supplier and channel
    int rows = 0;                 // rows repointed outside supplier_product
};

// Folds `drop_ids` into `keep_id`: offerings on a (supplier, channel) the kept product
// already has are deleted with their tiers and price history, the others move; every other
// row naming a dropped product (PRODUCT_REFS, fulfilment-recipe lines on either side, the
// label print log) is repointed; then the dropped products are deleted. One unit of work:
// when the database refuses any step (two default demand models or two of one name on the
// kept product) nothing remains and the db::Error reaches the caller. `keep_id` among
// `drop_ids` is ignored; with nothing left the database is not touched. A `keep_id` that
// names no product throws std::invalid_argument before any write.
MergeResult merge_products(db::Connection& conn, std::int64_t keep_id, const std::vector<std::int64_t>& drop_ids);

}  // namespace cw::products
