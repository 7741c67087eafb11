// The supplier recommend_supplier would name, for every product at once: for pages that show
// one recommendation per row and must not ask per row.
#pragma once

#include "app/core/db.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace cw::suppliers {

struct SupplierPick {
    std::int64_t offering_id = 0;
    std::optional<std::int64_t> supplier_id{};
    QString supplier_name{};
    bool preferred = false;  // the operator marked the offering preferred
};

// Product id to the offering recommend_supplier picks (the first preferred, else the first at
// the lowest non-zero landed cost, else the first active offering of an active supplier);
// a product without one is absent. Offerings are read once and priced through one
// Sourcing::load. Read-only.
std::map<std::int64_t, SupplierPick> recommend_suppliers(db::Connection& conn);

}  // namespace cw::suppliers
