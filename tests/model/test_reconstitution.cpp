/*
 * Checks the arithmetic that turns vial strength, water, amount and syringe scale into
 * concentration, draw volume and syringe units. A row of four inputs goes through reconstitute()
 * and all ten result fields are compared, the inputs as they were taken among them. Missing or
 * zero inputs must give zeros where a division is impossible, while input that is not a usable
 * quantity must be refused with an exact sentence. The smaller helpers and the syringe table are
 * checked on their own.
 */
#include "app/model/reconstitution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace reconstitution_tests {

using namespace cw::reconstitution;
using std::nullopt;

namespace {

using Opt = std::optional<double>;

}  // namespace

TEST(Reconstitution, ComputesEveryFigureOnEachSyringeAndZerosForMissingInputs) {
    struct Case {
        Opt strength, water, dose, scale;
        Reconstitution expected;
        const char* why;
    };
    // The expected fields start with the four inputs as used. For the first row, 60 / 3 = 20 mg
    // per mL, 10 / 20 = 0.5 mL to draw, 0.5 x 100 = 50 units, 60 / 10 = 6 doses, 20 / 100 = 0.2 mg
    // per unit and 3 x 100 = 300 units in the vial. Another scale changes only the unit figures.
    // Each figure depends on its own inputs, so one missing input does not blank the rest.
    const Case cases[] = {
        {60, 3.0, 10, 100, {60, 3, 10, 100, 20, 0.5, 50, 6, 0.2, 300}, "60 mg, 3 mL, 10 mg on U-100"},
        {60, 3.0, 10, 40, {60, 3, 10, 40, 20, 0.5, 20, 6, 0.5, 120}, "on U-40"},
        {60, 3.0, 10, 50, {60, 3, 10, 50, 20, 0.5, 25, 6, 0.4, 150}, "on U-50"},
        {60, 3.0, 0.25, 100, {60, 3, 0.25, 100, 20, 0.0125, 1.25, 240, 0.2, 300}, "250 mcg"},
        {60, 0, 10, 100, {60, 0, 10, 100, 0, 0, 0, 6, 0, 0}, "no water: draws still strength / amount"},
        {0, 3.0, 10, 100, {0, 3, 10, 100, 0, 0, 0, 0, 0, 300}, "no strength: total units still water x u"},
        {60, 3.0, 0, 100, {60, 3, 0, 100, 20, 0, 0, 0, 0.2, 300}, "no amount"},
        {nullopt, nullopt, nullopt, nullopt, {0, 0, 0, 100, 0, 0, 0, 0, 0, 0}, "nothing given"},
        {60, 3.0, 10, 0, {60, 3, 10, 100, 20, 0.5, 50, 6, 0.2, 300}, "a scale of 0 is U-100"},
    };
    for (const Case& c : cases) {
        const Reconstitution r = reconstitute(c.strength, c.water, c.dose, c.scale);
        const Reconstitution& e = c.expected;
        EXPECT_DOUBLE_EQ(r.strength_mg, e.strength_mg) << c.why;
        EXPECT_DOUBLE_EQ(r.bac_water_ml, e.bac_water_ml) << c.why;
        EXPECT_DOUBLE_EQ(r.dose_mg, e.dose_mg) << c.why;
        EXPECT_DOUBLE_EQ(r.units_per_ml, e.units_per_ml) << c.why;
        EXPECT_DOUBLE_EQ(r.concentration_mg_ml, e.concentration_mg_ml) << c.why;
        EXPECT_DOUBLE_EQ(r.draw_volume_ml, e.draw_volume_ml) << c.why;
        EXPECT_DOUBLE_EQ(r.syringe_units, e.syringe_units) << c.why;
        EXPECT_DOUBLE_EQ(r.doses_per_vial, e.doses_per_vial) << c.why;
        EXPECT_DOUBLE_EQ(r.mg_per_unit, e.mg_per_unit) << c.why;
        EXPECT_DOUBLE_EQ(r.total_units_per_vial, e.total_units_per_vial) << c.why;
    }
    EXPECT_DOUBLE_EQ(reconstitute(60, 3.0, 10).syringe_units, 50);  // U-100 when no scale is given
}

TEST(Reconstitution, ConcentrationSyringesAndMicrograms) {
    EXPECT_DOUBLE_EQ(concentration_mg_ml(60, 3), 20);
    EXPECT_DOUBLE_EQ(concentration_mg_ml(10, 3), 10.0 / 3);
    EXPECT_EQ(concentration_mg_ml(10, nullopt), 0);
    EXPECT_EQ(concentration_mg_ml(nullopt, 3), 0);
    EXPECT_DOUBLE_EQ(mcg_to_mg(250), 0.25);
    EXPECT_EQ(mcg_to_mg(nullopt), 0);
    // Asserted because the entries are indexed below, where their order matters as well.
    ASSERT_EQ(SYRINGES.size(), 3u);
    EXPECT_STREQ(SYRINGES[0].name, "U-100");
    EXPECT_EQ(SYRINGES[0].units_per_ml, U100);
    EXPECT_STREQ(SYRINGES[1].name, "U-50");
    EXPECT_EQ(SYRINGES[1].units_per_ml, 50);
    EXPECT_STREQ(SYRINGES[2].name, "U-40");
    EXPECT_EQ(SYRINGES[2].units_per_ml, 40);
}

TEST(Reconstitution, RefusesWhatIsNoQuantityWithASentence) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Opt strength, water, dose, scale;
        const char* sentence;
    };
    // In the last row each input is finite, but 1e308 / 1e-308 overflows to infinity, so the
    // results need checking as well as the inputs.
    const Case cases[] = {
        {nan, 3, 10, 100, "The vial strength is not a number."},
        {60, inf, 10, 100, "The BAC water is not a number."},
        {60, 3, -1, 100, "The amount cannot be negative."},
        {60, 3, 10, -100, "The syringe scale cannot be negative."},
        {1e308, 1e-308, 10, 100, "These figures are too large to work out."},
    };
    for (const Case& c : cases) {
        try {
            reconstitute(c.strength, c.water, c.dose, c.scale);
            // Reached only when nothing was thrown. A plain EXPECT_THROW would not compare the
            // sentence.
            ADD_FAILURE() << c.sentence;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.sentence);
        }
    }
    // The helpers refuse such input when called directly too, not only by way of reconstitute().
    EXPECT_THROW(concentration_mg_ml(nan, 3), std::invalid_argument);
    EXPECT_THROW(mcg_to_mg(-inf), std::invalid_argument);
}

}  // namespace reconstitution_tests
