/*
 * Rolls a client base forward one month at a time, then reads milestones off the resulting points
 * or works a rate back from them. The projection and the rate fit step the base through the same
 * recurrence, but only the projection holds churn within 0..1 and floors the base at 0. The
 * milestone searches take the points in the order given and stop at the first match, so they need
 * them in month order. No state is kept between calls.
 */
#include "app/model/projection.h"

#include "app/core/numbers.h"
#include "app/core/rounding.h"

#include <algorithm>

namespace cw::projection {

namespace {

using numbers::Sign;

// An absent figure as 0; a present one must be a number.
double figure(const std::optional<double>& value, const char* what) {
    return value ? numbers::checked(*value, QString::fromUtf8(what), Sign::Any) : 0.0;
}

// The base one month on.
double grown(double base, double churn, double direct, double rate) {
    // Churn and referrals both work on the base before the month's changes: 100 clients with churn
    // 0.1, 5 direct and rate 0.08 give 90 + 5 + 8 = 103.
    return base * (1.0 - churn) + direct + rate * base;
}

// Months counted from year 0, so that moving by months is integer arithmetic; the year is
// the floor of the count ÷ 12, also for counts that go back past a January.

}  // namespace

std::vector<MonthPoint> project(const ProjectionArgs& args) {
    const double churn = std::clamp(figure(args.monthly_churn, "The monthly churn"), 0.0, 1.0);
    const double rate = std::max(0.0, figure(args.referral_rate, "The referral rate"));
    double per_kit = figure(args.vials_per_kit, "The vials per kit");
    // Keeps the kits division below from dividing by zero.
    if (per_kit == 0.0) per_kit = 10.0;
    const double direct = figure(args.direct_per_month, "The direct new clients");
    const double revenue = figure(args.avg_revenue_per_client, "The average revenue per client");
    const double net = figure(args.avg_net_per_client, "The average net per client");
    const double vials = figure(args.avg_vials_per_client, "The average vials per client");
    double base = std::max(0.0, figure(args.active_count, "The active count"));
    const int horizon = std::max(0, args.horizon_months);

    std::vector<MonthPoint> points;
    points.reserve(static_cast<std::size_t>(horizon) + 1);
    double cumulative = 0.0;
    for (int m = 0; m <= horizon; ++m) {
        // Month 0 keeps today's base. The floor acts every month, so a base of 20 losing 30
        // restarts the next month from 0, not −10.
        if (m > 0) base = std::max(0.0, grown(base, churn, direct, rate));
        MonthPoint p{.month = m, .active_clients = base, .revenue = base * revenue, .net = base * net};
        cumulative += p.net;
        p.cumulative_net = cumulative;
        p.vials_demand = base * vials;
        p.kits_demand = p.vials_demand / per_kit;
        points.push_back(p);
    }
    return points;
}

std::map<double, std::optional<int>> tier_crossings(const std::vector<MonthPoint>& points,
                                                    const std::vector<double>& thresholds) {
    std::map<double, std::optional<int>> out;
    for (const double threshold : thresholds) {
        // Creates the entry before the search, so a threshold that is not reached still appears in
        // the map, with no month.
        auto& month = out[threshold];
        for (const MonthPoint& p : points)
            if (p.kits_demand >= threshold) {
                month = p.month;
                break;
            }
    }
    return out;
}

double fit_referral_rate(double start_active, double end_active, int months, double direct_per_month,
                         double monthly_churn) {
    for (const auto& [value, what] : {std::pair{start_active, "The starting active count"},
                                      std::pair{end_active, "The ending active count"},
                                      std::pair{direct_per_month, "The direct new clients"},
                                      std::pair{monthly_churn, "The monthly churn"}})
        numbers::checked(value, QString::fromUtf8(what), Sign::Any);
    if (months <= 0 || end_active <= start_active) return 0.0;
    auto grown_over = [&](double rate) {
        double base = start_active;
        for (int i = 0; i < months; ++i) base = grown(base, monthly_churn, direct_per_month, rate);
        return base;
    };
    if (grown_over(0.0) >= end_active) return 0.0;
    double low = 0.0, high = 5.0, mid = 0.0;
    // Bisection: a rate that falls short raises the low end, else the high end drops. Growing 100
    // to 121 in 2 months without direct adds or churn closes in on 0.1; an unreachable target
    // pushes the middle to 5.
    for (int step = 0; step < 60; ++step) {
        mid = (low + high) / 2.0;
        if (grown_over(mid) < end_active) low = mid;
        else high = mid;
    }
    return round_half_even(mid, 4);
}

std::optional<int> months_to_target_net(const std::vector<MonthPoint>& points, std::optional<double> target_net) {
    if (!target_net || *target_net == 0.0) return std::nullopt;
    for (const MonthPoint& p : points)
        if (p.net >= *target_net) return p.month;
    return std::nullopt;
}

double direct_matching(double trailing_avg, double active, double referrals_per_year) {
    const double direct = trailing_avg - (referrals_per_year / 12.0) * active;
    // The check comes before the floor because std::max(0.0, NaN) yields 0 and would hide a bad
    // figure.
    return round_half_even(std::max(0.0, numbers::checked(direct, QStringLiteral("The matching growth"), Sign::Any)), 1);
}

}  // namespace cw::projection
