#include "app/clients/franchisee.h"

#include "app/core/dates.h"
#include "app/core/order.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace cw::franchisee {

namespace {


constexpr long long DEFAULT_REORDER_BUFFER_DAYS = 14;
// Days beyond the buffer that still count as 'soon'.
constexpr long long SOON_WINDOW_DAYS = 21;
// Far beyond any runout a day count can hold, and well inside long long.
constexpr double MAX_BUFFER_DAYS = 1e9;

// An alert as found, before the alerts are put in order: a few words, so that each alert is
// made once, in its place in a list of its final size.
struct Found {
    std::size_t name;  // in the names of the persons with alerts
    std::int64_t person_id;
    const ProductFacts* product;
    QDate runout_date, reorder_date;
};

// The runout of one consumption row (a person or a stack item) with its product.
domain::RunoutInfo row_runout(const Consumption& use, const ProductFacts& product, const StepsMap& steps,
                              const QDate& today, const ShelfSettings& shelf) {
    const auto ladder = ladder_of(use, steps);
    const ShelfArgs args = shelf_args(ladder, today, shelf, product.shelf_life);
    const auto last_opened = use.last_opened_date.get();
    if (ladder)
        return titration::runout(use.current_vials, product.strength_mg, *ladder->steps, ladder->titration_start,
                                 product.reorder_lead_days,
                                 {.today = today, .weeks = 520, .shelf = args, .last_opened = last_opened});
    return domain::runout(use.current_vials, use.weekly_dose_mg, product.strength_mg, last_opened,
                          product.reorder_lead_days, {.today = today, .shelf = args});
}

}  // namespace

long long reorder_buffer_days(db::Connection& conn) {
    const double days = settings::get_real(conn, QStringLiteral("reorder_buffer_days"),
                                           static_cast<double>(DEFAULT_REORDER_BUFFER_DAYS));
    return static_cast<long long>(std::clamp(std::trunc(days), -MAX_BUFFER_DAYS, MAX_BUFFER_DAYS));
}

QString urgency_of(long long days, long long buffer) {
    if (days < 0) return QStringLiteral("overdue");
    if (days <= buffer) return QStringLiteral("due_now");
    if (days <= buffer + SOON_WINDOW_DAYS) return QStringLiteral("soon");
    return QStringLiteral("ok");
}

std::vector<ReorderAlert> reorder_alerts(db::Connection& conn, const std::optional<QDate>& today) {
    const QDate day = dates::today_or(today);
    const long long buffer = reorder_buffer_days(conn);
    const ShelfSettings shelf = shelf_life_settings(conn);
    const ProductFactsById products = read_product_facts(conn);
    const StepsMap steps = dose_templates_steps(conn);
    StackItems stacks(conn, KitTier::Skip);

    std::vector<Found> found;
    std::vector<long long> days;  // until runout, by alert found
    std::vector<QString> names;
    // `person` is the person's row, still current: the name is read at the person's first alert,
    // since most persons have none.
    auto consider = [&](std::int64_t person_id, const db::Statement& person, const Consumption& use) {
        const auto it = use.product_id ? products.find(*use.product_id) : products.end();
        if (it == products.end()) return;
        const domain::RunoutInfo info = row_runout(use, it->second, steps, day, shelf);
        if (!info.runout_date || !info.reorder_date || !info.days_until_runout) return;
        if (found.empty() || found.back().person_id != person_id) names.push_back(person.opt_text(1).value_or(QString()));
        days.push_back(*info.days_until_runout);
        found.push_back({.name = names.size() - 1,
                         .person_id = person_id,
                         .product = &it->second,
                         .runout_date = *info.runout_date,
                         .reorder_date = *info.reorder_date});
    };
    // Only the columns a runout reads.
    db::Statement person(conn, QStringLiteral("SELECT id, name, %1 FROM person WHERE stage = 'active' ORDER BY id")
                                   .arg(QLatin1String(CONSUMPTION_COLUMNS)));
    while (person.step()) {
        const std::int64_t id = person.integer(0);
        consider(id, person, read_consumption(person, 2, KitTier::Skip));
        stacks.each_of(id, [&](const Consumption& item) { consider(id, person, item); });
    }
    // Most urgent first, then fewest days: the class never falls as the days grow, whatever
    // the buffer, so the days alone give that order, and the order found breaks their ties.
    std::vector<ReorderAlert> alerts;
    alerts.reserve(found.size());
    for (const std::size_t at : stable_order(days)) {
        const Found& f = found[at];
        const long long d = days[at];
        alerts.push_back({.person_id = f.person_id,
                          .name = names[f.name],
                          .product_code = f.product->code,
                          .product_id = f.product->id,
                          .weeks_left = std::max(0.0, static_cast<double>(d) / 7.0),
                          .runout_date = f.runout_date,
                          .reorder_date = f.reorder_date,
                          .days_until_runout = d,
                          .urgency = urgency_of(d, buffer)});
    }
    return alerts;
}

std::vector<AlertWithCadence> reorder_alerts_with_cadence(db::Connection& conn, const std::optional<QDate>& today) {
    const std::vector<ReorderAlert> alerts = reorder_alerts(conn, today);
    // Just the alerted clients' delivery histories, summed in one statement rather than read per
    // alert: after a delivery, every client's would be half a million rows again.
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    pairs.reserve(alerts.size());
    for (const ReorderAlert& a : alerts) pairs.emplace_back(a.person_id, a.product_id);
    const position::DemandSources histories = position::load_histories_of(conn, std::move(pairs));
    std::vector<AlertWithCadence> out;
    out.reserve(alerts.size());
    for (const ReorderAlert& a : alerts) {
        AlertWithCadence row{.alert = a};
        if (const auto h = histories.history_of(a.person_id, a.product_id))
            row.cadence = position::cadence_from(*h);
        if (row.cadence && a.runout_date.isValid()) row.gap_days = a.runout_date.daysTo(row.cadence->expected);
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace cw::franchisee
