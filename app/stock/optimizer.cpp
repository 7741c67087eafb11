#include "app/stock/optimizer.h"

namespace cw::optimizer {

double landed_per_vial(double kits, double price_per_kit, double shipping, double vials_per_kit) {
    const double vials = kits * vials_per_kit;
    if (vials == 0.0) return 0.0;
    return (kits * price_per_kit + shipping) / vials;
}

}  // namespace cw::optimizer
