#include "app/model/titration.h"

#include "app/core/dates.h"
#include "app/core/rounding.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace cw::titration {

namespace {

bool given(std::optional<double> v) { return v && *v != 0.0; }

bool by_week(const Step& a, const Step& b) { return a.week_start < b.week_start; }

std::vector<Step> sorted_by_week(const std::vector<Step>& steps) {
    std::vector<Step> sorted = steps;
    std::stable_sort(sorted.begin(), sorted.end(), by_week);
    return sorted;
}

// The steps in week order: the ladder's own when they are so already, as stored ladders are
// read, else a sorted copy kept in `copy`. The planning walks a ladder for every client on one.
const std::vector<Step>& in_week_order(const std::vector<Step>& steps, std::vector<Step>& copy) {
    if (std::is_sorted(steps.begin(), steps.end(), by_week)) return steps;
    copy = sorted_by_week(steps);
    return copy;
}

// dose_at_week on steps already sorted; the week is wide so a walk past the last
// representable week cannot overflow.
double dose_in_sorted(const std::vector<Step>& sorted, long long week) {
    if (sorted.empty()) return 0.0;
    double dose = sorted.front().weekly_dose_mg;
    for (const Step& s : sorted) {
        if (s.week_start > week) break;
        dose = s.weekly_dose_mg;
    }
    return dose;
}

[[noreturn]] void refuse(const QString& sentence) { throw std::invalid_argument(sentence.toStdString()); }

// The trimmed name, once it is known to be usable for `template_id` (none: a new ladder).
QString free_name(db::Connection& conn, const QString& name, std::optional<std::int64_t> template_id) {
    QString clean = name.trimmed();
    if (clean.isEmpty()) refuse(QStringLiteral("Template needs a name."));
    // Names are compared exactly: a ladder may differ from another only in letter case.
    bool taken = conn.query_one("SELECT 1 FROM dose_template WHERE name = ? AND id IS NOT ?",
                                {clean, template_id})
                     .has_value();
    if (taken) refuse(QStringLiteral("A template named “") + clean + QStringLiteral("” already exists."));
    return clean;
}

}  // namespace

namespace {

// The one rule, the start date taken by `start()` only once the ladder has steps.
template <typename Start>
std::optional<Ladder> ladder_with(std::optional<std::int64_t> dose_template_id, const StepsMap& steps,
                                  const Start& start) {
    if (!dose_template_id) return std::nullopt;
    auto it = steps.find(*dose_template_id);
    if (it == steps.end() || it->second.empty()) return std::nullopt;
    const std::optional<QDate> day = start();
    if (!day) return std::nullopt;
    return Ladder{.steps = &it->second, .titration_start = *day};
}

}  // namespace

std::optional<Ladder> on_ladder(std::optional<std::int64_t> dose_template_id,
                                const std::optional<QString>& titration_start_date, const StepsMap& steps) {
    return ladder_with(dose_template_id, steps, [&] { return dates::to_date(titration_start_date); });
}

std::optional<Ladder> on_ladder(std::optional<std::int64_t> dose_template_id, const dates::StoredDate& titration_start,
                                const StepsMap& steps) {
    return ladder_with(dose_template_id, steps, [&] { return titration_start.get(); });
}

std::optional<Ladder> on_ladder(const db::Row& row, const StepsMap& steps) {
    return on_ladder(row.opt_integer(QStringLiteral("dose_template_id")), row.opt_text(QStringLiteral("titration_start_date")), steps);
}

int week_number(const std::optional<QDate>& titration_start, const std::optional<QDate>& day) {
    if (!titration_start || !day) return 1;
    qint64 days = titration_start->daysTo(*day);
    if (days < 0) return 1;
    return static_cast<int>(std::min<qint64>(days / 7 + 1, INT_MAX));
}

double dose_at_week(const std::vector<Step>& steps, int week) {
    std::vector<Step> copy;
    return dose_in_sorted(in_week_order(steps, copy), week);
}

double current_weekly_dose(const std::vector<Step>& steps, const std::optional<QDate>& titration_start,
                           const std::optional<QDate>& today) {
    return dose_at_week(steps, week_number(titration_start, dates::today_or(today)));
}

double consumed_between(std::optional<double> strength_mg, const std::vector<Step>& steps,
                        const std::optional<QDate>& titration_start, const std::optional<QDate>& from_day,
                        const std::optional<QDate>& to_day, const domain::ShelfArgs& shelf) {
    if (!given(strength_mg) || !from_day || !to_day || *to_day <= *from_day) return 0.0;
    std::vector<Step> copy;
    const std::vector<Step>& sorted = in_week_order(steps, copy);
    auto week_rate = [&](long long week) {
        return domain::vials_per_week(dose_in_sorted(sorted, week), strength_mg, shelf);
    };
    // Each day uses a seventh of its week's rate. The days of one ladder week share a rate, so
    // they are counted and multiplied once: seven sevenths then make exactly one vial. The
    // weeks are gone through, not the days: a snapshot may be years old.
    if (!titration_start) return week_rate(1) * static_cast<double>(from_day->daysTo(*to_day)) / 7.0;
    double total = 0.0;
    const qint64 last = titration_start->daysTo(*to_day);
    for (qint64 day = titration_start->daysTo(*from_day); day < last;) {
        // Days before the start count in week 1, as week_number has it.
        const qint64 week = day < 0 ? 1 : day / 7 + 1;
        const qint64 week_end = std::min(week * 7, last);
        total += week_rate(week) * static_cast<double>(week_end - day) / 7.0;
        day = week_end;
    }
    return total;
}

std::optional<double> projected_remaining(std::optional<double> current_vials, std::optional<double> strength_mg,
                                          const std::vector<Step>& steps,
                                          const std::optional<QDate>& titration_start,
                                          const std::optional<QDate>& last_opened,
                                          const domain::SupplyOptions& options) {
    if (!current_vials) return std::nullopt;
    double used = consumed_between(strength_mg, steps, titration_start, last_opened,
                                   dates::today_or(options.today), options.shelf);
    return std::max(0.0, *current_vials - used);
}

domain::RunoutInfo runout(std::optional<double> current_vials, std::optional<double> strength_mg,
                          const std::vector<Step>& steps, const std::optional<QDate>& titration_start,
                          std::optional<double> lead_days, const RunoutOptions& options) {
    QDate today = dates::today_or(options.today);
    if (!given(strength_mg) || !current_vials) return {};
    const domain::ShelfArgs& shelf = options.shelf;

    // The snapshot is first used down along the ladder to today.
    double remaining = *current_vials;
    if (options.last_opened)
        remaining = *projected_remaining(current_vials, strength_mg, steps, titration_start, options.last_opened,
                                         {.today = today, .shelf = shelf});

    std::vector<Step> copy;
    const std::vector<Step>& sorted = in_week_order(steps, copy);
    long long base_week = week_number(titration_start, today);
    int walk = std::max(0, options.weeks);
    double elapsed = walk;
    // The dose and its rate change only where a step begins, so the walk keeps its place on
    // the ladder (`taken` steps have begun) and works the rate out again only there.
    std::size_t taken = 0;
    const auto begun = [&](long long week) {
        bool moved = false;
        for (; taken < sorted.size() && sorted[taken].week_start <= week; ++taken) moved = true;
        return moved;
    };
    begun(base_week);
    const auto dose_now = [&] { return taken == 0 ? sorted.front().weekly_dose_mg : sorted[taken - 1].weekly_dose_mg; };
    double last_dose = sorted.empty() ? 0.0 : dose_now();
    double rate = domain::vials_per_week(last_dose, strength_mg, shelf);
    for (int w = 0; w < walk; ++w) {
        if (begun(base_week + w)) {
            last_dose = dose_now();
            rate = domain::vials_per_week(last_dose, strength_mg, shelf);
        }
        // A week without consumption leaves the supply open-ended: no dates to give.
        if (rate <= 0.0) return {.weeks_of_supply = remaining > 0.0 ? static_cast<double>(walk) : 0.0};
        if (remaining <= rate) {
            elapsed = w + remaining / rate;
            break;
        }
        remaining -= rate;
    }
    // The last vial needs no reconstitution gap after it.
    if (domain::shelf_limited(last_dose, strength_mg, shelf))
        elapsed = std::max(0.0, elapsed - shelf.vial_buffer_days.value_or(0.0) / 7.0);
    QDate runout_date = dates::add_days(today, elapsed * 7.0);

    // No vial outlives its shelf life once opened: the last of N vials opened one after the
    // other is discarded (N − 1) × (shelf life + buffer) + shelf life days after the first.
    if (options.last_opened && given(shelf.shelf_life_days) && *current_vials != 0.0) {
        // Settle the last bits first, so that a snapshot of 3 vials summed to 3.0000000000000004
        // still counts as 3.
        double vials = std::max(1.0, std::ceil(round_half_even(*current_vials, 9)));
        double life = *shelf.shelf_life_days;
        double cap_days = (vials - 1.0) * (life + shelf.vial_buffer_days.value_or(0.0)) + life;
        // A cap beyond the calendar caps nothing (a null date would sort before every day).
        const QDate cap = std::isfinite(cap_days) ? dates::add_days(*options.last_opened, cap_days) : QDate();
        if (cap.isValid() && cap < runout_date) {
            runout_date = cap;
            elapsed = std::max(0.0, static_cast<double>(today.daysTo(cap)) / 7.0);
        }
    }
    return domain::detail::runout_info(elapsed, runout_date, today, lead_days);
}

// ---------------------------------------------------------------- ladder store

std::vector<LadderTemplate> list_templates(db::Connection& conn) {
    StepsMap steps;
    for (const db::Row& r : conn.query("SELECT template_id, week_start, weekly_dose_mg FROM dose_step "
                                       "ORDER BY template_id, week_start, id"))
        steps[r.integer(QStringLiteral("template_id"))].push_back(
            Step{.week_start = static_cast<int>(r.integer(QStringLiteral("week_start"))), .weekly_dose_mg = r.real(QStringLiteral("weekly_dose_mg"))});
    std::vector<LadderTemplate> out;
    for (const db::Row& r : conn.query("SELECT id, name FROM dose_template ORDER BY name")) {
        LadderTemplate t{.id = r.integer(QStringLiteral("id")), .name = r.text(QStringLiteral("name")), .steps = {}};
        if (auto it = steps.find(t.id); it != steps.end()) t.steps = std::move(it->second);
        out.push_back(std::move(t));
    }
    return out;
}

std::int64_t create_template(db::Connection& conn, const QString& name) {
    QString clean = free_name(conn, name, std::nullopt);
    db::UnitOfWork unit(conn);
    conn.exec("INSERT INTO dose_template(name) VALUES(?)", {clean});
    std::int64_t id = conn.last_insert_id();
    unit.commit();
    return id;
}

std::int64_t create_template_with_steps(db::Connection& conn, const QString& name,
                                        const std::vector<std::pair<double, double>>& steps) {
    db::UnitOfWork unit(conn);
    const std::int64_t id = create_template(conn, name);
    save_steps(conn, id, steps);
    unit.commit();
    return id;
}

void rename_template(db::Connection& conn, std::int64_t template_id, const QString& name) {
    QString clean = free_name(conn, name, template_id);
    db::UnitOfWork unit(conn);
    conn.exec("UPDATE dose_template SET name = ? WHERE id = ?", {clean, template_id});
    if (conn.changes() == 0) refuse(QStringLiteral("That ladder no longer exists."));
    unit.commit();
}

std::vector<Step> save_steps(db::Connection& conn, std::int64_t template_id,
                             const std::vector<std::pair<double, double>>& steps) {
    std::map<int, double> by_week;  // a later pair of the same week replaces the earlier
    for (const auto& [week, dose] : steps) {
        if (!std::isfinite(week) || !std::isfinite(dose))
            refuse(QStringLiteral("Each step needs a week and a weekly dose that are numbers."));
        double whole_week = std::trunc(week);
        if (whole_week < 1) refuse(QStringLiteral("Week numbers start at 1."));
        if (whole_week > INT_MAX) refuse(QStringLiteral("That week number is too large."));
        if (dose < 0) refuse(QStringLiteral("A weekly dose can't be negative."));
        by_week[static_cast<int>(whole_week)] = dose + 0.0;  // + 0.0: no "-0" dose
    }
    if (by_week.empty()) refuse(QStringLiteral("A ladder needs at least one step."));
    if (!conn.query_one("SELECT 1 FROM dose_template WHERE id = ?", {template_id}))
        refuse(QStringLiteral("That ladder no longer exists."));

    std::vector<Step> saved;
    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM dose_step WHERE template_id = ?", {template_id});
    for (const auto& [week, dose] : by_week) {
        conn.exec("INSERT INTO dose_step(template_id, week_start, weekly_dose_mg) VALUES(?, ?, ?)",
                  {template_id, week, dose});
        saved.push_back(Step{.week_start = week, .weekly_dose_mg = dose});
    }
    unit.commit();
    return saved;
}

TemplateUsage template_usage(db::Connection& conn, std::int64_t template_id) {
    auto count = [&](const char* sql) {
        return static_cast<int>(conn.scalar(sql, {template_id})->as_integer().value_or(0));
    };
    return TemplateUsage{
        .clients = count("SELECT count(*) FROM person WHERE dose_template_id = ?"),
        .stack_items = count("SELECT count(*) FROM stack_item WHERE dose_template_id = ?"),
        .products = count("SELECT count(*) FROM product WHERE dose_template_id = ?"),
    };
}

void delete_template(db::Connection& conn, std::int64_t template_id) {
    db::UnitOfWork unit(conn);
    conn.exec("UPDATE person SET dose_template_id = NULL WHERE dose_template_id = ?", {template_id});
    conn.exec("UPDATE stack_item SET dose_template_id = NULL WHERE dose_template_id = ?", {template_id});
    conn.exec("UPDATE product SET dose_template_id = NULL WHERE dose_template_id = ?", {template_id});
    conn.exec("DELETE FROM dose_step WHERE template_id = ?", {template_id});
    conn.exec("DELETE FROM dose_template WHERE id = ?", {template_id});
    unit.commit();
}

}  // namespace cw::titration
