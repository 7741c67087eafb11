/*
 * Checks demand models from the validation of their phases to the planning rate read from them on
 * a given day. The validation tests pass phase lists straight in and compare the exact refusal
 * sentence or the normalised result. The other tests save models into a temporary database and
 * read them back, alone, through a product's default, or in the list. Several of them make a save
 * fail, to show that the earlier data and the earlier default are kept. The last test covers the
 * flat monthly rate held on the product itself.
 */
#include "app/clients/demand_plans.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <QDate>

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace demand_plans_tests {

using namespace cw;
using demand_plans::DemandPhase;
using std::nullopt;

namespace {

using Id = std::int64_t;
using Phases = std::vector<DemandPhase>;

// The name is derived from the code, so "P1" is stored as "P1 name", which the read-back tests
// rely on. The commit leaves no transaction open, since later checks expect none after a save.
Id add_product(db::Connection& c, const QString& code, int tier = 2) {
    c.exec("INSERT INTO product(code, name, tier, active) VALUES(?, ?, ?, 1)", {code, code + " name", tier});
    Id id = c.last_insert_id();
    c.commit();
    return id;
}

// The arguments are raw database values, so a case can pass a number, text or nothing at all, as
// an input form might.
DemandPhase run(db::Value days, db::Value vials) {
    return {.phase_type = QStringLiteral("run"), .duration_days = days, .planned_vials_per_30_days = vials};
}
DemandPhase pause(db::Value days) { return {.phase_type = QStringLiteral("pause"), .duration_days = days}; }
// A run planned by units instead of vials: 28 units at 7 per vial makes 4 vials per 30 days. When
// vials are given as well, they have to agree with that result.
DemandPhase yield(db::Value units, db::Value per_vial, db::Value vials = {}) {
    return {.phase_type = QStringLiteral("run"), .duration_days = 30, .planned_vials_per_30_days = vials,
            .planned_units_per_30_days = units, .units_per_vial = per_vial};
}

// Lasts 74 days in all: 4 vials per 30 days on days 0 to 29, nothing on days 30 to 43, and 2 vials
// per 30 days on days 44 to 73. The rate and total tests below count on these bounds.
const Phases THREE = {run(30, 4), pause(14), run(30, 2)};

// Turns the outcome into text, so that accepted and refused phases can share one table of cases.
// Only invalid_argument is caught, so an exception of another type still fails the test.
std::string refusal(const Phases& phases) {
    try {
        demand_plans::validate_phases(phases);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "accepted";
}

// A count query returns one row even when nothing matches, so there is a value to read here.
int count(db::Connection& c, const QString& sql, const db::Params& params = {}) {
    return static_cast<int>(c.scalar(sql, params)->as_integer().value());
}

}  // namespace

// Each case breaks one rule and expects the whole sentence, including the number of the phase at
// fault.
TEST(DemandPlans, EveryRefusalSentence) {
    struct Case {
        Phases phases;
        const char* sentence;
    };
    // Phase numbers start at 1 and follow the position in the list: the pause with planned
    // movement comes second, after a valid run, and is reported as phase 2. An empty list and a
    // lone pause are faults of the model as a whole, so their sentences name no phase. In the
    // conflict case, 28 units at 7 per vial gives 4 vials, which disagrees with the 5 stated.
    const std::vector<Case> cases = {
        {{{.phase_type = QStringLiteral("walk"), .duration_days = 30}}, "Phase 1: type must be run or pause."},
        {{run(10.5, 4)}, "Phase 1: duration must be a whole number of days."},
        {{run(0, 4)}, "Phase 1: duration must be greater than 0 days."},
        {{yield("many", 7)}, "Phase 1: planning units per 30 days must be a number."},
        {{yield(-28, 7)}, "Phase 1: planning units per 30 days cannot be negative."},
        {{yield(28, "seven")}, "Phase 1: planning units per vial must be a number."},
        {{yield(28, -7)}, "Phase 1: planning units per vial cannot be negative."},
        {{run(30, "four")}, "Phase 1: planned vials must be a number."},
        {{run(30, -4)}, "Phase 1: planned vials cannot be negative."},
        {{run(30, 4), {.phase_type = QStringLiteral("pause"), .duration_days = 14, .planned_vials_per_30_days = 1}},
         "Phase 2: a pause must have 0 planned movement."},
        {{yield(28, {})}, "Phase 1: unit-yield planning requires both units per 30 days and units per vial."},
        {{yield(28, 0)}, "Phase 1: unit-yield values must be greater than 0."},
        {{yield(28, 7, 5)}, "Phase 1: direct vials conflict with the unit-yield result."},
        {{run(30, {})}, "Phase 1: a run needs planned vial movement greater than 0."},
        {{}, "Add at least one run or pause phase."},
        {{pause(14)}, "A model needs at least one run phase with planned vial movement."},
    };
    for (const auto& k : cases) EXPECT_EQ(refusal(k.phases), k.sentence);
}

// Text has to be a finite number from end to end, apart from spaces around it. A decimal comma is
// refused whatever the machine's locale, and so is a number followed by a unit.
TEST(DemandPlans, TextNumbersReadWholeInTheCLocale) {
    struct Case {
        db::Value vials;
        const char* result;
    };
    const char* not_a_number = "Phase 1: planned vials must be a number.";
    const std::vector<Case> cases = {
        {"2.5", "accepted"}, {" 2.5 ", "accepted"}, {"1e1", "accepted"}, {"2,5", not_a_number},
        {"2.5 vials", not_a_number}, {"nan", not_a_number}, {"inf", not_a_number}, {"-inf", not_a_number},
        {std::numeric_limits<double>::quiet_NaN(), not_a_number},
    };
    for (const auto& k : cases) EXPECT_EQ(refusal({run(30, k.vials)}), k.result) << k.vials.as_text()->toStdString();
    EXPECT_EQ(refusal({run("nan", 4)}), "Phase 1: duration must be a whole number of days.");
    EXPECT_EQ(refusal({run({}, 4)}), "Phase 1: duration must be a whole number of days.");
    // 1e300 has no fraction, but it is far beyond any integer type. It gets the same sentence as a
    // fractional duration instead of being converted.
    EXPECT_EQ(refusal({run(1e300, 4)}), "Phase 1: duration must be a whole number of days.");
}

TEST(DemandPlans, NormalisedPhases) {
    // The first phase has a padded upper-case type, a duration given as text and an empty vials
    // field. Empty text counts as not given, so the vials are worked out from the units: 28 / 7 =
    // 4.
    const auto out = demand_plans::validate_phases({
        {.phase_type = QStringLiteral(" RUN "), .duration_days = "10", .planned_vials_per_30_days = "",
         .planned_units_per_30_days = 28, .units_per_vial = 7, .notes = QStringLiteral("  loading  ")},
        {.phase_type = QStringLiteral("pause"), .duration_days = 14, .planned_vials_per_30_days = 0,
         .planned_units_per_30_days = 0, .units_per_vial = "", .notes = QStringLiteral("   ")},
        yield(28, 7, 4),
        run(30, 2),
    });
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].phase_order, 1);
    EXPECT_EQ(out[0].phase_type, QStringLiteral("run"));
    EXPECT_EQ(out[0].duration_days, 10);
    EXPECT_DOUBLE_EQ(out[0].planned_vials_per_30_days, 4.0);
    EXPECT_EQ(out[0].planned_units_per_30_days, 28.0);
    EXPECT_EQ(out[0].units_per_vial, 7.0);
    EXPECT_EQ(out[0].notes, QStringLiteral("loading"));
    EXPECT_EQ(out[1].phase_order, 2);
    EXPECT_DOUBLE_EQ(out[1].planned_vials_per_30_days, 0.0);
    // The pause was given 0 units and an empty yield, and both come back as no value. Its notes
    // were only spaces and come back as no value too.
    EXPECT_EQ(out[1].planned_units_per_30_days, nullopt);
    EXPECT_EQ(out[1].units_per_vial, nullopt);
    EXPECT_EQ(out[1].notes, nullopt);
    // Here the vials were stated as 4 next to 28 units at 7 per vial. The two agree, so the phase
    // is accepted, whereas 5 is refused in the table above.
    EXPECT_DOUBLE_EQ(out[2].planned_vials_per_30_days, 4.0);
    EXPECT_DOUBLE_EQ(out[3].planned_vials_per_30_days, 2.0);
    EXPECT_EQ(out[3].planned_units_per_30_days, nullopt);
}

// Both products get the same phases and differ only in whether the model repeats, so any
// difference in rate comes from the repeat.
TEST(DemandPlans, PlanningRateThroughTheModel) {
    test::TempDb db;
    auto& c = db.conn();
    Id once = add_product(c, "ONCE");
    Id cycle = add_product(c, "CYCLE");
    demand_plans::save_plan(c, once, "Course", false, true, THREE);
    demand_plans::save_plan(c, cycle, "Course", true, true, THREE);
    const QDate s(2024, 1, 1);
    const QString start = QStringLiteral("2024-01-01");
    struct Case {
        Id product;
        int day;
        double rate;
    };
    // The days sit on either side of each phase boundary. After day 73 the single course gives 0,
    // while the repeating one starts again: day 74 is its day 0, day 104 its day 30, and day 192
    // its day 44, since 192 - 2 * 74 = 44. Day -1 gives 0 for both, so days before the start are
    // not wrapped round to the end of the cycle.
    const std::vector<Case> cases = {
        {once, 0, 4.0},   {once, 29, 4.0},  {once, 30, 0.0},  {once, 43, 0.0},  {once, 44, 2.0},
        {once, 73, 2.0},  {once, 74, 0.0},  {once, 400, 0.0}, {once, -1, 0.0},  {cycle, 73, 2.0},
        {cycle, 74, 4.0}, {cycle, 104, 0.0}, {cycle, 148 + 44, 2.0}, {cycle, -1, 0.0},
    };
    for (const auto& k : cases) {
        const auto rate = demand_plans::planning_rate(c, k.product, start, s.addDays(k.day));
        ASSERT_TRUE(rate.has_value()) << k.day;
        EXPECT_DOUBLE_EQ(*rate, k.rate) << (k.product == once ? "once " : "cycle ") << k.day;
    }
    // No start date, or one that cannot be read, gives no rate at all. That differs from a rate of
    // 0, which means a pause or a day outside the course.
    EXPECT_EQ(demand_plans::planning_rate(c, once, nullopt, s), nullopt);
    EXPECT_EQ(demand_plans::planning_rate(c, once, QStringLiteral("someday"), s), nullopt);
    Id bare = add_product(c, "BARE");
    // A saved model that is not the product's default does not supply a rate.
    demand_plans::save_plan(c, bare, "Not default", false, false, THREE);
    EXPECT_EQ(demand_plans::planning_rate(c, bare, start, s), nullopt);
}

TEST(DemandPlans, SavedAndReadBack) {
    test::TempDb db;
    auto& c = db.conn();
    Id p = add_product(c, "P1");
    // The name and notes are padded to show that they are trimmed before storing. That also
    // matters further down, where "Course" has to match this model.
    Id id = demand_plans::save_plan(c, p, "  Course  ", true, false, {yield(28, 7), pause("14")}, "  notes  ");
    const auto plan = demand_plans::get_plan(c, id);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->name, QStringLiteral("Course"));
    EXPECT_TRUE(plan->repeat_plan);
    EXPECT_FALSE(plan->is_default);
    EXPECT_EQ(plan->notes, QStringLiteral("notes"));
    EXPECT_EQ(plan->product_code, QStringLiteral("P1"));
    EXPECT_EQ(plan->product_name, QStringLiteral("P1 name"));
    ASSERT_EQ(plan->phases.size(), 2u);
    EXPECT_DOUBLE_EQ(plan->phases[0].planned_vials_per_30_days, 4.0);
    EXPECT_EQ(plan->phases[0].units_per_vial, 7.0);
    EXPECT_EQ(plan->phases[1].phase_type, QStringLiteral("pause"));
    EXPECT_EQ(plan->phases[1].duration_days, 14);
    // Without a caller's transaction, the save has finished its own by the time it returns.
    EXPECT_FALSE(c.in_transaction());

    // The same name again replaces that model and its phases.
    EXPECT_EQ(demand_plans::save_plan(c, p, "Course", false, false, {run(7, 1)}), id);
    EXPECT_EQ(count(c, "SELECT count(*) FROM demand_plan"), 1);
    EXPECT_EQ(demand_plans::get_plan(c, id)->phases.size(), 1u);
    EXPECT_EQ(demand_plans::get_plan(c, id + 1), nullopt);
}

TEST(DemandPlans, RefusedSavesWriteNothing) {
    test::TempDb db;
    auto& c = db.conn();
    Id p = add_product(c, "P1");
    Id q = add_product(c, "P2");
    Id a = demand_plans::save_plan(c, p, "A", false, true, THREE);
    Id b = demand_plans::save_plan(c, p, "B", false, false, THREE);
    // Another product may have a model that is also called "A", so a name has to be unique only
    // within its product.
    Id other = demand_plans::save_plan(c, q, "A", false, false, THREE);
    struct Case {
        Id product;
        QString name;
        Phases phases;
        std::optional<Id> plan_id;
        const char* sentence;
    };
    // The last two cases pass a plan id. One names a model of another product, and the other tries
    // to rename B to "A", which is taken. Without an id, saving "A" would replace that model, so
    // the clash arises only when a different model is being edited.
    const std::vector<Case> cases = {
        {p, "   ", THREE, nullopt, "Model name is required."},
        {9999, "C", THREE, nullopt, "The selected product no longer exists."},
        {p, "C", {pause(3)}, nullopt, "A model needs at least one run phase with planned vial movement."},
        {p, "C", THREE, other, "The demand model no longer exists for this product."},
        {p, "A", {run(10, 1)}, b, "A demand model with that name already exists for this product."},
    };
    for (const auto& k : cases) {
        auto e = test::expect_throws_unchanged<std::invalid_argument>(db, [&] {
            // Every attempt asks to become the default, so a refusal that came after the default
            // had moved would show up in the check on A below.
            demand_plans::save_plan(c, k.product, k.name, true, true, k.phases, "n", k.plan_id);
        });
        ASSERT_TRUE(e);
        EXPECT_EQ(std::string(e->what()), k.sentence);
    }
    EXPECT_TRUE(demand_plans::get_plan(c, a)->is_default);
}

// Making a model the default clears the old default and writes the new model as one step, so a
// failure part of the way through must undo both.
TEST(DemandPlans, DefaultMovesInOneUnit) {
    test::TempDb db;
    auto& c = db.conn();
    Id p = add_product(c, "P1");
    Id a = demand_plans::save_plan(c, p, "A", false, true, THREE);
    // A failure at the new model's second phase leaves the first model the default.
    test::expect_throws_unchanged<test::InjectedFailure>(db, [&] {
        // The failure lasts only for this block, so saving B again further down goes through.
        test::FailAt fail(c, "INSERT INTO demand_phase", 2);
        demand_plans::save_plan(c, p, "B", false, true, THREE);
    });
    EXPECT_EQ(demand_plans::default_plan(c, p)->id, a);
    Id b = demand_plans::save_plan(c, p, "B", false, true, THREE);
    EXPECT_FALSE(demand_plans::get_plan(c, a)->is_default);
    EXPECT_EQ(demand_plans::default_plan(c, p)->id, b);
    // The two earlier checks look at A and B one at a time; this one counts across the whole
    // table.
    EXPECT_EQ(count(c, "SELECT count(*) FROM demand_plan WHERE is_default = 1"), 1);
}

// A save inside a caller's transaction must undo only its own writes when it fails, leaving the
// caller free to carry on.
TEST(DemandPlans, NestsInTheCallersUnit) {
    test::TempDb db;
    auto& c = db.conn();
    Id p = add_product(c, "P1");
    {
        db::UnitOfWork outer(c);
        c.exec("UPDATE product SET name = 'renamed' WHERE id = ?", {p});
        // The failure comes at the third phase, when the model and two of its phases have been
        // written. It is caught here, inside the outer unit, so that unit stays open for the next
        // save and the commit.
        EXPECT_THROW(
            {
                test::FailAt fail(c, "INSERT INTO demand_phase", 3);
                demand_plans::save_plan(c, p, "A", false, true, THREE);
            },
            test::InjectedFailure);
        demand_plans::save_plan(c, p, "B", false, true, {run(5, 1)});
        outer.commit();
    }
    EXPECT_EQ(c.scalar("SELECT name FROM product WHERE id = ?", {p})->as_text(), QStringLiteral("renamed"));
    const auto all = demand_plans::plans(c);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, QStringLiteral("B"));
    // B has one phase. A higher count would mean that phases of the failed save had survived.
    EXPECT_EQ(count(c, "SELECT count(*) FROM demand_phase"), 1);
}

TEST(DemandPlans, DeleteTakesThePhases) {
    test::TempDb db;
    auto& c = db.conn();
    Id p = add_product(c, "P1");
    Id a = demand_plans::save_plan(c, p, "A", false, true, THREE);
    Id b = demand_plans::save_plan(c, p, "B", false, false, {run(5, 1)});
    EXPECT_TRUE(demand_plans::delete_plan(c, a));
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(count(c, "SELECT count(*) FROM demand_phase WHERE plan_id = ?", {a}), 0);
    EXPECT_EQ(count(c, "SELECT count(*) FROM demand_phase WHERE plan_id = ?", {b}), 1);
    // A second delete finds nothing and reports false instead of throwing. Removing the default
    // does not promote B, so the product is left without one.
    EXPECT_FALSE(demand_plans::delete_plan(c, a));
    EXPECT_EQ(demand_plans::default_plan(c, p), nullopt);
}

// The models are saved in an order that matches none of the sort keys. ZED is listed first because
// tier comes before code, although its code sorts last.
TEST(DemandPlans, ListByTierCodeAndName) {
    test::TempDb db;
    auto& c = db.conn();
    Id zed = add_product(c, "ZED", 1);
    Id alpha = add_product(c, "ALPHA", 2);
    Id beta = add_product(c, "BETA", 2);
    demand_plans::save_plan(c, beta, "Only", false, false, THREE);
    demand_plans::save_plan(c, alpha, "Second", false, false, {run(5, 1)});
    demand_plans::save_plan(c, alpha, "First", false, false, THREE);
    demand_plans::save_plan(c, zed, "Tier one", false, true, {run(7, 1), pause(3)});
    std::vector<QString> order;
    for (const auto& s : demand_plans::plans(c)) order.push_back(s.product_code + "/" + s.name);
    EXPECT_EQ(order, (std::vector<QString>{"ZED/Tier one", "ALPHA/First", "ALPHA/Second", "BETA/Only"}));
    const auto alphas = demand_plans::plans(c, alpha);
    ASSERT_EQ(alphas.size(), 2u);
    EXPECT_EQ(alphas[0].phase_count, 3);
    // The total counts pauses as well as runs: 30 + 14 + 30 = 74.
    EXPECT_EQ(alphas[0].total_days, 74);
    EXPECT_EQ(alphas[1].phase_count, 1);
    EXPECT_EQ(alphas[1].total_days, 5);
    EXPECT_EQ(alphas[0].product_name, QStringLiteral("ALPHA name"));
}

TEST(DemandPlans, FlatRatesStoreNothingBelowZeroAndListActiveProductsByTier) {
    test::TempDb db;
    auto& c = db.conn();
    Id b = add_product(c, "B", 2);
    Id a = add_product(c, "A", 2);
    Id top = add_product(c, "Z", 1);
    Id old = add_product(c, "OLD", 1);
    c.exec("UPDATE product SET active = 0 WHERE id = ?", {old});
    c.commit();
    struct Case {
        std::optional<double> given;
        double stored;
    };
    // A negative rate or none at all is stored as 0. The last case leaves product A at 0.125,
    // which the listing below expects.
    for (const Case k : {Case{2.5, 2.5}, Case{-3, 0}, Case{nullopt, 0}, Case{0.125, 0.125}}) {
        demand_plans::set_profile(c, a, k.given);
        EXPECT_FALSE(c.in_transaction());
        // Reading through a reopened database shows that the rate was committed and is not just
        // visible to the connection that wrote it.
        EXPECT_EQ(demand_plans::get_profile(*db.reopen(), a), k.stored) << k.given.value_or(-99);
    }
    // These are refused and not turned into 0 like a negative rate, and the stored rate stays as
    // it was.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        auto e = test::expect_throws_unchanged<std::invalid_argument>(db, [&] { demand_plans::set_profile(c, a, bad); });
        ASSERT_TRUE(e);
        EXPECT_STREQ(e->what(), "The planning rate is not a number.");
    }
    // A stored NULL reads as 0, and so does a product that does not exist.
    c.exec("UPDATE product SET typical_vials_per_month = NULL WHERE id = ?", {b});
    c.commit();
    EXPECT_EQ(demand_plans::get_profile(c, b), 0);
    EXPECT_EQ(demand_plans::get_profile(c, 9999), 0);
    demand_plans::set_profile(c, 9999, 4);  // no such product: nothing to write
    EXPECT_EQ(demand_plans::get_profile(c, 9999), 0);

    demand_plans::set_profile(c, top, 1.5);
    std::vector<QString> listed;
    for (const auto& p : demand_plans::profiles(c)) listed.push_back(p.code + "=" + QString::number(p.vpm));
    // Z comes first by tier, then A before B by code, although B was added first. OLD is inactive
    // and appears only when the call below asks for every product.
    EXPECT_EQ(listed, (std::vector<QString>{"Z=1.5", "A=0.125", "B=0"}));
    EXPECT_EQ(demand_plans::profiles(c, false).size(), 4u);
    EXPECT_EQ(demand_plans::profiles(c).front().name, QStringLiteral("Z name"));
}

}  // namespace demand_plans_tests
