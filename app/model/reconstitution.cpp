#include "app/model/reconstitution.h"

#include "app/core/numbers.h"

#include <QString>

#include <cmath>
#include <stdexcept>

namespace cw::reconstitution {

namespace {

// An input as a quantity: absent is 0, and what no vial, syringe or amount can measure is
// refused before it turns every result into NaN.
double amount_of(std::optional<double> value, const char* what) {
    return numbers::checked(value.value_or(0.0), QString::fromUtf8(what));
}

double ratio_or_zero(double numerator, double denominator) {
    return numerator != 0.0 && denominator != 0.0 ? numerator / denominator : 0.0;
}

}  // namespace

double concentration_mg_ml(std::optional<double> strength_mg, std::optional<double> bac_water_ml) {
    return ratio_or_zero(amount_of(strength_mg, "The vial strength"), amount_of(bac_water_ml, "The BAC water"));
}

Reconstitution reconstitute(std::optional<double> strength_mg, std::optional<double> bac_water_ml,
                            std::optional<double> dose_mg, std::optional<double> units_per_ml) {
    Reconstitution r;
    r.strength_mg = amount_of(strength_mg, "The vial strength");
    r.bac_water_ml = amount_of(bac_water_ml, "The BAC water");
    r.dose_mg = amount_of(dose_mg, "The amount");
    const double scale = amount_of(units_per_ml, "The syringe scale");
    r.units_per_ml = scale != 0.0 ? scale : U100;
    r.concentration_mg_ml = ratio_or_zero(r.strength_mg, r.bac_water_ml);
    r.draw_volume_ml = ratio_or_zero(r.dose_mg, r.concentration_mg_ml);
    r.syringe_units = r.draw_volume_ml * r.units_per_ml;
    r.doses_per_vial = ratio_or_zero(r.strength_mg, r.dose_mg);
    r.mg_per_unit = r.concentration_mg_ml / r.units_per_ml;
    r.total_units_per_vial = r.bac_water_ml * r.units_per_ml;
    // Finite inputs can still overflow a quotient or a product; an infinite result would
    // only mislead.
    for (double v : {r.concentration_mg_ml, r.draw_volume_ml, r.syringe_units, r.doses_per_vial, r.mg_per_unit,
                     r.total_units_per_vial})
        if (!std::isfinite(v)) throw std::invalid_argument("These figures are too large to work out.");
    return r;
}

double mcg_to_mg(std::optional<double> mcg) { return amount_of(mcg, "The amount") / 1000.0; }

}  // namespace cw::reconstitution
