#include "app/clients/franchisee.h"

#include "app/core/dates.h"
#include "app/core/order.h"

#include <algorithm>
#include <cmath>

namespace cw::franchisee {

namespace {


constexpr long long DEFAULT_REORDER_BUFFER_DAYS = 14;
// Days beyond the buffer that still count as 'soon'.
constexpr long long SOON_WINDOW_DAYS = 21;
// Far beyond any runout a day count can hold, and well inside long long.
constexpr double MAX_BUFFER_DAYS = 1e9;

int urgency_rank(const QString& urgency) {
    if (urgency == QLatin1String("overdue")) return 0;
    if (urgency == QLatin1String("due_now")) return 1;
    if (urgency == QLatin1String("soon")) return 2;
    return 3;
}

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
    const ProductFactsById products = product_facts(products_by_id(conn));
    const StepsMap steps = dose_templates_steps(conn);
    StackItems stacks(conn);

    std::vector<ReorderAlert> alerts;
    auto consider = [&](std::int64_t person_id, const QString& name, const Consumption& use) {
        const auto it = use.product_id ? products.find(*use.product_id) : products.end();
        if (it == products.end()) return;
        const domain::RunoutInfo info = row_runout(use, it->second, steps, day, shelf);
        if (!info.runout_date || !info.reorder_date || !info.days_until_runout) return;
        const long long d = *info.days_until_runout;
        alerts.push_back({.person_id = person_id,
                          .name = name,
                          .product_code = it->second.code,
                          .product_id = *use.product_id,
                          .weeks_left = std::max(0.0, static_cast<double>(d) / 7.0),
                          .runout_date = *info.runout_date,
                          .reorder_date = *info.reorder_date,
                          .days_until_runout = d,
                          .urgency = urgency_of(d, buffer)});
    };
    // Only the columns a runout reads.
    db::Statement person(conn, QStringLiteral("SELECT id, name, %1 FROM person WHERE stage = 'active' ORDER BY id")
                                   .arg(QLatin1String(CONSUMPTION_COLUMNS)));
    while (person.step()) {
        const std::int64_t id = person.integer(0);
        const QString name = person.opt_text(1).value_or(QString());
        consider(id, name, read_consumption(person, 2));
        stacks.each_of(id, [&](const Consumption& item) { consider(id, name, item); });
    }
    // Sorted on small keys, the position breaking ties so that equal keys keep their order.
    struct Place {
        int rank;
        long long days;
        std::size_t at;
    };
    std::vector<Place> places;
    places.reserve(alerts.size());
    for (std::size_t i = 0; i < alerts.size(); ++i)
        places.push_back({urgency_rank(alerts[i].urgency), alerts[i].days_until_runout, i});
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.days != b.days) return a.days < b.days;
        return a.at < b.at;
    });
    place_in_order(alerts, places, [](Place& p) -> std::size_t& { return p.at; });
    return alerts;
}

}  // namespace cw::franchisee
