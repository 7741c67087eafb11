/*
 * Projects the client book month by month and gathers the past figures shown with it. forecast
 * checks the levers and then returns the answer kept on the connection or has forecast_on work one
 * out. forecast_on averages today's money per active client, lets projection::project carry the
 * client count forward, and then replaces each point's demand with the book's own demand on that
 * future day, scaled by the change in clients. One day is passed down through these steps, so the
 * figures that depend on a date share it. goal_progress is separate and measures the goals of a
 * single month.
 */
#include "app/clients/growth.h"

#include "app/clients/franchisee.h"
#include "app/clients/scoring.h"
#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/core/rounding.h"
#include "app/core/settings.h"
#include "app/stock/catalog.h"
#include "app/stock/orders.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <tuple>

namespace cw::growth {

namespace {

using numbers::Sign;

// The price of the break product at an order of `kits`; a 0 price is no price.
std::optional<double> break_price(double kits) {
    // The built-in catalogue is asked directly, so live supplier offerings do not move these break
    // prices.
    const auto price = catalog::kit_price(QString::fromLatin1(BREAK_CHANNEL), QString::fromLatin1(BREAK_PRODUCT_CODE), kits);
    if (!price || *price == 0.0) return std::nullopt;
    return price;
}

// The vials a month of the whole book on `day` and on each of the next `months` months' same
// day, the book read once.
std::vector<double> demand_bases(db::Connection& conn, const QDate& day, int months) {
    std::vector<QDate> days;
    // The loop includes both ends: 2 months give three days, with today at index 0, and
    // forecast_on indexes the result by a point's month. Each day is counted from `day` itself, so
    // a short month on the way cannot shift the later ones.
    for (int m = 0; m <= months; ++m) days.push_back(dates::add_months(day, m));
    std::vector<double> bases;
    for (const franchisee::MonthlyVialsMap& by_product : franchisee::monthly_vials_by_product_on(conn, days))
        bases.push_back(std::accumulate(by_product.begin(), by_product.end(), 0.0,
                                        [](double sum, const auto& entry) { return sum + entry.second; }));
    return bases;
}

// The largest target is taken over all periods, not just the current month. MAX over no rows is
// NULL, which comes back as none.
std::optional<double> largest_net_goal(db::Connection& conn) {
    const auto goal = conn.scalar("SELECT MAX(target) FROM goal WHERE metric = 'net_profit'");
    return goal ? goal->as_real() : std::nullopt;
}

// NaN compares false with every upper limit, so the limits alone would let it through; the
// numbers::checked calls therefore come first. The limits themselves are allowed values. The
// horizon bound also caps how many future days the book is worked out for.
void check_levers(const ForecastLevers& l) {
    numbers::checked(l.direct_per_month, QStringLiteral("The direct new clients a month"));
    numbers::checked(l.referrals_per_year, QStringLiteral("The referrals per client a year"));
    numbers::checked(l.churn_pct, QStringLiteral("The monthly churn"));
    if (l.direct_per_month > 1000.0)
        throw std::invalid_argument("The direct new clients a month cannot be more than 1000.");
    if (l.referrals_per_year > 50.0) throw std::invalid_argument("The referrals per client a year cannot be more than 50.");
    if (l.churn_pct > 100.0) throw std::invalid_argument("The monthly churn cannot be more than 100%.");
    if (l.horizon_months < 0 || l.horizon_months > MAX_HORIZON_MONTHS)
        throw std::invalid_argument("The horizon must be between 0 and " + std::to_string(MAX_HORIZON_MONTHS) +
                                    " months.");
}

}  // namespace

GrowthActuals growth_actuals(db::Connection& conn, const std::optional<QDate>& today, int months) {
    const QDate day = dates::today_or(today);
    std::map<QString, int> counts;
    for (const db::Row& row : conn.query("SELECT substr(activated_date, 1, 7) AS month, COUNT(*) AS n FROM person "
                                         "WHERE activated_date IS NOT NULL AND activated_date <> '' GROUP BY month"))
        counts[row.text("month")] = static_cast<int>(row.integer("n"));

    GrowthActuals out;
    // The months come from the window rather than from the query, so a month without activations
    // shows as 0 instead of dropping out. With 0 or fewer months the list is empty and the figures
    // below keep their defaults.
    for (const QString& label : months > 0 ? dates::month_window(months, day) : std::vector<QString>{}) {
        const auto it = counts.find(label);
        out.by_month.emplace_back(label, it == counts.end() ? 0 : it->second);
    }
    if (!out.by_month.empty()) out.this_month = out.by_month.back().second;
    if (out.by_month.size() > 1) {
        // The last entry is the running month and is left out of the average, as it would pull it
        // down: counts of 2, 4, 3 and 1 give 9 / 3 = 3. A window of one month has no completed
        // month and leaves the default.
        double completed = 0.0;
        for (std::size_t i = 0; i + 1 < out.by_month.size(); ++i) completed += out.by_month[i].second;
        out.trailing_avg = completed / static_cast<double>(out.by_month.size() - 1);
    }
    // These people have reached a stage that implies activation but fall in no month above, so the
    // count tells how much by_month may be missing.
    out.missing_dates = static_cast<int>(
        conn.scalar("SELECT COUNT(*) FROM person WHERE stage IN ('active', 'paused', 'archived') "
                    "AND (activated_date IS NULL OR activated_date = '')")
            ->as_integer()
            .value_or(0));
    return out;
}

// Only active clients are counted as referrers, but the people they referred count at whatever
// stage they are.
ReferralActuals referral_actuals(db::Connection& conn) {
    ReferralActuals out;
    for (const db::Row& row : conn.query(
             // Each referrer's count is taken in one grouped pass: a count per active client
             // would scan every person once for each of them.
             "SELECT p.name, COALESCE(r.n, 0) AS produced FROM person p LEFT JOIN (SELECT referred_by_person_id AS id, "
             "COUNT(*) AS n FROM person WHERE referred_by_person_id IS NOT NULL GROUP BY referred_by_person_id) r "
             "ON r.id = p.id WHERE p.stage = 'active' ORDER BY p.id")) {
        ++out.active;
        const int produced = static_cast<int>(row.integer("produced"));
        out.total_produced += produced;
        if (produced > 0) out.top.push_back({.name = row.text_or_empty("name"), .produced = produced});
    }
    // Clients who referred nobody stay in the divisor: four active clients with 3, 0, 1 and 0
    // referrals average 1.0.
    if (out.active > 0) out.avg_per_client = static_cast<double>(out.total_produced) / out.active;
    // The stable sort keeps equal producers in id order. It must run before the cut to six, which
    // would otherwise keep the lowest ids instead of the top producers.
    std::stable_sort(out.top.begin(), out.top.end(),
                     [](const ReferralProducer& a, const ReferralProducer& b) { return a.produced > b.produced; });
    if (out.top.size() > 6) out.top.resize(6);
    return out;
}

std::vector<GoalProgress> goal_progress(db::Connection& conn, const QString& period) {
    static const QRegularExpression MONTH(QStringLiteral("^\\d{4}-(0[1-9]|1[0-2])$"));
    if (!MONTH.match(period).hasMatch())
        throw std::invalid_argument("The period must be a month written YYYY-MM, not '" + period.toStdString() + "'.");
    const std::vector<db::Row> goals =
        conn.query("SELECT metric, target, note FROM goal WHERE period = ? ORDER BY id", {period});
    // Both figures are read when the first goal needs them and reused for later goals, so a month
    // without such goals costs no extra queries.
    std::optional<franchisee::MoneySummary> summary;
    std::optional<double> new_clients;
    std::vector<GoalProgress> out;
    for (const db::Row& goal : goals) {
        GoalProgress g{.metric = goal.text_or_empty("metric"), .target = goal.opt_real("target"),
                       .note = goal.opt_text("note")};
        if (g.metric == QLatin1String("active_clients") || g.metric == QLatin1String("net_profit")) {
            // The summary is of the book as it stands now, so these two metrics do not vary with
            // the period asked for; new_clients does.
            if (!summary) summary = franchisee::money_summary(conn);
            g.actual = g.metric == QLatin1String("active_clients") ? summary->active_count : summary->active_net;
        } else if (g.metric == QLatin1String("new_clients")) {
            // A person moved to active twice in the month counts once.
            if (!new_clients)
                new_clients = conn.scalar("SELECT COUNT(DISTINCT person_id) FROM pipeline_event "
                                          "WHERE to_stage = 'active' AND substr(event_date, 1, 7) = ?",
                                          {period})
                                  ->as_real();
            g.actual = new_clients;
        }
        // A metric not handled above has no actual and so no percentage; a missing or 0 target
        // gives none either. An actual of 3 against 4 is 75.
        if (g.actual && g.target && *g.target != 0.0) g.pct = *g.actual / *g.target * 100.0;
        out.push_back(std::move(g));
    }
    return out;
}

// The suggested values of all prospects are summed, divided by 3 and rounded to one decimal: a sum
// of 4 gives 1.3.
double direct_default(db::Connection& conn, const std::optional<QDate>& today) {
    double likely = 0.0;
    for (const scoring::Score& s : scoring::score_prospects(conn, today)) likely += s.suggested;
    return round_half_even(likely / 3.0, 1);
}

namespace {

// The last forecast worked out on a connection, with its day and request.
const char KEPT_FORECAST = 0;

Forecast forecast_on(db::Connection& conn, const ForecastRequest& request, const QDate& day) {
    Forecast out;
    out.levers = request.levers;
    if (request.held_default) {
        out.direct_default = direct_default(conn, day);
        // A lever still equal to the default it was given earlier follows the new default; one
        // that was changed stays. With 1.3 held and a default now of 1.7, a lever of 1.3 becomes
        // 1.7 while 2.0 is kept. The tolerance absorbs floating-point noise.
        if (std::abs(out.levers.direct_per_month - *request.held_default) < 1e-9)
            out.levers.direct_per_month = *out.direct_default;
    }

    const franchisee::MoneySummary summary = franchisee::money_summary(conn, day);
    out.active = summary.active_count;
    const double active = out.active;
    double base_today = 0.0;
    std::vector<double> bases;
    // Without active clients there is nothing to average over: the averages keep their defaults,
    // `bases` stays empty, and the loop below is skipped under the same condition.
    if (out.active > 0) {
        out.avg_revenue = summary.active_revenue / active;
        out.avg_net = summary.active_net / active;
        bases = demand_bases(conn, day, std::max(0, out.levers.horizon_months));
        base_today = bases.front();
    }
    // The referral lever is per client and year, the projection works in months: 6 a year become
    // 0.5.
    const double rate = out.levers.referrals_per_year / 12.0;
    out.points = projection::project({.active_count = active,
                                      .avg_revenue_per_client = out.avg_revenue,
                                      .avg_net_per_client = out.avg_net,
                                      .direct_per_month = out.levers.direct_per_month,
                                      .monthly_churn = out.levers.churn_pct / 100.0,
                                      .horizon_months = out.levers.horizon_months,
                                      .referral_rate = rate,
                                      .avg_vials_per_client = out.active > 0 ? base_today / active : 0.0});
    if (out.active > 0) {
        const bool dose_free = settings::dose_free(conn);
        double cumulative = 0.0;
        for (MonthPoint& p : out.points) {
            const QDate on = dates::add_months(day, p.month);
            // The share scales the book to the projected client count: 12 clients projected from
            // 10 active give 1.2, so a book of 300 vials that month becomes 360 vials and 36 kits.
            const double share = p.active_clients / active;
            p.vials_demand = bases.at(static_cast<std::size_t>(p.month)) * share;
            p.kits_demand = p.vials_demand / 10.0;
            // In dose-free mode the money is also taken from the book as of each future day;
            // otherwise the projection's own money figures stand.
            if (dose_free) {
                // Month 0 is today, already summarised above, so that read is saved.
                const franchisee::MoneySummary then = p.month == 0 ? summary : franchisee::money_summary(conn, on);
                p.revenue = then.active_revenue * share;
                p.net = then.active_net * share;
                // Replacing the net makes the projection's running total stale, so it is summed
                // again, which relies on the points being in month order.
                cumulative += p.net;
                p.cumulative_net = cumulative;
            }
        }
    }
    // Runs after the loop so that it sees the rewritten demand rather than the projection's first
    // estimate.
    out.crossings = projection::tier_crossings(out.points);
    out.price_1 = break_price(1);
    out.price_20 = break_price(20);
    out.price_50 = break_price(50);
    out.bac_ratio = franchisee::bac_ratio(conn);
    out.lead_days = orders::average_lead_days(conn);
    out.net_goal = largest_net_goal(conn);
    out.growth = growth_actuals(conn, day);
    out.referrals = referral_actuals(conn);
    return out;
}

}  // namespace

Forecast forecast(db::Connection& conn, const ForecastRequest& request, const std::optional<QDate>& today) {
    // Checked before the key is built: a NaN in the key would never equal itself, so a kept answer
    // could not be found again.
    check_levers(request.levers);
    if (request.held_default) numbers::checked(*request.held_default, QStringLiteral("The earlier default"), Sign::Any);
    // The day is resolved before it enters the key, so a call without a date stops matching
    // yesterday's answer.
    const QDate day = dates::today_or(today);
    // A page shown again on an unchanged book asks the same question: its answer is kept on
    // the connection until a table it reads is written, the day turns or a lever moves.
    const auto key = std::make_tuple(day, request.levers.direct_per_month, request.levers.referrals_per_year,
                                     request.levers.churn_pct, request.levers.horizon_months, request.held_default);
    // The key must hold every input forecast_on uses. A lever added to the request but not to the
    // key would bring back the answer for its old value.
    return franchisee::keep_on_client_book(conn, &KEPT_FORECAST, key, [&] { return forecast_on(conn, request, day); });
}

}  // namespace cw::growth
