// What the growth plan is set against: the clients that really became active month by month,
// the new persons the active clients referred, the goals of a month, and the whole forecast
// the Forecast page shows (today's base rolled forward with the projection, its demand at
// each future month's own date, and the procurement figures beside it).
//
// Everything reads only; the goal table is written by nothing in the program. A stored date
// that does not parse throws std::invalid_argument, as the client engines do.
#pragma once

#include "app/core/db.h"
#include "app/model/projection.h"

#include <QDate>
#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace cw::growth {

using projection::MonthPoint;

// New active clients per month, from the persons' "active since" dates.
struct GrowthActuals {
    std::vector<std::pair<QString, int>> by_month = {};  // ('YYYY-MM', count), oldest first
    int this_month = 0;                                  // the count of today's month
    double trailing_avg = 0.0;  // mean count of the window's completed months; 0 without any
    int missing_dates = 0;      // active, paused and archived persons without an activation date
};

// Persons of every stage counted by the month of their activation date, over the `months`
// months ending with today's (an empty window for 0 or fewer).
GrowthActuals growth_actuals(db::Connection& conn, const std::optional<QDate>& today = std::nullopt, int months = 6);

struct ReferralProducer {
    QString name = {};
    int produced = 0;
};

// How many persons the active clients have brought in.
struct ReferralActuals {
    int active = 0;              // persons in stage 'active'
    int total_produced = 0;      // persons (any stage) naming an active person as referrer
    double avg_per_client = 0.0; // total ÷ active; 0 without active persons
    std::vector<ReferralProducer> top = {};  // at most 6, most produced first, ties by id
};

ReferralActuals referral_actuals(db::Connection& conn);

// One goal of a month against what the book shows.
struct GoalProgress {
    QString metric = {};                  // 'active_clients', 'net_profit' or 'new_clients'
    std::optional<double> target = {};
    std::optional<double> actual = {};    // none for a metric the program does not know
    std::optional<double> pct = {};       // actual ÷ target × 100; none without both or for target 0
    std::optional<QString> note = {};
};

// The goal rows of `period` ('YYYY-MM'), in table order: active clients and net as today's
// run-rate has them, new clients as the persons moved to 'active' within the month. A period
// that is no such month is refused with a sentence.
std::vector<GoalProgress> goal_progress(db::Connection& conn, const QString& period);

// ---------------------------------------------------------------- the forecast

// The Forecast page's four levers.
struct ForecastLevers {
    double direct_per_month = 0.0;   // direct new clients a month, 0 to 1000
    double referrals_per_year = 2.0; // referrals per client per year, 0 to 50
    double churn_pct = 3.0;          // monthly churn in percent, 0 to 100
    int horizon_months = 12;         // 0 to MAX_HORIZON_MONTHS
};

inline constexpr int MAX_HORIZON_MONTHS = 60;

struct ForecastRequest {
    ForecastLevers levers = {};
    // When given, the default of the direct lever is worked out from the pipeline as well, and
    // a direct lever still holding this earlier default (within 1e-9) takes the new one: the
    // default follows the pipeline until the operator sets the lever.
    std::optional<double> held_default = {};
};

// Every figure of the Forecast page.
struct Forecast {
    ForecastLevers levers = {};                // as projected (the direct lever may have followed)
    std::optional<double> direct_default = {}; // the pipeline's default, when it was asked for
    int active = 0;                            // today's active base (the run-rate's count)
    double avg_revenue = 0.0;                  // per active client a month; 0 without any
    double avg_net = 0.0;
    std::vector<MonthPoint> points = {};       // months 0 to the horizon
    std::map<double, std::optional<int>> crossings = {};  // the 20- and 50-kit price breaks
    // The built-in catalogue's TR60 kit prices on the China Warehouse channel at orders of 1,
    // 20 and 50 kits; none for a missing or 0 price.
    std::optional<double> price_1 = {};
    std::optional<double> price_20 = {};
    std::optional<double> price_50 = {};
    double bac_ratio = 0.0;                    // bac-water vials per peptide vial
    std::optional<double> lead_days = {};      // learned order-to-delivery days; none unknown
    std::optional<double> net_goal = {};       // the largest net_profit goal of any month
    GrowthActuals growth = {};
    ReferralActuals referrals = {};
};

// The code and channel whose catalogue prices name the price breaks.
inline constexpr const char* BREAK_PRODUCT_CODE = "TR60";
inline constexpr const char* BREAK_CHANNEL = "China Warehouse";

// The default of the direct lever: the prospects' suggested likelihoods summed and spread
// over three months, to one decimal.
double direct_default(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);

// Today's base rolled forward under the levers. With an active base, each month's vials are
// the demand of the products on that month's date (today's day of the month, clamped to a
// shorter month's end) scaled to the month's clients, and kits are those vials ÷ 10 whatever
// kit size is configured; in dose-free mode revenue and net are the run-rate of that date
// scaled alike. Levers that are not numbers or lie outside their ranges are refused with a
// sentence before anything is read.
Forecast forecast(db::Connection& conn, const ForecastRequest& request,
                  const std::optional<QDate>& today = std::nullopt);

}  // namespace cw::growth
