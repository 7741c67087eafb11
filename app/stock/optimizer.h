// The kit-order optimizer: pure arithmetic over order sizes and prices, with no database.
#pragma once

namespace cw::optimizer {

// The landed cost per vial of an order: (kits × price per kit + shipping) ÷ (kits × vials
// per kit), shipping spread over every vial of the order; 0 when the order holds no vials.
double landed_per_vial(double kits, double price_per_kit, double shipping, double vials_per_kit = 10.0);

}  // namespace cw::optimizer
