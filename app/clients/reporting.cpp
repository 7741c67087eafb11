/*
 * Turns the person, stock, finance and forecast tables into read-only business figures: monthly
 * cash and earned revenue, growth, clients at risk, retention, concentration, margins and cash
 * runway. Two writers stand beside them, one storing a month's projection that the monthly table
 * later compares with cash, the other the starting cash that the runway begins from. Month labels
 * of the form 'YYYY-MM' are the key that joins the separate queries, and a month a query does not
 * return reads as zero. The run-rate summary and the trailing averages are passed into shared
 * helpers, so the full readout computes each once and its parts agree.
 */
#include "app/clients/reporting.h"

#include "app/books/finance.h"
#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/core/rounding.h"
#include "app/core/settings.h"
#include "app/core/vocab.h"
#include "app/model/domain.h"
#include "app/stock/suppliers.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace cw::reporting {

namespace {

// How many months of supply a delivery stands for at most.
constexpr double MAX_SUPPLY_MONTHS = 12.0;
// Days in an average month, for tenure.
constexpr double DAYS_PER_MONTH = 30.44;

// Counts per month label of a grouped query whose rows are (month, value).
std::map<QString, double> by_month(db::Connection& conn, const QString& sql) {
    // The SQL must name its columns `month` and `value`. Rows are not limited to a window here:
    // callers look up their own labels, so other months, or people without a date, are simply not
    // asked for.
    std::map<QString, double> out;
    for (const db::Row& row : conn.query(sql)) out[row.text_or_empty("month")] = row.opt_real("value").value_or(0.0);
    return out;
}

// Looks up without inserting, so it works on a const map and a month or kind without rows counts
// as zero.
double at(const std::map<QString, double>& values, const QString& key) {
    const auto it = values.find(key);
    return it == values.end() ? 0.0 : it->second;
}

// Each person's vials per 30 days by the dose model at the real date, whatever the dose-free
// flag says: earned revenue spreads a delivery by how fast the client uses it.
std::map<std::int64_t, double> dose_rates(db::Connection& conn) {
    // The map holds only people whose product is known. Someone missing from it is not an error:
    // the caller then treats their delivery as one month of supply.
    const QDate day = dates::today();
    const auto products = franchisee::products_by_id(conn);
    const auto steps = franchisee::dose_templates_steps(conn);
    const auto shelf = franchisee::shelf_life_settings(conn);
    std::map<std::int64_t, double> rates;
    for (const db::Row& person : conn.query(QStringLiteral("SELECT * FROM person ORDER BY id"))) {
        const auto product_id = person.opt_integer("product_id");
        const auto it = product_id ? products.find(*product_id) : products.end();
        if (it == products.end()) continue;
        const auto dose = franchisee::effective_weekly_dose(person, steps, day);
        const auto shelf_args = franchisee::shelf_args(person, steps, day, shelf, &it->second);
        rates[person.integer("id")] =
            domain::monthly_vials(dose, it->second.opt_real("strength_mg"), shelf_args);
    }
    return rates;
}

// The 4-month window's rows: this month last, the three before it first.
struct Trailing {
    // The newest row is kept apart from the averages because that month may still be running and
    // would pull them down.
    MonthPerformance current;
    double avg_cash = 0.0;
    double avg_net = 0.0;
};

// From a window of at least four months ending with this one.
Trailing trailing(const std::vector<MonthPerformance>& rows) {
    // With six rows the loop visits indexes 2, 3 and 4, and row 5 is the current month. Fewer than
    // four rows would wrap the unsigned subtraction, so the window length is a real precondition.
    Trailing t{rows.back()};
    for (std::size_t i = rows.size() - 4; i + 1 < rows.size(); ++i) {
        t.avg_cash += rows[i].cash_in / 3.0;
        t.avg_net += rows[i].net_cash / 3.0;
    }
    return t;
}

// Asks for exactly the four months the averages need.
Trailing trailing(db::Connection& conn, const std::optional<QDate>& today) {
    return trailing(monthly_performance(conn, 4, today));
}

// A part as a percentage of a total: 25 of 200 gives 12.5. A zero total gives 0 instead of a
// division by zero.
double share(double part, double total) { return total == 0.0 ? 0.0 : part / total * 100.0; }

// Each active client's whole monthly revenue (primary and stack), in id order; a client
// without a known primary product is left out, as the run-rate leaves them out.
struct ClientRevenue {
    std::int64_t person_id = 0;
    double revenue = 0.0;
};

std::vector<ClientRevenue> active_revenue(db::Connection& conn) {
    std::vector<ClientRevenue> out;
    for (const auto& book : franchisee::book_economics(conn, QStringLiteral("active")))
        out.push_back({book.person_id, book.primary.revenue + book.stack.revenue});
    return out;
}

}  // namespace

std::map<QString, double> earned_revenue_by_month(db::Connection& conn, int months, const std::optional<QDate>& today) {
    // Every month of the window is seeded with zero, which makes the map's keys both the full
    // result and the filter for the spreading below. A month without deliveries therefore still
    // appears.
    const auto window = dates::month_window(months, dates::today_or(today));
    std::map<QString, double> earned;
    for (const QString& month : window) earned[month] = 0.0;

    const auto rates = dose_rates(conn);
    // The query has no date limit on purpose: a delivery made before the window can still earn
    // inside it. For example, 300 dollars for 6 vials at 2 vials a month, delivered in 2024-01,
    // earns 100 in each of January, February and March, so a window starting in February receives
    // 200.
    const auto rows = conn.query(QStringLiteral(
        "SELECT t.amount_usd AS amount, e.event_date AS day, e.qty_out AS vials, e.person_id AS person_id "
        "FROM finance_txn t JOIN inventory_event e ON e.id = t.event_id "
        "WHERE e.movement_type = 'deliver_use' AND t.amount_usd > 0"));
    for (const db::Row& row : rows) {
        const double amount = row.opt_real("amount").value_or(0.0);
        const double vials = row.opt_real("vials").value_or(0.0);
        const auto person = row.opt_integer("person_id");
        const auto rate = person ? rates.find(*person) : rates.end();
        // One month is the fallback when the client or their rate is unknown, zero, or so small
        // that the division overflows. Otherwise the supply is rounded and held to 1 to 12 months:
        // 1 vial at 4 a month rounds to 0 and becomes 1, while 30 vials at 2 a month would be 15
        // and becomes 12. The lower bound also keeps `amount / n` from dividing by zero.
        double n = 1.0;
        if (rate != rates.end() && rate->second > 0.0 && std::isfinite(vials / rate->second))
            n = std::clamp(round_half_even(vials / rate->second), 1.0, MAX_SUPPLY_MONTHS);
        const QString start = row.text_or_empty("day").left(7);
        for (int k = 0; k < static_cast<int>(n); ++k) {
            const auto month = dates::add_months(start, k);
            // A day whose month cannot be read, or a month that cannot be advanced, ends the
            // spread, and the remaining shares are not counted anywhere.
            if (!month) break;
            // Shares falling outside the window are dropped, not moved to its edge, so the
            // window's sum can be less than the amounts delivered.
            if (const auto it = earned.find(*month); it != earned.end()) it->second += amount / n;
        }
    }
    // Rounding waits until all shares are added: 100 over 3 months is added as 33.333..., and
    // rounding each share first would let the cent errors pile up.
    for (auto& [month, value] : earned) value = round_cents(value);
    return earned;
}

std::vector<MonthPerformance> monthly_performance(db::Connection& conn, int months, const std::optional<QDate>& today) {
    // The window must hold at least one month, since its first and last labels are read below
    // without a check.
    const auto window = dates::month_window(months, dates::today_or(today));
    const auto earned = earned_revenue_by_month(conn, months, today);
    const auto actives = by_month(conn, QStringLiteral("SELECT substr(activated_date, 1, 7) AS month, count(*) AS value "
                                                       "FROM person GROUP BY month"));
    // Both passes below read only the window's days, through the date indexes: a day's text
    // whose first seven characters are a label of the window sorts between the first label
    // and the month after the last, and nothing else there groups under a label of the window.
    const QString first = window.front();
    // The exclusive upper bound for text comparison. For a window ending in 2024-03 it is
    // '2024-04': '2024-03-31' sorts before it and '2024-04-01' after it. The fallback sorts after
    // every day of the year 9999.
    const QString after = dates::add_months(window.back(), 1).value_or(QStringLiteral("9999-99"));
    std::map<QString, double> vials;
    for (const db::Row& row :
         conn.query(QStringLiteral("SELECT substr(event_date, 1, 7) AS month, TOTAL(qty_out) AS value FROM inventory_event "
                                   "WHERE event_date >= ? AND event_date < ? AND movement_type = 'deliver_use' "
                                   "GROUP BY month"),
                    {first, after}))
        vials[row.text_or_empty("month")] = row.real("value");
    // A snapshot without a run rate gets no entry, so its month shows no projection at all instead
    // of a projection of zero.
    std::map<QString, double> projected;
    for (const db::Row& row : conn.query(QStringLiteral("SELECT month, run_rate_revenue FROM forecast_snapshot")))
        if (const auto value = row.opt_real("run_rate_revenue")) projected[row.text_or_empty("month")] = *value;

    // Amounts by month, then by transaction kind, filled by one query so that the three book
    // figures of a month come from the same pass.
    std::map<QString, std::map<QString, double>> books;
    for (const db::Row& row : conn.query(
             QStringLiteral("SELECT substr(txn_date, 1, 7) AS month, kind, TOTAL(amount_usd) AS amount FROM finance_txn "
                            "WHERE txn_date >= ? AND txn_date < ? GROUP BY month, kind"),
             {first, after}))
        books[row.text_or_empty("month")][row.text_or_empty("kind")] = row.real("amount");

    std::vector<MonthPerformance> out;
    for (const QString& month : window) {
        // The subscript creates an empty inner map for a month without transactions, and the
        // lookups below then read zeros from it.
        const auto& kinds = books[month];
        // The positions in `vocab::KINDS` carry meaning here: cash in, cost of goods, expenses.
        // Reordering that list would swap these figures without any error.
        const double cash_in = at(kinds, vocab::KINDS[0]), cogs = at(kinds, vocab::KINDS[1]),
                     expenses = at(kinds, vocab::KINDS[2]);
        // Costs are subtracted, so they are expected as positive amounts: 1000 in, 400 cost of
        // goods and 150 expenses leave a net of 450.
        MonthPerformance row{.month = month,
                             .new_actives = static_cast<int>(at(actives, month)),
                             .cash_in = cash_in,
                             .cogs = cogs,
                             .expenses = expenses,
                             .net_cash = cash_in - cogs - expenses,
                             .earned_revenue = at(earned, month),
                             .vials_out = at(vials, month)};
        // Variance is actual cash less the projection: 900 received against 1000 projected is
        // -100. Without a snapshot both members keep their defaults.
        if (const auto it = projected.find(month); it != projected.end()) {
            row.projected_revenue = it->second;
            row.variance = row.cash_in - it->second;
        }
        // This must run before the row is appended, while `out.back()` is still the previous
        // month. 800 followed by 1000 gives 25 percent. The window's first month, and one that
        // follows a month with zero cash, has no percentage.
        if (!out.empty() && out.back().cash_in != 0.0)
            row.mom_cash_pct = (row.cash_in - out.back().cash_in) / out.back().cash_in * 100.0;
        out.push_back(std::move(row));
    }
    return out;
}

namespace {

// Takes figures already computed, so the standalone summary and the full readout share one
// definition. The gap is this month's cash less the active run rate, so it is negative while cash
// is behind.
PerformanceSummary summary_of(const franchisee::MoneySummary& run_rate, const Trailing& t) {
    return {.run_rate_revenue = run_rate.active_revenue,
            .run_rate_net = run_rate.active_net,
            .active_count = run_rate.active_count,
            .this_month_cash = t.current.cash_in,
            .earned_this_month = t.current.earned_revenue,
            .trailing3_avg_cash = t.avg_cash,
            .run_rate_gap = t.current.cash_in - run_rate.active_revenue};
}

}  // namespace

PerformanceSummary performance_summary(db::Connection& conn, const std::optional<QDate>& today) {
    // The run rate is read without a date: `today` only moves the trailing window.
    return summary_of(franchisee::money_summary(conn), trailing(conn, today));
}

std::vector<GrowthMonth> growth_by_month(db::Connection& conn, int months, const std::optional<QDate>& today) {
    const auto window = dates::month_window(months, dates::today_or(today));
    // These three queries cover all months, and the loop below picks out the window's labels.
    const auto fresh = by_month(conn, QStringLiteral("SELECT substr(activated_date, 1, 7) AS month, count(*) AS value "
                                                     "FROM person GROUP BY month"));
    // Grouped by activation month but tested on the present stage, so the count for a past month
    // changes when one of its clients leaves or returns.
    const auto still = by_month(conn, QStringLiteral("SELECT substr(activated_date, 1, 7) AS month, count(*) AS value "
                                                     "FROM person WHERE stage = 'active' GROUP BY month"));
    // Counts departures by the month they happened, whenever the client was activated. It counts
    // events, not people: a client who leaves the active stage twice is counted twice.
    const auto churned = by_month(conn, QStringLiteral("SELECT substr(event_date, 1, 7) AS month, count(*) AS value "
                                                       "FROM pipeline_event WHERE from_stage = 'active' "
                                                       "AND to_stage IN ('paused', 'archived') GROUP BY month"));
    std::vector<GrowthMonth> out;
    for (const QString& month : window) {
        GrowthMonth row{.month = month,
                        .new_count = static_cast<int>(at(fresh, month)),
                        .churned = static_cast<int>(at(churned, month)),
                        .still_active = static_cast<int>(at(still, month))};
        row.net = row.new_count - row.churned;
        // Retention follows the month's own newcomers: 8 activated, 6 of them active now, gives 75
        // percent. Churn does not enter it, as those who left may have joined in other months. A
        // month without newcomers keeps the default.
        if (row.new_count > 0) row.retention_pct = share(row.still_active, row.new_count);
        out.push_back(std::move(row));
    }
    return out;
}

AtRisk at_risk(db::Connection& conn, const std::optional<QDate>& today) {
    // Built first so that each alert can be given the client's whole revenue, not just that of the
    // alerted product.
    std::map<std::int64_t, double> revenue;
    for (const auto& client : active_revenue(conn)) revenue[client.person_id] = client.revenue;

    AtRisk out;
    std::set<std::int64_t> seen;
    for (const auto& alert : franchisee::reorder_alerts(conn, today)) {
        if (alert.urgency != QLatin1String("overdue") && alert.urgency != QLatin1String("due_now")) continue;
        // Keeps a client's first urgent alert and skips further ones. The revenue covers the whole
        // client, so a second row would count it twice in the total. The urgency test comes first
        // so that a milder alert does not use up the client's place.
        if (!seen.insert(alert.person_id).second) continue;
        // An alerted client with no revenue entry is still listed, at zero, since the alert itself
        // matters.
        const auto it = revenue.find(alert.person_id);
        out.clients.push_back({alert.person_id, alert.name, alert.product_code, alert.weeks_left, alert.urgency,
                               it == revenue.end() ? 0.0 : it->second});
    }
    // Largest revenue first; the stable sort leaves equal clients in the order the alerts came.
    std::stable_sort(out.clients.begin(), out.clients.end(),
                     [](const AtRiskClient& a, const AtRiskClient& b) { return a.monthly_revenue > b.monthly_revenue; });
    for (const auto& client : out.clients) out.total_monthly += client.monthly_revenue;
    return out;
}

namespace {

RetentionSummary retention_of(db::Connection& conn, const franchisee::MoneySummary& run_rate,
                              const std::optional<QDate>& today) {
    // Tenure is measured up to the given day, while the client counts and revenue come from the
    // run rate passed in.
    const QDate day = dates::today_or(today);
    double tenure_sum = 0.0;
    int tenures = 0;
    for (const db::Row& row : conn.query(QStringLiteral(
             "SELECT activated_date FROM person WHERE stage = 'active' AND activated_date IS NOT NULL"))) {
        const auto start = dates::to_date_or_none(row.opt_text("activated_date"));
        // A date that cannot be read adds to neither the sum nor the count, so it does not drag
        // the average towards zero.
        if (!start) continue;
        tenure_sum += static_cast<double>(start->daysTo(day)) / DAYS_PER_MONTH;
        ++tenures;
    }
    RetentionSummary out;
    out.avg_tenure_months = tenures ? tenure_sum / tenures : 0.0;
    out.active = run_rate.active_count;
    // Divides by the run rate's own client count, which can differ from the number of tenures when
    // a client has no usable activation date. Without active clients it is 0.
    out.avg_monthly_revenue = run_rate.active_count ? run_rate.active_revenue / run_rate.active_count : 0.0;
    // Average revenue times average tenure so far: 300 a month over 5 months gives 1500. It looks
    // back at time already served and forecasts nothing.
    out.ltv = out.avg_monthly_revenue * out.avg_tenure_months;
    // Counts people by their present stage, unlike the monthly churn, which counts events; someone
    // who came back is not included. A count query returns one row even for an empty table, so the
    // result can be dereferenced.
    out.churned_total = static_cast<int>(
        conn.scalar(QStringLiteral("SELECT count(*) FROM person WHERE stage IN ('paused', 'archived')"))
            ->as_integer()
            .value_or(0));
    return out;
}

}  // namespace

RetentionSummary retention_summary(db::Connection& conn, const std::optional<QDate>& today) {
    return retention_of(conn, franchisee::money_summary(conn), today);
}


Concentration concentration(db::Connection& conn) {
    // Keyed by id so that the ranked revenue rows can be joined back to names, distributor flags
    // and products.
    std::map<std::int64_t, db::Row> persons;
    for (auto& row : conn.query(QStringLiteral(
             "SELECT id, name, is_distributor, product_id FROM person WHERE stage = 'active' ORDER BY id")))
        persons.emplace(row.integer("id"), std::move(row));
    const auto products = franchisee::products_by_id(conn);

    Concentration out;
    std::vector<ClientRevenue> ranked;
    for (const auto& client : active_revenue(conn)) {
        // The total takes in every client, but only those with positive revenue are ranked. It has
        // to be complete before the next loop, which divides by it.
        out.total += client.revenue;
        if (client.revenue > 0.0) ranked.push_back(client);
    }
    // Ranking must come before the loop below, which takes its top figures by position.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const ClientRevenue& a, const ClientRevenue& b) { return a.revenue > b.revenue; });

    std::vector<ProductShare> by_code;
    double top1 = 0.0, top3 = 0.0, distributors = 0.0;
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        // The checked lookups here and for the product rest on the revenue list holding only
        // active clients with a known product; a mismatch throws instead of reading a wrong row.
        const db::Row& person = persons.at(ranked[i].person_id);
        const double revenue = ranked[i].revenue;
        out.clients.push_back({person.text_or_empty("name"), revenue, share(revenue, out.total)});
        if (i == 0) top1 = revenue;
        // With revenues of 500, 300, 100 and 100 the top share is 50 percent and the top three
        // hold 90. With fewer than three clients it sums those there are.
        if (i < 3) top3 += revenue;
        if (person.opt_real("is_distributor").value_or(0.0) != 0.0) distributors += revenue;
        const QString code = products.at(person.integer("product_id")).text_or_empty("code");
        auto it = std::find_if(by_code.begin(), by_code.end(), [&](const ProductShare& p) { return p.code == code; });
        // Products are grouped by code, so two rows sharing a code form one entry. The iterator is
        // taken from the insert because growing the vector invalidates the old one.
        if (it == by_code.end()) it = by_code.insert(by_code.end(), {code, 0.0, 0.0});
        it->revenue += revenue;
    }
    out.top1_share = share(top1, out.total);
    out.top3_share = share(top3, out.total);
    out.distributor_share = share(distributors, out.total);
    // Product shares wait until every client's revenue has been added.
    for (auto& product : by_code) product.share = share(product.revenue, out.total);
    std::stable_sort(by_code.begin(), by_code.end(),
                     [](const ProductShare& a, const ProductShare& b) { return a.revenue > b.revenue; });
    out.by_product = std::move(by_code);
    return out;
}

std::vector<ProductMargin> product_margin(db::Connection& conn) {
    // Maps each active client to their primary product, because the economics rows are matched to
    // a product through the client's id.
    std::map<std::int64_t, std::int64_t> product_of;
    for (const db::Row& row : conn.query(QStringLiteral("SELECT id, product_id FROM person WHERE stage = 'active'")))
        if (const auto product = row.opt_integer("product_id")) product_of[row.integer("id")] = *product;
    const auto products = franchisee::products_by_id(conn);

    std::vector<ProductMargin> out;
    double revenue = 0.0, gross = 0.0;
    for (const auto& book : franchisee::book_economics(conn, QStringLiteral("active"))) {
        // Both lookups throw if a client has economics but no known product, so the economics must
        // cover no one else.
        const db::Row& product = products.at(product_of.at(book.person_id));
        const QString code = product.text_or_empty("code");
        auto it = std::find_if(out.begin(), out.end(), [&](const ProductMargin& m) { return m.code == code; });
        // The name comes from the first product met with this code; later clients only add to the
        // sums.
        if (it == out.end()) it = out.insert(out.end(), ProductMargin{.code = code, .name = product.text_or_empty("name")});
        ++it->clients;
        // Only the primary product's figures are added. Stack revenue is left out, so these totals
        // can be lower than those in the concentration report.
        it->revenue += book.primary.revenue;
        it->gross += book.primary.gross;
        it->vials += book.primary.vials;
        revenue += book.primary.revenue;
        gross += book.primary.gross;
    }
    // A second pass, because the shares need the grand totals. Margin is gross over the product's
    // own revenue, so 600 on 1000 is 60 percent, while the two shares compare the product with all
    // products.
    for (auto& row : out) {
        row.margin_pct = share(row.gross, row.revenue);
        row.rev_share = share(row.revenue, revenue);
        row.gross_share = share(row.gross, gross);
    }
    std::stable_sort(out.begin(), out.end(), [](const ProductMargin& a, const ProductMargin& b) { return a.gross > b.gross; });
    return out;
}

namespace {

CashRunway runway_of(db::Connection& conn, const Trailing& t, const std::optional<QDate>& today) {
    CashRunway out;
    out.starting_cash = starting_cash(conn);
    // Cash on hand is the starting cash plus the books' net for a default period, so changing the
    // starting cash shifts it by the same amount.
    out.cash_on_hand = out.starting_cash + finance::period_pnl(conn, finance::Period()).net;
    out.monthly_net = t.avg_net;
    // A runway is given only when the three-month average is a loss and there is cash to lose:
    // 6000 on hand at -1500 a month is 4 months. Otherwise the member keeps its default.
    if (out.monthly_net < 0.0 && out.cash_on_hand > 0.0) out.runway_months = out.cash_on_hand / -out.monthly_net;

    const auto params = franchisee::economics_params(conn);
    const auto products = franchisee::products_by_id(conn);
    // Loaded once before the loop, so every product is costed from the same sourcing data.
    const auto sourcing = suppliers::Sourcing::load(conn, suppliers::LearnedLead::passed(std::nullopt));
    for (const auto& posture : franchisee::rolling_inventory(conn, today)) {
        if (posture.status != QLatin1String("reorder") && posture.status != QLatin1String("below_par")) continue;
        if (posture.suggested_vials <= 0.0) continue;
        const auto product = products.find(posture.product_id);
        // A product that cannot be found is costed at zero but still listed, so the need to
        // restock stays visible.
        const double per_vial =
            product == products.end() ? 0.0 : franchisee::landed_cost(sourcing, product->second, params);
        out.restock_items.push_back(
            {posture.code, posture.suggested_vials, posture.suggested_kits, posture.suggested_vials * per_vial, posture.status});
        out.restock_cost += posture.suggested_vials * per_vial;
    }
    // Shipping is added once for the whole restock, not per item, and not at all when nothing
    // needs ordering. The items' own costs therefore add up to less than the total whenever
    // shipping is charged.
    if (!out.restock_items.empty()) out.restock_cost += params.ship_per_order.value_or(0.0);
    out.cash_after_restock = out.cash_on_hand - out.restock_cost;
    // Compares with cash on hand before the restock; exactly enough counts as covered.
    out.covered = out.cash_on_hand >= out.restock_cost;
    return out;
}

}  // namespace

CashRunway cash_runway(db::Connection& conn, const std::optional<QDate>& today) {
    // Reads its own four-month window; the full readout passes in one it already has.
    return runway_of(conn, trailing(conn, today), today);
}

Readout readout_of(db::Connection& conn, const QDate& day) {
    // Read once and handed to both the summary and the retention figures, so they show the same
    // active count and revenue.
    const auto run_rate = franchisee::money_summary(conn);
    Readout r{.months = monthly_performance(conn, 6, day), .growth = growth_by_month(conn, 6, day)};
    // Reuses the last four of the six months instead of querying again, so the months must be
    // filled first.
    const Trailing t = trailing(r.months);
    r.summary = summary_of(run_rate, t);
    r.retention = retention_of(conn, run_rate, day);
    r.risk = at_risk(conn, day);
    r.concentration = concentration(conn);
    r.margins = product_margin(conn);
    r.runway = runway_of(conn, t, day);
    return r;
}

QString snapshot_projection(db::Connection& conn, const std::optional<QDate>& today) {
    const QDate day = dates::today_or(today);
    // The month is the snapshot's key: taking another in the same month replaces the earlier one,
    // date included. `ON CONFLICT(month)` needs a unique index on that column.
    const QString month = dates::month_label(day);
    // This is the present run rate even when `today` names another month; the date decides only
    // where it is filed. The monthly table later reads it as that month's projection.
    const auto run_rate = franchisee::money_summary(conn);
    db::UnitOfWork unit(conn);
    conn.exec(QStringLiteral("INSERT INTO forecast_snapshot(month, taken_at, active_count, run_rate_revenue, run_rate_net) "
                             "VALUES(?, ?, ?, ?, ?) ON CONFLICT(month) DO UPDATE SET taken_at = excluded.taken_at, "
                             "active_count = excluded.active_count, run_rate_revenue = excluded.run_rate_revenue, "
                             "run_rate_net = excluded.run_rate_net"),
              {month, dates::iso(day), static_cast<std::int64_t>(run_rate.active_count), run_rate.active_revenue,
               run_rate.active_net});
    unit.commit();
    return month;
}

// Reads as zero until a value has been set.
double starting_cash(db::Connection& conn) { return settings::get_real(conn, QStringLiteral("starting_cash"), 0.0); }

void set_starting_cash(db::Connection& conn, double value) {
    // The check comes before the setting is written, so a value it refuses by throwing leaves the
    // stored one as it was.
    numbers::checked(value, QStringLiteral("The starting cash"));
    // Whole dollars as "5000000.0": the shortest form would write "5e+06".
    const bool whole = value == std::floor(value) && value < 1e15;
    settings::set_setting(conn, QStringLiteral("starting_cash"),
                          whole ? QString::number(value, 'f', 1) : settings::real_text(value));
}

}  // namespace cw::reporting
