// Purchase orders: fulfilment stages read from the artifacts an order carries, and the
// lead times learned from the dates of past orders.
#pragma once

#include "app/db.h"

#include <optional>

namespace cw::orders {

// Vials in one kit of an order line. The column is 0 or NULL on lines entered before it
// was asked for, and those kits held 10 vials; every reader of order lines counts them so.
inline constexpr double DEFAULT_VIALS_PER_KIT = 10.0;
double vials_per_kit(const std::optional<double>& stored);
double vials_per_kit(const db::Value& stored);

}  // namespace cw::orders
