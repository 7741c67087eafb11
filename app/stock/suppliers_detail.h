// Readings of supplier and offering rows that the stock folder's supplier sources share; not
// for callers outside app/stock.
#pragma once

#include "app/core/db.h"

#include <optional>

namespace cw::suppliers::detail {

// A 0/1 column read as a flag: NULL, 0 and text that is not a number read as false.
bool flag(const db::Value& v);
// The supplier's ship_cost; 0 when NULL or when there is no supplier.
double ship_cost_of(const std::optional<db::Row>& supplier);

}  // namespace cw::suppliers::detail
