// The growth projection: today's active base rolled forward month by month. Every month adds
// the operator's own direct new clients plus a referral rate times the current base, less
// churn; revenue, net and the vials and kits to buy follow from the projected client count.
// Also the month arithmetic the growth readouts and the forecast share.
//
// Pure arithmetic: no database, no widgets, any thread. Absent inputs count as 0 (a missing
// kit size as 10 vials); NaN and infinities are refused with the operator's sentence
// (std::invalid_argument), since no month can be projected from them.
#pragma once

#include <QDate>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace cw::projection {

// One projected month. Callers may overwrite its figures (the forecast reworks the demand
// with the demand of the month's own date).
struct MonthPoint {
    int month = 0;                // months from now; 0 is today's base
    double active_clients = 0.0;  // fractional, never rounded
    double revenue = 0.0;         // dollars per month
    double net = 0.0;             // dollars per month
    double cumulative_net = 0.0;  // net summed over months 0 to `month`, month 0 included
    double vials_demand = 0.0;    // vials per month the base consumes
    double kits_demand = 0.0;     // kits per month to buy

    bool operator==(const MonthPoint&) const = default;
};

struct ProjectionArgs {
    std::optional<double> active_count = {};            // below 0 starts at 0
    std::optional<double> avg_revenue_per_client = {};
    std::optional<double> avg_net_per_client = {};
    std::optional<double> direct_per_month = {};        // not clamped: a negative count shrinks the base
    std::optional<double> monthly_churn = {};           // a fraction per month, held within 0..1
    int horizon_months = 0;                             // below 0 counts as 0
    std::optional<double> referral_rate = 0.0;          // new clients per client per month; below 0 is 0
    std::optional<double> avg_vials_per_client = 0.0;
    std::optional<double> vials_per_kit = 10.0;         // 0 is 10
};

// horizon + 1 points, months 0 to the horizon. From month 1 on the base moves as
// A × (1 − churn) + direct + referral rate × A, never below 0.
std::vector<MonthPoint> project(const ProjectionArgs& args);

// The kit sizes of the supplier price breaks a projection is checked against.
inline const std::vector<double> PRICE_BREAK_KITS = {20.0, 50.0};

// Each threshold to the month of the first point whose kits demand reaches it, or none.
std::map<double, std::optional<int>> tier_crossings(const std::vector<MonthPoint>& points,
                                                    const std::vector<double>& thresholds = PRICE_BREAK_KITS);

// The monthly referral rate (0 to 5, rounded to 4 decimals, halves to even) under which a
// base of `start_active` grows to `end_active` in `months` months with `direct_per_month`
// direct adds and `monthly_churn` (used as given). 0 when there is no growth to explain or
// the direct adds alone reach it; 5 when even that rate falls short.
double fit_referral_rate(double start_active, double end_active, int months, double direct_per_month,
                         double monthly_churn = 0.0);

// The month of the first point whose net reaches `target_net`; none for an absent or 0
// target, or when no point reaches it.
std::optional<int> months_to_target_net(const std::vector<MonthPoint>& points, std::optional<double> target_net);

// The direct new clients a month that, beside the referrals of `active` clients at
// `referrals_per_year` each, make up the actual `trailing_avg` growth: never below 0,
// rounded to one decimal.
double direct_matching(double trailing_avg, double active, double referrals_per_year);

}  // namespace cw::projection
