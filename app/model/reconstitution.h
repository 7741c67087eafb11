// Reconstitution arithmetic for one peptide vial: the vial's strength in mg, the water added
// in mL and an amount to draw in mg give the concentration, the volume to draw, the units that
// volume marks on an insulin syringe of a given scale and how many draws the vial holds.
//
// A missing or zero input gives zeros instead of an error, so a form can feed these on every
// keystroke. What cannot be a quantity at all (NaN, an infinity, a negative amount) is refused
// with the operator's sentence (std::invalid_argument). No database, no widgets: any thread.
#pragma once

#include <array>
#include <optional>

namespace cw::reconstitution {

// The result of one computation.
struct Reconstitution {
    double strength_mg = 0.0;           // the vial's peptide mass (0 when absent)
    double bac_water_ml = 0.0;          // the water added (0 when absent)
    double dose_mg = 0.0;               // the amount to draw (0 when absent)
    double units_per_ml = 0.0;          // the syringe scale used
    double concentration_mg_ml = 0.0;   // mg of peptide per mL
    double draw_volume_ml = 0.0;        // mL to draw for the amount
    double syringe_units = 0.0;         // syringe units for that volume
    double doses_per_vial = 0.0;        // draws of the amount the vial holds
    double mg_per_unit = 0.0;           // mg of peptide per syringe unit
    double total_units_per_vial = 0.0;  // syringe units in the whole reconstituted volume
};

// The default syringe scale: units per mL.
inline constexpr double U100 = 100.0;

// An insulin syringe scale as the calculator offers it.
struct Syringe {
    const char* name = "";
    double units_per_ml = 0.0;
};

// The syringes in the order the calculator lists them.
inline constexpr std::array<Syringe, 3> SYRINGES = {{{"U-100", 100.0}, {"U-50", 50.0}, {"U-40", 40.0}}};

// mg per mL: strength / water when both are given and non-zero, else 0.
double concentration_mg_ml(std::optional<double> strength_mg, std::optional<double> bac_water_ml);

// The whole computation. A scale of 0 or none counts as U100. The draws per vial do not
// depend on the water; the total units do not depend on the strength.
Reconstitution reconstitute(std::optional<double> strength_mg, std::optional<double> bac_water_ml,
                            std::optional<double> dose_mg, std::optional<double> units_per_ml = U100);

// Micrograms as milligrams (0 when absent).
double mcg_to_mg(std::optional<double> mcg);

}  // namespace cw::reconstitution
