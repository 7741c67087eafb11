// Titration ladders: a named list of steps, each giving the week from which a client takes a
// weekly dose, counted from the client's titration start (the start day lies in week 1).
//
// The calculations follow the changing dose day by day or week by week on the consumption
// model of domain; they keep no state and touch no database, so any thread may call them.
// The ladder store writes through `conn`, each write one db::UnitOfWork.
#pragma once

#include "app/core/dates.h"
#include "app/core/db.h"
#include "app/model/domain.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace cw::titration {

// One ladder step: from week `week_start` (1 or more) on, `weekly_dose_mg` (0 or more).
// A ladder is a list of steps; the calculations sort it by week themselves.
struct Step {
    int week_start = 1;
    double weekly_dose_mg = 0.0;

    bool operator==(const Step&) const = default;
};

// Every ladder's steps by dose_template id, ordered by week; ladders without steps are absent.
using StepsMap = std::map<std::int64_t, std::vector<Step>>;

// The ladder a client (or a stack item) follows. `steps` points into the StepsMap it came
// from and lives as long as that map.
struct Ladder {
    const std::vector<Step>* steps = nullptr;
    QDate titration_start = {};
};

// The one rule for "on a ladder": the row's dose_template_id names a ladder that has steps
// and its titration_start_date is set (not NULL, not empty). Otherwise nullopt, and the row
// is on its flat weekly_dose_mg. A start date that does not parse throws
// std::invalid_argument, as every date of the calculations does.
std::optional<Ladder> on_ladder(std::optional<std::int64_t> dose_template_id,
                                const std::optional<QString>& titration_start_date, const StepsMap& steps);
std::optional<Ladder> on_ladder(std::optional<std::int64_t> dose_template_id, const dates::StoredDate& titration_start,
                                const StepsMap& steps);
// The same for a person or stack_item row read with both columns.
std::optional<Ladder> on_ladder(const db::Row& row, const StepsMap& steps);

// ---------------------------------------------------------------- calculations

// The 1-based ladder week of `day`: days 0 to 6 after the start are week 1, day 7 starts
// week 2; days before the start, and a missing date, give week 1.
int week_number(const std::optional<QDate>& titration_start, const std::optional<QDate>& day);

// The weekly dose in force in `week`: the last step starting at or before it, the first step
// before the ladder's first week; 0 for an empty ladder. Of two steps of one week, the later
// in the list wins.
double dose_at_week(const std::vector<Step>& steps, int week);

// The weekly dose in force today (the local date when not given).
double current_weekly_dose(const std::vector<Step>& steps, const std::optional<QDate>& titration_start,
                           const std::optional<QDate>& today = std::nullopt);

// Vials used from `from_day` (included) to `to_day` (excluded), one seventh of the week's
// rate each day at that day's ladder dose, so a dose change mid-period counts from its first
// day and the shelf-life cap applies week by week. 0 when the strength is 0 or missing,
// either day is missing or to_day is not after from_day.
double consumed_between(std::optional<double> strength_mg, const std::vector<Step>& steps,
                        const std::optional<QDate>& titration_start, const std::optional<QDate>& from_day,
                        const std::optional<QDate>& to_day, const domain::ShelfArgs& shelf = {});

// Vials still held today: the snapshot less what the ladder used since `last_opened`, floored
// at 0 (also when `last_opened` is missing); nullopt without a snapshot.
std::optional<double> projected_remaining(std::optional<double> current_vials, std::optional<double> strength_mg,
                                          const std::vector<Step>& steps,
                                          const std::optional<QDate>& titration_start,
                                          const std::optional<QDate>& last_opened,
                                          const domain::SupplyOptions& options = {});

struct RunoutOptions {
    std::optional<QDate> today = std::nullopt;  // the local date when not given
    int weeks = 520;             // weeks walked at most
    domain::ShelfArgs shelf = {};
    // The snapshot's day: the snapshot is first used down along the ladder to today, and no
    // opened vial outlives its shelf life.
    std::optional<QDate> last_opened = std::nullopt;
};

// The runout of a supply that follows the ladder week by week from today. A walked week
// without consumption makes it open-ended: weeks of supply = the weeks walked (0 with nothing
// left) and no dates. No estimate when the strength is 0 or missing or there is no snapshot.
domain::RunoutInfo runout(std::optional<double> current_vials, std::optional<double> strength_mg,
                          const std::vector<Step>& steps, const std::optional<QDate>& titration_start,
                          std::optional<double> lead_days, const RunoutOptions& options = {});

// ---------------------------------------------------------------- ladder store

struct LadderTemplate {
    std::int64_t id = 0;
    QString name = {};
    std::vector<Step> steps = {};  // ordered by week
};

// Who points at a ladder.
struct TemplateUsage {
    int clients = 0;      // person rows
    int stack_items = 0;  // stack_item rows
    int products = 0;     // product rows
};

// Every ladder ordered by name (byte-wise), each with its steps ordered by week.
std::vector<LadderTemplate> list_templates(db::Connection& conn);

// A new ladder without steps, named `name` trimmed; returns its id. Refuses an empty name
// ("Template needs a name.") and a name already taken, compared exactly ("A template named
// “<name>” already exists."), with std::invalid_argument.
std::int64_t create_template(db::Connection& conn, const QString& name);

// Renames a ladder under the same rules as create_template (its own name is not "taken").
void rename_template(db::Connection& conn, std::int64_t template_id, const QString& name);

// Replaces a ladder's steps with `steps`, pairs of (week, weekly dose in mg); a fractional week
// is truncated toward zero and of two pairs for one week the later wins. Refuses a week below
// 1, a negative dose, a value that is not a finite number, an empty list and a ladder that does
// not exist, with std::invalid_argument, before writing anything. Returns the saved steps
// ordered by week.
std::vector<Step> save_steps(db::Connection& conn, std::int64_t template_id,
                             const std::vector<std::pair<double, double>>& steps);

// A new ladder named `name` with `steps`, in one unit of work: create_template and save_steps
// under their rules, and nothing written when either refuses. Returns the ladder's id.
std::int64_t create_template_with_steps(db::Connection& conn, const QString& name,
                                        const std::vector<std::pair<double, double>>& steps);

TemplateUsage template_usage(db::Connection& conn, std::int64_t template_id);

// Deletes a ladder with its steps, first clearing it from every person, stack item and product
// that names it (persons keep their titration start and fall back to their flat dose).
void delete_template(db::Connection& conn, std::int64_t template_id);

}  // namespace cw::titration
