// The growth projection and its month arithmetic: pure functions, no database.
#include "app/core/dates.h"
#include "app/model/projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace projection_tests {

using namespace cw;
using projection::MonthPoint;
using projection::project;

namespace {

// The tolerances match the digits written in the expected figures, so 23.7333 may stand for 23 and
// 11/15. The trace puts the month into the failure text, because several points go through the
// same lines.
void expect_point(const MonthPoint& p, int month, double clients, double revenue, double net, double cumulative,
                  double vials, double kits) {
    SCOPED_TRACE(month);
    EXPECT_EQ(p.month, month);
    EXPECT_NEAR(p.active_clients, clients, 5e-5);
    EXPECT_NEAR(p.revenue, revenue, 5e-3);
    EXPECT_NEAR(p.net, net, 5e-3);
    EXPECT_NEAR(p.cumulative_net, cumulative, 5e-3);
    EXPECT_NEAR(p.vials_demand, vials, 5e-4);
    EXPECT_NEAR(p.kits_demand, kits, 5e-5);
}

// Points with the given kits demand, month by month from 0.
std::vector<MonthPoint> with_kits(const std::vector<double>& kits) {
    // The other members keep their defaults, since a crossing is decided by the month and its kits
    // alone.
    std::vector<MonthPoint> points;
    for (std::size_t m = 0; m < kits.size(); ++m)
        points.push_back({.month = static_cast<int>(m), .kits_demand = kits[m]});
    return points;
}

}  // namespace

TEST(Projection, CompoundsReferralsAndDirectAddsLessChurn) {
    // 20 clients, 3 % churn, 2 referrals a year each and 1 direct client a month.
    const auto points = project({.active_count = 20, .avg_revenue_per_client = 100, .avg_net_per_client = 40,
                                 .direct_per_month = 1, .monthly_churn = 0.03, .horizon_months = 2,
                                 .referral_rate = 1.0 / 6, .avg_vials_per_client = 2, .vials_per_kit = 10});
    // A horizon of 2 gives three points, because month 0 is the present base. Asserted because the
    // points are indexed next.
    ASSERT_EQ(points.size(), 3u);
    expect_point(points[0], 0, 20, 2000, 800, 800, 40, 4);
    // Month 1 is 20 x 0.97 + 20 / 6 + 1 = 23.7333: referrals come from the whole previous base,
    // not from what churn leaves of it. The cumulative net already holds month 0, so it is 800 +
    // 949.33.
    expect_point(points[1], 1, 23.7333, 2373.33, 949.33, 1749.33, 47.4667, 4.74667);
    // The same step from the unrounded month before: 23.7333 x 0.97 + 23.7333 / 6 + 1 = 27.9769.
    expect_point(points[2], 2, 27.9769, 2797.69, 1119.08, 2868.41, 55.9538, 5.59538);
}

TEST(Projection, FullChurnLeavesTheDirectAddsAndTheBaseNeverGoesBelowZero) {
    const auto kept = project({.active_count = 50, .avg_revenue_per_client = 10, .avg_net_per_client = 5,
                               .direct_per_month = 3, .monthly_churn = 1.0, .horizon_months = 3});
    // With everybody leaving each month, only the 3 newly added clients remain, bringing 3 x 5 =
    // 15 net. The 250 is month 0, when all 50 still counted.
    for (int m = 1; m <= 3; ++m) expect_point(kept[static_cast<std::size_t>(m)], m, 3, 30, 15, 250 + 15.0 * m, 0, 0);

    const auto shrinking = project({.active_count = 5, .direct_per_month = -2, .monthly_churn = 0, .horizon_months = 4});
    std::vector<double> clients;
    for (const auto& p : shrinking) clients.push_back(p.active_clients);
    // The floor is applied every month: after 1 comes -1, raised to 0, and the next month starts
    // from that 0. Exact comparison works because small whole numbers are exact in a double.
    EXPECT_EQ(clients, (std::vector<double>{5, 3, 1, 0, 0}));
}

TEST(Projection, HorizonsAndClampedInputs) {
    EXPECT_EQ(project({.active_count = 4, .horizon_months = 12}).size(), 13u);
    // A horizon of 0 leaves today alone, and a negative one is treated the same way.
    const auto today = project({.active_count = 4, .avg_net_per_client = 25, .horizon_months = 0});
    ASSERT_EQ(today.size(), 1u);
    EXPECT_EQ(today[0].cumulative_net, today[0].net);
    EXPECT_EQ(today[0].net, 100.0);
    EXPECT_EQ(project({.active_count = 4, .horizon_months = -3}).size(), 1u);

    // Absent figures count as 0, a churn above 1 as 1, a negative rate and base as 0, and a
    // kit of 0 vials as 10.
    const auto clamped = project({.active_count = -7, .direct_per_month = 2, .monthly_churn = 4.0, .horizon_months = 1,
                                  .referral_rate = -1, .avg_vials_per_client = 5, .vials_per_kit = 0});
    expect_point(clamped[0], 0, 0, 0, 0, 0, 0, 0);
    // The base is raised from -7 to 0, so month 1 holds just the 2 direct adds. They need 2 x 5 =
    // 10 vials, which is 1 kit at the substituted size of 10.
    expect_point(clamped[1], 1, 2, 0, 0, 0, 10, 1);
    // These are passed as nullopt explicitly, because a field left out would take its default
    // instead.
    const auto absent = project({.horizon_months = 1, .referral_rate = std::nullopt,
                                 .avg_vials_per_client = std::nullopt, .vials_per_kit = std::nullopt});
    expect_point(absent[1], 1, 0, 0, 0, 0, 0, 0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN fails every ordered comparison, so a clamp cannot be relied on to bring it into range;
    // it is refused, as is an infinite base.
    EXPECT_THROW(project({.active_count = 3, .monthly_churn = nan, .horizon_months = 1}), std::invalid_argument);
    EXPECT_THROW(project({.active_count = std::numeric_limits<double>::infinity(), .horizon_months = 1}),
                 std::invalid_argument);
}

TEST(Projection, TierCrossingsNameTheFirstMonthAtEachBreak) {
    // Month 6 stops just short at 19.99 and month 7 lands exactly on 20, so the pair shows that
    // reaching a break counts and that nothing is rounded up to it.
    const auto points = with_kits({2, 5, 8, 11, 14, 17, 19.99, 20, 26, 31});
    const auto crossings = projection::tier_crossings(points);
    ASSERT_EQ(crossings.size(), 2u);
    EXPECT_EQ(crossings.at(20.0), 7);
    // A break that is not reached keeps its key with no month, so callers can look it up without
    // checking first.
    EXPECT_EQ(crossings.at(50.0), std::nullopt);
    // Breaks given by the caller replace the default 20 and 50. A break of 0 is met in month 0,
    // and 30 is first passed by the 31 in month 9.
    EXPECT_EQ(projection::tier_crossings(points, {0, 30, 31.5}),
              (std::map<double, std::optional<int>>{{0, 0}, {30, 9}, {31.5, std::nullopt}}));
    // Without points the breaks are still listed; at() would throw if the key were absent.
    EXPECT_EQ(projection::tier_crossings({}).at(20.0), std::nullopt);
}

TEST(Projection, FitReferralRateBacksOutTheRateOfAnObservedGrowth) {
    struct Case {
        double start, end;
        int months;
        double direct, churn, rate;
    };
    // The fitted rate is rounded to three decimals: the root of 26/12 is 1.47196, giving 0.472. It
    // is never negative in these rows, even for a shrinking base, and it stops at 5.0 where the
    // growth would need more. In the last row, a churn of -0.1 gives 10 x 1.1 + 10r = 15, so r =
    // 0.4.
    const Case cases[] = {
        {12, 26, 2, 0, 0, 0.472},     // (1 + r)² = 26/12
        {12, 26, 0, 0, 0, 0.0},       // no months
        {12, 12, 3, 0, 0, 0.0},       // no growth
        {26, 12, 3, 0, 0, 0.0},       // a shrinking base
        {10, 14, 2, 2, 0, 0.0},       // the direct adds alone reach it
        {10, 13, 1, 1, 0.1, 0.3},     // 10 × 0.9 + 1 + 10r = 13
        {1, 1000, 1, 0, 0, 5.0},      // beyond the search: its top
        {10, 15, 1, 0, -0.1, 0.4},    // a churn used as given, negative too
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(projection::fit_referral_rate(c.start, c.end, c.months, c.direct, c.churn), c.rate)
            << c.start << "→" << c.end << " in " << c.months;
    // Leaving the churn out is the same as giving 0.
    EXPECT_DOUBLE_EQ(projection::fit_referral_rate(12, 26, 2, 0), 0.472);
    EXPECT_THROW(projection::fit_referral_rate(12, std::nan(""), 2, 0), std::invalid_argument);
}

TEST(Projection, MonthsToTargetNet) {
    const auto points = project({.active_count = 10, .avg_net_per_client = 10, .direct_per_month = 5,
                                 .horizon_months = 6});  // net 100, 150, 200, …
    // Month 2 holds 20 clients at 10 each, and a net equal to the target counts as reached. A
    // target already met today gives month 0.
    EXPECT_EQ(projection::months_to_target_net(points, 200.0), 2);
    EXPECT_EQ(projection::months_to_target_net(points, 50.0), 0);
    EXPECT_EQ(projection::months_to_target_net(points, 10'000.0), std::nullopt);
    // A target of 0 means no target. Compared as a number it would be met at month 0 by any base
    // that earns.
    EXPECT_EQ(projection::months_to_target_net(points, 0.0), std::nullopt);
    EXPECT_EQ(projection::months_to_target_net(points, std::nullopt), std::nullopt);
}

TEST(Projection, DirectMatchingTheTrailingGrowth) {
    EXPECT_EQ(projection::direct_matching(1.2, 30, 2), 0.0);  // the referrals alone bring 5 a month
    EXPECT_EQ(projection::direct_matching(1.2, 30, 0), 1.2);
    // Referrals are given per client and year: 6 clients x 2 / 12 bring 1 a month, leaving 2 of
    // the growth of 3 to direct adds. The first case has 5 from referrals against 1.2, and the
    // result stops at 0.
    EXPECT_EQ(projection::direct_matching(3.0, 6, 2), 2.0);
    EXPECT_EQ(projection::direct_matching(0.0, 0, 2), 0.0);
}

TEST(Projection, MonthArithmeticKeepsTheDayAndCrossesYears) {
    EXPECT_EQ(dates::add_months(QDate(2027, 1, 31), 1), QDate(2027, 2, 28));
    EXPECT_EQ(dates::add_months(QDate(2028, 1, 31), 1), QDate(2028, 2, 29));
    // The day is taken from the starting date and not from a shortened month on the way, so 31
    // January plus two months is 31 March and not the 28th.
    EXPECT_EQ(dates::add_months(QDate(2027, 1, 31), 2), QDate(2027, 3, 31));
    EXPECT_EQ(dates::add_months(QDate(2026, 3, 15), 0), QDate(2026, 3, 15));
    // The year changes and the day shrinks in one step, as November 30 has no counterpart in
    // February.
    EXPECT_EQ(dates::add_months(QDate(2026, 11, 30), 3), QDate(2027, 2, 28));
    EXPECT_EQ(dates::add_months(QDate(2026, 1, 31), -2), QDate(2025, 11, 30));
    EXPECT_EQ(dates::add_months(QDate(2026, 5, 10), 60), QDate(2031, 5, 10));

    EXPECT_EQ(dates::month_label(QDate(2026, 1, 20)), QString("2026-01"));
    EXPECT_EQ(dates::month_label(dates::add_months(QDate(2026, 1, 20), -1)), QString("2025-12"));
    EXPECT_EQ(dates::month_label(dates::add_months(QDate(2026, 1, 20), -13)), QString("2024-12"));
    EXPECT_EQ(dates::month_label(dates::add_months(QDate(2026, 12, 1), 1)), QString("2027-01"));
    // The window lists its months oldest first and ends with the month of the given day, so 3
    // months from February reach back over the new year.
    EXPECT_EQ(dates::month_window(3, QDate(2026, 2, 3)),
              (std::vector<QString>{"2025-12", "2026-01", "2026-02"}));
}

}  // namespace projection_tests
