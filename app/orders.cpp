/*
 * Gives the vials per kit to count with, the default replacing NULL or zero.
 */
#include "app/orders.h"

namespace cw::orders {

double vials_per_kit(const std::optional<double>& stored) {
    if (!stored || *stored == 0.0) return DEFAULT_VIALS_PER_KIT;
    return *stored;
}

double vials_per_kit(const db::Value& stored) { return vials_per_kit(stored.as_real()); }

}  // namespace cw::orders
