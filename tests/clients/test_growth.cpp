// The growth readouts and the forecast over a real database file.
#include "app/clients/growth.h"

#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace growth_tests {

using namespace cw;
using test::add_person;
using test::insert_row;

namespace {

using Id = std::int64_t;

// A day in January, so a six-month look back crosses into the previous year.
const QDate TODAY(2026, 1, 20);

class GrowthTest : public ::testing::Test {
protected:
    // Calls that take no date, such as growth_actuals(c), get this day as today. Being the first
    // member, it is set before the database is built and released after the database is gone.
    dates::FixedToday fixed{TODAY};
    test::TempDb db;
    db::Connection& c = db.conn();

    Id product(const QString& code = "TR10") {
        const Id id = insert_row(c, "product", {{"code", code}, {"name", code + " name"}, {"strength_mg", 10.0},
                                                {"price_unit", 50.0}, {"active", 1}, {"tier", 1}});
        c.commit();
        return id;
    }
    // An active client taking one 10 mg vial a week.
    Id client(Id product_id, const QString& name, const std::optional<QString>& since = std::nullopt) {
        // Without a since date the activation date is written as NULL, so such a client adds to
        // the active count but to no month.
        return add_person(c, name, "active",
                          {{"product_id", product_id}, {"weekly_dose_mg", 10.0}, {"activated_date", since}});
    }
    void goal(const QString& metric, const QString& period, const db::Value& target, const QString& note = {}) {
        insert_row(c, "goal", {{"metric", metric}, {"period", period}, {"target", target}, {"note", note}});
        c.commit();
    }
};

}  // namespace

TEST_F(GrowthTest, ActualsCountActivationsByMonthAcrossTheYear) {
    // Each person is named after the activation date. 2025-06-01 lies before the six months shown
    // and must not appear in any of them.
    for (const char* since : {"2025-08-15", "2025-09-02", "2025-09-30", "2025-11-11", "2026-01-05", "2025-06-01"})
        add_person(c, since, "active", {{"activated_date", QString(since)}});
    // A client archived later still counts in the month of activation.
    add_person(c, "Archived in December", "archived", {{"activated_date", "2025-12-24"}});
    add_person(c, "Paused, no date", "paused");
    add_person(c, "Active, blank date", "active", {{"activated_date", ""}});
    add_person(c, "Prospect", "prospect");

    const growth::GrowthActuals a = growth::growth_actuals(c);
    // The months run from oldest to newest, and a month without activations stays in the list with
    // 0.
    const std::vector<std::pair<QString, int>> months = {{"2025-08", 1}, {"2025-09", 2}, {"2025-10", 0},
                                                         {"2025-11", 1}, {"2025-12", 1}, {"2026-01", 1}};
    EXPECT_EQ(a.by_month, months);
    EXPECT_EQ(a.this_month, 1);
    // The average leaves out the current, unfinished month: 1 + 2 + 0 + 1 + 1 over the five months
    // before it.
    EXPECT_DOUBLE_EQ(a.trailing_avg, 5.0 / 5);
    // The paused client without a date and the active one with a blank date are counted; the
    // prospect is not, having never been activated.
    EXPECT_EQ(a.missing_dates, 2);

    // A second activation this month raises this month only.
    add_person(c, "New today", "active", {{"activated_date", "2026-01-20"}});
    const growth::GrowthActuals b = growth::growth_actuals(c);
    EXPECT_EQ(b.this_month, 2);
    EXPECT_DOUBLE_EQ(b.trailing_avg, a.trailing_avg);

    EXPECT_TRUE(growth::growth_actuals(c, TODAY, 0).by_month.empty());
    EXPECT_EQ(growth::growth_actuals(c, TODAY, 0).trailing_avg, 0.0);
    // One month means the current one alone, so no finished month is left to average and the
    // result is 0, with no division by zero.
    const growth::GrowthActuals one = growth::growth_actuals(c, TODAY, 1);
    EXPECT_EQ(one.this_month, 2);
    EXPECT_EQ(one.trailing_avg, 0.0);
    // The given date sets the last month of the window, so the later activations are left out.
    EXPECT_EQ(growth::growth_actuals(c, QDate(2025, 10, 1), 2).by_month,
              (std::vector<std::pair<QString, int>>{{"2025-09", 2}, {"2025-10", 0}}));
}

TEST_F(GrowthTest, ReferralActualsCreditTheActiveReferrers) {
    const Id ann = add_person(c, "Ann", "active");
    const Id bo = add_person(c, "Bo", "active");
    const Id cy = add_person(c, "Cy", "paused");
    add_person(c, "Di", "active");
    for (int i = 0; i < 2; ++i) add_person(c, QString("Ann's %1").arg(i), "prospect", {{"referred_by_person_id", ann}});
    // The stage of the referred person doesn't matter: prospects and archived people count for the
    // referrer as well. Only the referrer has to be active.
    add_person(c, "Bo's", "archived", {{"referred_by_person_id", bo}});
    add_person(c, "Bo's other", "active", {{"referred_by_person_id", bo}});
    add_person(c, "Cy's", "active", {{"referred_by_person_id", cy}});  // a paused referrer is not counted

    const growth::ReferralActuals r = growth::referral_actuals(c);
    EXPECT_EQ(r.active, 5);  // Ann, Bo, Di, Bo's other, Cy's
    EXPECT_EQ(r.total_produced, 4);
    // The average is taken over all active clients, including those who referred nobody.
    EXPECT_NEAR(r.avg_per_client, 4.0 / 5, 1e-12);
    ASSERT_EQ(r.top.size(), 2u);
    EXPECT_EQ(r.top[0].name, QString("Ann"));
    EXPECT_EQ(r.top[1].name, QString("Bo"));
    EXPECT_EQ(r.top[1].produced, 2);

    // Ties keep the table order; the list keeps six.
    for (int i = 0; i < 7; ++i) {
        // These seven have two referrals each, the same as Ann and Bo, so nine people tie for six
        // places.
        const Id referrer = add_person(c, QString("R%1").arg(i), "active");
        for (int k = 0; k < 2; ++k) add_person(c, "x", "prospect", {{"referred_by_person_id", referrer}});
    }
    const growth::ReferralActuals many = growth::referral_actuals(c);
    ASSERT_EQ(many.top.size(), 6u);
    QStringList names;
    for (const auto& t : many.top) names << t.name;
    EXPECT_EQ(names, (QStringList{"Ann", "Bo", "R0", "R1", "R2", "R3"}));

    // An empty database has no active clients to divide by, and the average is 0.
    EXPECT_EQ(growth::referral_actuals(test::TempDb().conn()).avg_per_client, 0.0);
}

TEST_F(GrowthTest, GoalProgressOfAMonth) {
    const Id p = product();
    const Id ann = client(p, "Ann");
    client(p, "Bo");
    insert_row(c, "pipeline_event", {{"person_id", ann}, {"event_date", "2026-01-03T10:00:00"}, {"to_stage", "active"}});
    insert_row(c, "pipeline_event", {{"person_id", ann}, {"event_date", "2026-01-09"}, {"to_stage", "active"}});
    // One day before the month starts, so it must stay out of the January figures.
    insert_row(c, "pipeline_event", {{"person_id", ann}, {"event_date", "2025-12-31"}, {"to_stage", "active"}});
    c.commit();
    EXPECT_TRUE(growth::goal_progress(c, "2026-01").empty());

    goal("active_clients", "2026-01", 4.0, "double the book");
    goal("net_profit", "2026-01", 0.0);
    goal("new_clients", "2026-01", 2.0);
    goal("referrals", "2026-01", 3.0);
    goal("active_clients", "2026-02", 10.0);
    const auto rows = growth::goal_progress(c, "2026-01");
    // The February goal is left out, and the four for January come back in the order they were
    // added.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].metric, QString("active_clients"));
    EXPECT_EQ(rows[0].actual, 2.0);
    EXPECT_EQ(rows[0].pct, 50.0);
    EXPECT_EQ(rows[0].note, QString("double the book"));
    // The profit must agree with the figure money_summary gives, so the two readouts can't drift
    // apart.
    EXPECT_NEAR(*rows[1].actual, franchisee::money_summary(c).active_net, 1e-9);
    EXPECT_EQ(rows[1].pct, std::nullopt);  // a target of 0 has no percentage
    EXPECT_EQ(rows[2].actual, 1.0);        // one person, moved twice
    EXPECT_EQ(rows[2].pct, 50.0);
    // A goal on this metric has no measured figure here. Its row is still returned, with both the
    // actual and the percentage empty.
    EXPECT_EQ(rows[3].actual, std::nullopt);
    EXPECT_EQ(rows[3].pct, std::nullopt);

    // The period has to be a real month written with two digits: 2026-1 is refused as well as
    // 2026-13.
    for (const char* bad : {"2026-13", "2026-1", "January", ""})
        EXPECT_THROW(growth::goal_progress(c, bad), std::invalid_argument) << bad;
}

TEST_F(GrowthTest, TheForecastScalesEachMonthsDemandAndCountsTenVialsAKit) {
    settings::set_setting(c, "shelf_life_days", "0");
    // Set to 20 on purpose: the forecast must ignore it and go on counting 10 vials a kit, as the
    // loop below checks.
    settings::set_setting(c, "default_kit_vial_count", "20");
    const Id p = product("TR60");
    for (int i = 0; i < 4; ++i) client(p, QString("Client %1").arg(i));

    // With one new client a month and no referrals or churn, month m has exactly 4 + m clients.
    const growth::Forecast f = growth::forecast(
        c, {.levers = {.direct_per_month = 1, .referrals_per_year = 0, .churn_pct = 0, .horizon_months = 3}});
    EXPECT_EQ(f.active, 4);
    // One vial a week is 30/7 vials in a month of 30 days, at 50 each: about 214.29 per client.
    EXPECT_NEAR(f.avg_revenue, 50.0 * 30 / 7, 1e-9);
    EXPECT_EQ(f.direct_default, std::nullopt);
    // Month 0, the present, is a point too, so a horizon of 3 gives four points. The last has 7
    // clients, 30 vials and 3 kits.
    ASSERT_EQ(f.points.size(), 4u);
    for (const auto& pt : f.points) {
        const double clients = 4.0 + pt.month;
        EXPECT_NEAR(pt.active_clients, clients, 1e-9);
        EXPECT_NEAR(pt.vials_demand, clients * 30 / 7, 1e-9);
        EXPECT_NEAR(pt.kits_demand, pt.vials_demand / 10, 1e-9);
    }
    // Demand peaks at 3 kits, so 20 is never crossed. The entry must still exist, because at()
    // throws on a missing key.
    EXPECT_EQ(f.crossings.at(20.0), std::nullopt);
    EXPECT_TRUE(f.price_1 && f.price_20 && f.price_50);
    EXPECT_EQ(f.lead_days, std::nullopt);
    EXPECT_EQ(f.net_goal, std::nullopt);
    EXPECT_NEAR(f.bac_ratio, 0.3, 1e-12);

    goal("net_profit", "2025-11", 900.0);
    goal("net_profit", "2026-03", 1200.0);
    // With one goal in the past and one ahead, the forecast takes the one ahead.
    EXPECT_EQ(growth::forecast(c, {}).net_goal, 1200.0);
}

TEST_F(GrowthTest, TheDirectDefaultFollowsThePipelineUntilTheLeverIsSet) {
    add_person(c, "Hot", "prospect", {{"pipeline_status", "hot"}, {"created_at", "2026-01-10"}});
    add_person(c, "Closing", "prospect", {{"pipeline_status", "closing"}, {"created_at", "2026-01-10"}});
    // The sum gives 0.533, and the default comes out rounded to 0.5.
    EXPECT_EQ(growth::direct_default(c), 0.5);  // (0.7 + 0.9) ÷ 3

    // The lever equals the default it was last given, 0, which marks it as untouched, so it moves
    // to the new default of 0.5.
    const growth::Forecast follows = growth::forecast(c, {.levers = {.direct_per_month = 0}, .held_default = 0.0});
    EXPECT_EQ(follows.direct_default, 0.5);
    EXPECT_EQ(follows.levers.direct_per_month, 0.5);
    // Here the lever of 2 differs from the held default, so it counts as the user's own choice and
    // is kept, while the new default is still reported.
    const growth::Forecast kept = growth::forecast(c, {.levers = {.direct_per_month = 2}, .held_default = 0.0});
    EXPECT_EQ(kept.direct_default, 0.5);
    EXPECT_EQ(kept.levers.direct_per_month, 2.0);
}

TEST_F(GrowthTest, LeversThatAreNoFiguresAreRefusedBeforeAnyRead) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Besides values that are not finite, the list holds values just past the limits, such as a
    // churn of 100.5, a horizon of 61 and 1001 new clients.
    const growth::ForecastLevers bad[] = {
        {.direct_per_month = nan}, {.referrals_per_year = std::numeric_limits<double>::infinity()},
        {.churn_pct = -1},         {.churn_pct = 100.5},
        {.horizon_months = 61},    {.horizon_months = -1},
        {.direct_per_month = 1001},
    };
    int statements = 0;
    // The hook counts each statement sent on this connection, so the zero below shows that the
    // levers are checked before the database is touched.
    c.before_statement = [&](const QString&) { ++statements; };
    for (const auto& levers : bad) EXPECT_THROW(growth::forecast(c, {.levers = levers}), std::invalid_argument);
    EXPECT_THROW(growth::forecast(c, {.held_default = nan}), std::invalid_argument);
    EXPECT_EQ(statements, 0);
    // The hook refers to a local variable, while the connection belongs to the fixture and
    // outlives this function, so it must be removed before the counter goes out of scope.
    c.before_statement = nullptr;
    // Both ends of the horizon's range are accepted, and each gives one point more than its
    // months.
    EXPECT_EQ(growth::forecast(c, {.levers = {.horizon_months = 0}}).points.size(), 1u);
    EXPECT_EQ(growth::forecast(c, {.levers = {.horizon_months = 60}}).points.size(), 61u);
}

}  // namespace growth_tests
