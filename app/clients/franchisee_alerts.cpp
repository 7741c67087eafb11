#include "app/clients/franchisee.h"

#include "app/core/dates.h"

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
domain::RunoutInfo row_runout(const db::Row& row, const db::Row& product, const StepsMap& steps, const QDate& today,
                              const ShelfSettings& shelf) {
    const ShelfArgs args = shelf_args(row, steps, today, shelf, &product);
    const auto vials = row.value_or_null(QStringLiteral("current_vials")).as_real();
    const auto strength = product.value_or_null(QStringLiteral("strength_mg")).as_real();
    const auto lead = product.value_or_null(QStringLiteral("reorder_lead_days")).as_real();
    const auto last_opened = dates::to_date(row.value_or_null(QStringLiteral("last_opened_date")).as_text());
    const auto ladder = titration::on_ladder(row.value_or_null(QStringLiteral("dose_template_id")).as_integer(),
                                             row.value_or_null(QStringLiteral("titration_start_date")).as_text(), steps);
    if (ladder)
        return titration::runout(vials, strength, *ladder->steps, ladder->titration_start, lead,
                                 {.today = today, .weeks = 520, .shelf = args, .last_opened = last_opened});
    return domain::runout(vials, row.value_or_null(QStringLiteral("weekly_dose_mg")).as_real(), strength, last_opened, lead,
                          {.today = today, .shelf = args});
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
    const ProductsById products = products_by_id(conn);
    const StepsMap steps = dose_templates_steps(conn);
    const auto stacks = all_stack_items(conn);

    std::vector<ReorderAlert> alerts;
    auto consider = [&](std::int64_t person_id, const QString& name, const db::Row& row) {
        const auto product_id = row.value_or_null(QStringLiteral("product_id")).as_integer();
        const auto it = product_id ? products.find(*product_id) : products.end();
        if (it == products.end()) return;
        const domain::RunoutInfo info = row_runout(row, it->second, steps, day, shelf);
        if (!info.runout_date || !info.reorder_date || !info.days_until_runout) return;
        const long long d = *info.days_until_runout;
        alerts.push_back({.person_id = person_id,
                          .name = name,
                          .product_code = it->second.text_or_empty(QStringLiteral("code")),
                          .product_id = *product_id,
                          .weeks_left = std::max(0.0, static_cast<double>(d) / 7.0),
                          .runout_date = *info.runout_date,
                          .reorder_date = *info.reorder_date,
                          .days_until_runout = d,
                          .urgency = urgency_of(d, buffer)});
    };
    for (const db::Row& person :
         // Only the columns a runout reads: every active client's row is held while the alerts are made.
         conn.query(QStringLiteral("SELECT id, name, product_id, current_vials, last_opened_date, weekly_dose_mg, "
                                   "dose_template_id, titration_start_date FROM person WHERE stage = 'active' ORDER BY id"))) {
        const std::int64_t id = person.integer(QStringLiteral("id"));
        const QString name = person.text_or_empty(QStringLiteral("name"));
        consider(id, name, person);
        if (const auto stack = stacks.find(id); stack != stacks.end())
            for (const db::Row& item : stack->second) consider(id, name, item);
    }
    std::stable_sort(alerts.begin(), alerts.end(), [](const ReorderAlert& a, const ReorderAlert& b) {
        const int ra = urgency_rank(a.urgency), rb = urgency_rank(b.urgency);
        if (ra != rb) return ra < rb;
        return a.days_until_runout < b.days_until_runout;
    });
    return alerts;
}

}  // namespace cw::franchisee
