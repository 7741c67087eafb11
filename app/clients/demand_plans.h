// Operator-written demand models: per product, an ordered run of 'run' and 'pause' phases
// with vials per 30 days. The product's default model, counted from a client's activation
// day, is the first demand source in dose-free mode.
#pragma once

#include "app/core/db.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace cw::demand_plans {

extern const QStringList PHASE_TYPES;  // "run", "pause"

// One phase as the editor or the onboarding import hands it over. Numbers may be null,
// integers, reals or text (empty text is no value); text is read in the C locale as a whole.
struct DemandPhase {
    QString phase_type = {};
    db::Value duration_days = {};
    db::Value planned_vials_per_30_days = {};
    db::Value planned_units_per_30_days = {};
    db::Value units_per_vial = {};
    QString notes = {};
};

// A phase after validation, and a stored `demand_phase` row (id and plan_id then set).
struct Phase {
    std::int64_t id = 0;
    std::int64_t plan_id = 0;
    int phase_order = 0;
    QString phase_type = {};
    std::int64_t duration_days = 0;
    double planned_vials_per_30_days = 0.0;
    std::optional<double> planned_units_per_30_days = {};
    std::optional<double> units_per_vial = {};
    std::optional<QString> notes = {};
};

// What the model row says, with its product: the part a model and its list entry share.
struct PlanHeader {
    std::int64_t id = 0;
    std::int64_t product_id = 0;
    QString name = {};
    bool repeat_plan = false;
    bool is_default = false;
    std::optional<QString> notes = {};
    QString created_at = {};
    QString updated_at = {};
    QString product_code = {};
    QString product_name = {};
};

struct DemandPlan : PlanHeader {
    std::vector<Phase> phases = {};  // by phase_order, then id
};

// A model as the list shows it.
struct PlanSummary : PlanHeader {
    int phase_count = 0;
    std::int64_t total_days = 0;
};

// The normalised phases, numbered from 1; the first fault raises std::invalid_argument
// with the sentence the operator sees.
std::vector<Phase> validate_phases(const std::vector<DemandPhase>& phases);

// Creates or replaces a model and its phases as one unit of work (a new model under an
// existing name of the product replaces that one); returns its id. Any failure raises
// std::invalid_argument (an operator sentence) or passes a database error on, and leaves
// the database as it was.
std::int64_t save_plan(db::Connection& conn, std::int64_t product_id, const QString& name, bool repeat_plan,
                       bool is_default, const std::vector<DemandPhase>& phases, const QString& notes = {},
                       std::optional<std::int64_t> plan_id = std::nullopt);

// Deletes a model with its phases; true when there was one.
bool delete_plan(db::Connection& conn, std::int64_t plan_id);

// Every model, or one product's, ordered by the product's tier and code, then the name.
std::vector<PlanSummary> plans(db::Connection& conn, std::optional<std::int64_t> product_id = std::nullopt);

std::optional<DemandPlan> get_plan(db::Connection& conn, std::int64_t plan_id);
// The product's default model (the most recently updated, then the highest id, if several).
std::optional<DemandPlan> default_plan(db::Connection& conn, std::int64_t product_id);
// Every product's default model, read in two statements, by product id.
std::vector<DemandPlan> default_plans(db::Connection& conn);

// The model's vials per 30 days on `as_of`, counted from `start_day`: 0.0 before the start,
// in a pause or after a non-repeating model ended; nullopt when the start day is missing or
// not a date, or the model has no days.
std::optional<double> rate_on(const DemandPlan& plan, const std::optional<QString>& start_day, const QDate& as_of);

// The rate of the product's default model (nullopt without one); as_of defaults to today.
std::optional<double> planning_rate(db::Connection& conn, std::int64_t product_id,
                                    const std::optional<QString>& start_day,
                                    const std::optional<QDate>& as_of = std::nullopt);

// The flat planning rate: a product's `typical_vials_per_month`, vials per 30 days that
// stand in for demand while a product has no default model and too few dated deliveries.

// One product with its flat rate.
struct Profile {
    std::int64_t id = 0;
    QString code = {};  // empty for NULL
    QString name = {};  // empty for NULL
    double vpm = 0.0;   // the rate, NULL read as 0
};

// Stores the larger of 0 and `vials_per_30_days` (none counts as 0) as the product's rate, as
// one unit of work that joins a caller's. NaN and infinities are refused with the operator's
// sentence before anything is written; a product that does not exist is left alone.
void set_profile(db::Connection& conn, std::int64_t product_id, std::optional<double> vials_per_30_days);

// The product's rate; 0 when it is NULL, not a number or the product does not exist.
double get_profile(db::Connection& conn, std::int64_t product_id);

// The active products (every product when `active_only` is false) with their rates, by tier,
// then code.
std::vector<Profile> profiles(db::Connection& conn, bool active_only = true);

// What the demand-planning editor shows, in one read: the active products with their rates,
// every model in the order of `plans`, and the model asked for (none when it is gone or none
// was asked for).
struct PlanningInputs {
    std::vector<Profile> profiles = {};
    std::vector<PlanSummary> plans = {};
    std::optional<DemandPlan> open_plan = {};
};
PlanningInputs planning_inputs(db::Connection& conn, std::optional<std::int64_t> open_plan = std::nullopt);

}  // namespace cw::demand_plans
