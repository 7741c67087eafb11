/*
 * Stores a product's demand plans, each a sequence of run and pause phases with a rate in vials
 * per 30 days, and works out the rate that holds on a given day. A save first turns the entered
 * phases into checked ones through validate_phases, then writes plan and phases in one unit of
 * work. The reads share one header reader and one phase reader and return phases in phase order,
 * which rate_on depends on. A product's flat monthly rate is held apart from the plans, on the
 * product itself, and read and written by the profile functions.
 */
#include "app/clients/demand_plans.h"

#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/core/text.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace cw::demand_plans {

// Must stay in lower case, because validate_one lowers the entered type before looking it up here.
const QStringList PHASE_TYPES = {QStringLiteral("run"), QStringLiteral("pause")};

namespace {

// Far beyond any plan, and small enough that summing many phases stays exact in 64 bits.
constexpr double MAX_PHASE_DAYS = static_cast<double>(dates::MAX_WHOLE_DAYS);
// Room for rounding when a direct vial figure is compared with a quotient: for 100 / 30, an entry
// of 3.3333333333 passes and 3.33 is refused.
constexpr double RATE_TOLERANCE = 1e-9;

// Does not return, so callers may use an optional straight after the check that leads here. The
// index counts from 1, as in "Phase 2: type must be run or pause."
[[noreturn]] void refuse(int index, const QString& what) {
    throw std::invalid_argument(QStringLiteral("Phase %1: %2").arg(index).arg(what).toStdString());
}

struct Number {
    bool present = false;  // false: missing or empty text
    std::optional<double> value;  // nullopt when present but not a number
};

// The whole text must be a finite number in the C locale; "nan", "inf" and "10 days" are not.
Number read_number(const db::Value& v) {
    if (v.is_null()) return {};
    if (v.is_integer()) return {true, static_cast<double>(*v.as_integer())};
    if (v.is_real()) {
        const double d = *v.as_real();
        return {true, std::isfinite(d) ? std::optional<double>(d) : std::nullopt};
    }
    if (v.is_text()) {
        const QString text = v.as_text()->trimmed();
        // Blank text counts as missing, the same as NULL, so it is not reported as a bad number.
        if (text.isEmpty()) return {};
        bool ok = false;
        const double d = text.toDouble(&ok);  // QString::toDouble reads the C locale
        return {true, ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt};
    }
    // What is left, such as a blob, is present but no number, so it is refused rather than taken
    // as missing.
    return {true, std::nullopt};
}

// Missing gives none, while a value that is no number or is negative throws. Zero passes, because
// its meaning depends on the phase type and is decided in validate_one.
std::optional<double> optional_number(int index, const db::Value& v, const QString& label) {
    const Number n = read_number(v);
    if (!n.present) return std::nullopt;
    if (!n.value) refuse(index, label + QStringLiteral(" must be a number."));
    if (*n.value < 0) refuse(index, label + QStringLiteral(" cannot be negative."));
    return n.value;
}

// Returns the phase in the form the table stores, numbered by its position in the list. The first
// broken rule throws, so a message names one problem at a time.
Phase validate_one(int index, const DemandPhase& in) {
    Phase out;
    out.phase_order = index;
    out.phase_type = in.phase_type.trimmed().toLower();
    if (!PHASE_TYPES.contains(out.phase_type)) refuse(index, QStringLiteral("type must be run or pause."));

    const Number duration = read_number(in.duration_days);
    // A missing duration fails here too, as it has no value. 30 and "30.0" pass, 30.5 does not.
    // The size limit has to hold before the cast below, since converting a double beyond the
    // 64-bit range is undefined.
    if (!duration.value || std::floor(*duration.value) != *duration.value || std::fabs(*duration.value) > MAX_PHASE_DAYS)
        refuse(index, QStringLiteral("duration must be a whole number of days."));
    // Separate from the check above so that 0 or -5, which are whole numbers, get a message of
    // their own.
    if (*duration.value <= 0) refuse(index, QStringLiteral("duration must be greater than 0 days."));
    out.duration_days = static_cast<std::int64_t>(*duration.value);

    const auto units30 = optional_number(index, in.planned_units_per_30_days, QStringLiteral("planning units per 30 days"));
    const auto per_vial = optional_number(index, in.units_per_vial, QStringLiteral("planning units per vial"));
    const auto vials = optional_number(index, in.planned_vials_per_30_days, QStringLiteral("planned vials"));

    // A pause may carry zeros but nothing else. Its unit fields are left empty in the result and
    // its rate is set to 0, whether or not zeros were entered.
    if (out.phase_type == QLatin1String("pause")) {
        for (const auto& n : {units30, per_vial, vials})
            if (n && *n != 0) refuse(index, QStringLiteral("a pause must have 0 planned movement."));
        out.planned_vials_per_30_days = 0.0;
    } else {
        double rate = 0.0;
        // A run gets its rate in one of two ways: from units per 30 days and units per vial
        // together, or from the direct vial figure. Giving either unit value, even 0, selects the
        // first way.
        if (units30 || per_vial) {
            if (!units30 || !per_vial)
                refuse(index, QStringLiteral("unit-yield planning requires both units per 30 days and units per vial."));
            if (*units30 <= 0 || *per_vial <= 0) refuse(index, QStringLiteral("unit-yield values must be greater than 0."));
            // For example 60 units per 30 days at 10 units per vial give 6 vials per 30 days.
            rate = *units30 / *per_vial;
            // A direct figure of 0 counts as not given. With the rate of 6, entries of 6 or 0 pass
            // and 5 is refused.
            if (vials && *vials != 0 && std::fabs(*vials - rate) > RATE_TOLERANCE)
                refuse(index, QStringLiteral("direct vials conflict with the unit-yield result."));
            out.planned_units_per_30_days = units30;
            out.units_per_vial = per_vial;
        } else {
            rate = vials.value_or(0.0);
        }
        // Refuses a run with no figures at all, whose rate is still 0 here, as well as one with a
        // direct 0.
        if (!(rate > 0)) refuse(index, QStringLiteral("a run needs planned vial movement greater than 0."));
        out.planned_vials_per_30_days = rate;
    }
    const QString notes = in.notes.trimmed();
    if (!notes.isEmpty()) out.notes = notes;
    return out;
}

// The LEFT JOIN keeps a plan whose product row is gone; read_header then gives it an empty code
// and name. The text ends in a space so that callers can append their WHERE clause.
const QString PLAN_SELECT = QStringLiteral(
    "SELECT m.id, m.product_id, m.name, m.repeat_plan, m.is_default, m.notes, m.created_at, m.updated_at, "
    "p.code AS product_code, p.name AS product_name FROM demand_plan m LEFT JOIN product p ON p.id = m.product_id ");

// Fills the shared part of a model or a list entry from a row of PLAN_SELECT.
void read_header(const db::Row& r, PlanHeader& t) {
    t.id = r.integer("id");
    t.product_id = r.integer("product_id");
    t.name = r.text_or_empty("name");
    t.repeat_plan = r.opt_integer("repeat_plan").value_or(0) != 0;
    t.is_default = r.opt_integer("is_default").value_or(0) != 0;
    t.notes = r.opt_text("notes");
    t.created_at = r.text_or_empty("created_at");
    t.updated_at = r.text_or_empty("updated_at");
    t.product_code = r.text_or_empty("product_code");
    t.product_name = r.text_or_empty("product_name");
}

// An empty rate reads as 0, but the two unit fields stay empty, which keeps a directly entered
// rate distinguishable from one derived from units.
Phase phase_row(const db::Row& r) {
    Phase ph;
    ph.id = r.integer("id");
    ph.plan_id = r.integer("plan_id");
    ph.phase_order = static_cast<int>(r.opt_integer("phase_order").value_or(0));
    ph.phase_type = r.text_or_empty("phase_type");
    ph.duration_days = r.opt_integer("duration_days").value_or(0);
    ph.planned_vials_per_30_days = r.opt_real("planned_vials_per_30_days").value_or(0.0);
    ph.planned_units_per_30_days = r.opt_real("planned_units_per_30_days");
    ph.units_per_vial = r.opt_real("units_per_vial");
    ph.notes = r.opt_text("notes");
    return ph;
}

const QString PHASE_SELECT = QStringLiteral(
    "SELECT id, plan_id, phase_order, phase_type, duration_days, planned_vials_per_30_days, "
    "planned_units_per_30_days, units_per_vial, notes FROM demand_phase ");

// Takes the first row that `where` selects, so a clause that can match several must order them.
// The phases follow in a second query, sorted because rate_on adds up their lengths in vector
// order.
std::optional<DemandPlan> read_plan(db::Connection& conn, const QString& where, const db::Params& params) {
    auto row = conn.query_one(PLAN_SELECT + where, params);
    if (!row) return std::nullopt;
    DemandPlan plan;
    read_header(*row, plan);
    for (const auto& r : conn.query(PHASE_SELECT + "WHERE plan_id = ? ORDER BY phase_order, id", {plan.id}))
        plan.phases.push_back(phase_row(r));
    return plan;
}

// SQLite names the columns of a failed UNIQUE constraint in its message. Checking them keeps a
// clash on another constraint from being reported as a duplicate name.
bool is_name_clash(const db::Error& e) {
    return e.extended_code() == SQLITE_CONSTRAINT_UNIQUE &&
           QString::fromUtf8(e.what()).contains(QLatin1String("demand_plan.product_id, demand_plan.name"));
}

}  // namespace

std::vector<Phase> validate_phases(const std::vector<DemandPhase>& phases) {
    std::vector<Phase> out;
    out.reserve(phases.size());
    for (std::size_t i = 0; i < phases.size(); ++i) out.push_back(validate_one(static_cast<int>(i + 1), phases[i]));
    if (out.empty()) throw std::invalid_argument("Add at least one run or pause phase.");
    bool has_run = false;
    // validate_one has already refused runs without movement, so what this catches is a plan made
    // of pauses only.
    for (const auto& p : out) has_run = has_run || (p.phase_type == QLatin1String("run") && p.planned_vials_per_30_days > 0);
    if (!has_run) throw std::invalid_argument("A model needs at least one run phase with planned vial movement.");
    return out;
}

// Updates the plan given by plan_id. Without an id it updates the product's plan of the same name
// if there is one, and otherwise inserts a new plan. The name, product and phases are checked
// before the unit of work opens, so bad input throws with nothing written. Returns the id of the
// saved plan.
std::int64_t save_plan(db::Connection& conn, std::int64_t product_id, const QString& name, bool repeat_plan,
                       bool is_default, const std::vector<DemandPhase>& phases, const QString& notes,
                       std::optional<std::int64_t> plan_id) {
    const QString clean_name = name.trimmed();
    if (clean_name.isEmpty()) throw std::invalid_argument("Model name is required.");
    if (!conn.query_one("SELECT 1 FROM product WHERE id = ?", {product_id}))
        throw std::invalid_argument("The selected product no longer exists.");
    const auto normalised = validate_phases(phases);
    const auto clean_notes = text::trimmed_or_none(notes);

    try {
        db::UnitOfWork unit(conn);
        std::optional<std::int64_t> existing;
        if (plan_id) {
            // Matching the product as well keeps a save from changing a plan that belongs to
            // another product.
            if (!conn.query_one("SELECT 1 FROM demand_plan WHERE id = ? AND product_id = ?", {*plan_id, product_id}))
                throw std::invalid_argument("The demand model no longer exists for this product.");
            existing = plan_id;
        } else if (auto v = conn.scalar("SELECT id FROM demand_plan WHERE product_id = ? AND name = ?",
                                        {product_id, clean_name})) {
            existing = v->as_integer();
        }
        // Clears the other defaults before this plan is marked, so it ends as the product's one
        // default. Saving with is_default false leaves the other plans' flags alone.
        if (is_default) conn.exec("UPDATE demand_plan SET is_default = 0 WHERE product_id = ?", {product_id});
        std::int64_t id = 0;
        if (existing) {
            id = *existing;
            conn.exec("UPDATE demand_plan SET name = ?, repeat_plan = ?, is_default = ?, notes = ?, "
                      "updated_at = datetime('now') WHERE id = ?",
                      {clean_name, repeat_plan ? 1 : 0, is_default ? 1 : 0, clean_notes, id});
            // The phases are replaced as a whole rather than matched up, so a phase id should not
            // be held across saves.
            conn.exec("DELETE FROM demand_phase WHERE plan_id = ?", {id});
        } else {
            conn.exec("INSERT INTO demand_plan(product_id, name, repeat_plan, is_default, notes) VALUES(?, ?, ?, ?, ?)",
                      {product_id, clean_name, repeat_plan ? 1 : 0, is_default ? 1 : 0, clean_notes});
            id = conn.last_insert_id();
        }
        for (const auto& p : normalised) {
            conn.exec("INSERT INTO demand_phase(plan_id, phase_order, phase_type, duration_days, "
                      "planned_vials_per_30_days, planned_units_per_30_days, units_per_vial, notes) "
                      "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                      {id, p.phase_order, p.phase_type, p.duration_days, p.planned_vials_per_30_days,
                       p.planned_units_per_30_days, p.units_per_vial, p.notes});
        }
        // Comes after the last phase, so a plan is not committed with only part of its phases.
        unit.commit();
        return id;
    } catch (const db::Error& e) {
        // Reached when a plan given by id is renamed to the name of another plan of the product.
        // Without an id, the lookup above would have picked that other plan for the update
        // instead.
        if (is_name_clash(e)) throw std::invalid_argument("A demand model with that name already exists for this product.");
        throw;
    }
}

bool delete_plan(db::Connection& conn, std::int64_t plan_id) {
    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM demand_plan WHERE id = ?", {plan_id});
    // Read straight after the DELETE, as it reports on the latest change. It is 0 when no plan had
    // this id, and the function then returns false.
    const bool deleted = conn.changes() > 0;
    unit.commit();
    return deleted;
}

// Count and length come from subqueries, so no phases are loaded for the list. A plan without
// phases still appears, with 0 for both; COALESCE is needed because SUM over no rows is NULL.
std::vector<PlanSummary> plans(db::Connection& conn, std::optional<std::int64_t> product_id) {
    QString sql = QStringLiteral(
        "SELECT m.id, m.product_id, m.name, m.repeat_plan, m.is_default, m.notes, m.created_at, m.updated_at, "
        "p.code AS product_code, p.name AS product_name, "
        "(SELECT COUNT(*) FROM demand_phase f WHERE f.plan_id = m.id) AS phase_count, "
        "(SELECT COALESCE(SUM(f.duration_days), 0) FROM demand_phase f WHERE f.plan_id = m.id) AS total_days "
        "FROM demand_plan m LEFT JOIN product p ON p.id = m.product_id ");
    db::Params params;
    if (product_id) {
        sql += QStringLiteral("WHERE m.product_id = ? ");
        params.push_back(*product_id);
    }
    sql += QStringLiteral("ORDER BY p.tier, p.code, m.name");
    std::vector<PlanSummary> out;
    for (const auto& r : conn.query(sql, params)) {
        PlanSummary s;
        read_header(r, s);
        s.phase_count = static_cast<int>(r.integer("phase_count"));
        s.total_days = r.opt_integer("total_days").value_or(0);
        out.push_back(std::move(s));
    }
    return out;
}

std::optional<DemandPlan> get_plan(db::Connection& conn, std::int64_t plan_id) {
    return read_plan(conn, QStringLiteral("WHERE m.id = ?"), {plan_id});
}

// Should several plans be marked default, the one updated last wins, then the highest id.
// default_plans sorts the same way, so both pick the same plan.
std::optional<DemandPlan> default_plan(db::Connection& conn, std::int64_t product_id) {
    return read_plan(conn, QStringLiteral("WHERE m.product_id = ? AND m.is_default = 1 ORDER BY m.updated_at DESC, m.id DESC LIMIT 1"),
                     {product_id});
}

// Reads all default plans with two queries instead of two per product. by_id holds positions in
// `out`, not pointers, because the vector may move its elements as it grows.
std::vector<DemandPlan> default_plans(db::Connection& conn) {
    std::vector<DemandPlan> out;
    std::map<std::int64_t, std::size_t> by_id;
    for (const auto& r :
         conn.query(PLAN_SELECT + "WHERE m.is_default = 1 ORDER BY m.product_id, m.updated_at DESC, m.id DESC")) {
        DemandPlan plan;
        read_header(r, plan);
        // Rows of one product are adjacent with the preferred plan first, so any further one is
        // dropped.
        if (!out.empty() && out.back().product_id == plan.product_id) continue;
        by_id[plan.id] = out.size();
        out.push_back(std::move(plan));
    }
    if (out.empty()) return out;
    for (const auto& r : conn.query(PHASE_SELECT + "WHERE plan_id IN (SELECT id FROM demand_plan WHERE is_default = 1) "
                                                   "ORDER BY plan_id, phase_order, id")) {
        // The subquery also brings the phases of plans dropped above; they have no entry in by_id
        // and are passed over.
        if (auto it = by_id.find(r.integer("plan_id")); it != by_id.end()) out[it->second].phases.push_back(phase_row(r));
    }
    return out;
}

// None means the rate cannot be told: no readable start, an invalid day or no phase days. 0 means
// no movement: before the start, in a pause, or after a plan that does not repeat. Take a run of
// 60 days at 6, then a pause of 30. Day 75 after the start falls in the pause and gives 0. Day 100
// gives 6 if the plan repeats, as 100 % 90 is 10, and 0 if not.
std::optional<double> rate_on(const DemandPlan& plan, const std::optional<QString>& start_day, const QDate& as_of) {
    const auto start = dates::to_date_or_none(start_day);
    if (!start || !as_of.isValid()) return std::nullopt;
    std::int64_t elapsed = start->daysTo(as_of);
    // Must come before the remainder: a negative count would stay below the end of the first phase
    // and wrongly return its rate.
    if (elapsed < 0) return 0.0;
    std::int64_t total = 0;
    for (const auto& p : plan.phases) total += p.duration_days;
    // Also keeps the remainder below from dividing by zero.
    if (total <= 0) return std::nullopt;
    if (plan.repeat_plan) {
        elapsed %= total;
    } else if (elapsed >= total) {
        return 0.0;
    }
    std::int64_t end = 0;
    for (const auto& p : plan.phases) {
        end += p.duration_days;
        // Strictly greater, because the start day counts as 0: a first phase of 60 days covers
        // days 0 to 59, and day 60 belongs to the next.
        if (end > elapsed) return p.planned_vials_per_30_days;
    }
    return 0.0;
}

// None when the product has no default plan or rate_on cannot tell; a returned 0 is a real answer
// and should not be treated as missing.
std::optional<double> planning_rate(db::Connection& conn, std::int64_t product_id,
                                    const std::optional<QString>& start_day, const std::optional<QDate>& as_of) {
    const auto plan = default_plan(conn, product_id);
    if (!plan) return std::nullopt;
    return rate_on(*plan, start_day, dates::today_or(as_of));
}

// No value is stored as 0, and so is a negative one: the sign is left open in the check and the
// rate is raised to 0 on writing.
void set_profile(db::Connection& conn, std::int64_t product_id, std::optional<double> vials_per_30_days) {
    const double rate = numbers::checked(vials_per_30_days.value_or(0.0), QStringLiteral("The planning rate"),
                                         numbers::Sign::Any);
    db::UnitOfWork unit(conn);
    conn.exec("UPDATE product SET typical_vials_per_month = ? WHERE id = ?", {std::max(0.0, rate), product_id});
    unit.commit();
}

// An unknown product and an empty rate both read as 0, so the result does not tell them apart.
double get_profile(db::Connection& conn, std::int64_t product_id) {
    const auto v = conn.scalar("SELECT typical_vials_per_month FROM product WHERE id = ?", {product_id});
    return v ? v->as_real().value_or(0.0) : 0.0;
}

std::vector<Profile> profiles(db::Connection& conn, bool active_only) {
    const QString sql = QStringLiteral("SELECT id, code, name, typical_vials_per_month AS vpm FROM product ") +
                        (active_only ? QStringLiteral("WHERE active = 1 ") : QString()) +
                        QStringLiteral("ORDER BY tier, code, id");
    std::vector<Profile> out;
    for (const auto& r : conn.query(sql))
        out.push_back({.id = r.integer("id"),
                       .code = r.text_or_empty("code"),
                       .name = r.text_or_empty("name"),
                       .vpm = r.opt_real("vpm").value_or(0.0)});
    return out;
}

PlanningInputs planning_inputs(db::Connection& conn, std::optional<std::int64_t> open_plan) {
    PlanningInputs in{.profiles = profiles(conn), .plans = plans(conn)};
    // Stays empty when no id is given and also when that plan has since been deleted.
    if (open_plan) in.open_plan = get_plan(conn, *open_plan);
    return in;
}

}  // namespace cw::demand_plans
