// The catalogue of consumable supplies (syringes, bacteriostatic water, packaging, labels…).
// Supplies are counted, not lot-tracked: receiving adds to a supply's on-hand count, the
// fulfilment packet draws it down, and a supply at or under its reorder point is low.
#pragma once

#include "app/core/db.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace cw::supplies {

// The columns an update may change, in order; `active` changes only through set_active.
extern const QStringList FIELDS;
// The common supply categories offered first in the category pickers.
extern const QStringList COMMON_CATEGORIES;

struct NewSupply {
    QString name{};  // stored trimmed
    std::optional<QString> category{};
    std::optional<QString> source{};
    std::optional<QString> asin{};  // stored trimmed, empty text when blank
    std::optional<QString> url{};   // stored trimmed, empty text when blank
    std::optional<QString> unit{};
    std::optional<double> last_price{};
    std::optional<double> qty_on_hand{};
    std::optional<double> reorder_at{};
    std::optional<QString> notes{};
};

// Inserts an active supply, commits and returns its id. A price, count or reorder point that
// is not a finite number or is negative throws std::invalid_argument before any write.
std::int64_t add_supply(db::Connection& conn, const NewSupply& supply);

// Column name and new value (NULL allowed), e.g. {{"qty_on_hand", 12.0}, {"reorder_at", db::Value()}}.
using FieldValues = std::vector<std::pair<QString, db::Value>>;

// Sets the named columns of one supply as given (no trimming) in one update and commits.
// Names that are not in FIELDS are ignored; with none left nothing changes. A supply that no
// longer exists throws std::out_of_range ("This supply no longer exists; nothing was saved.").
// A value for last_price, qty_on_hand or reorder_at that is not NULL and not a finite number
// at or above 0 (text included) throws std::invalid_argument before any write.
void update_supply(db::Connection& conn, std::int64_t supply_id, const FieldValues& fields);
// The same refusal for a supply that no longer exists.
void set_active(db::Connection& conn, std::int64_t supply_id, bool active);
// The number of rows deleted (0 for an unknown id); commits. While a fulfilment-recipe
// line names the supply the database refuses (db::Error, a foreign key) and nothing changes.
int delete_supply(db::Connection& conn, std::int64_t supply_id);
std::optional<db::Row> get_supply(db::Connection& conn, std::int64_t supply_id);

// Low: a reorder point above 0 and an on-hand count (empty as 0) at or under it. A row
// from before those columns existed is never low.
bool is_low(const db::Row& supply);
// Active low supplies, by category, then name.
std::vector<db::Row> low_stock(db::Connection& conn);

// Adds `units` (missing as 0) to the on-hand count (empty as 0) and, when given, replaces
// the last price (0 included); commits when it is the outermost unit (inside an invoice
// booking it joins the booking's). An unknown id changes nothing.
// Units or a price that are not finite numbers, a negative price and a count that would
// pass the largest number throw std::invalid_argument before any write.
void receive_stock(db::Connection& conn, std::int64_t supply_id, std::optional<double> units,
                   std::optional<double> last_price = std::nullopt);
// Draws up to `units` from the on-hand count, never below 0, and returns what was taken;
// the caller sees a shortfall as the difference. Missing, zero or negative units, or an
// unknown id, take nothing and write nothing. Units that are not a finite number throw
// std::invalid_argument and write nothing. Commits when it is the outermost unit; inside a
// caller's unit (a packet's drawdown) it joins that one.
double consume_stock(db::Connection& conn, std::int64_t supply_id, std::optional<double> units);

struct ListOptions {
    bool active_only = true;
    std::optional<QString> category{};  // exact match when not empty
    std::optional<QString> search{};    // within name, ASIN or source; ASCII case ignored
};
// Supply rows by category, then name.
std::vector<db::Row> list_supplies(db::Connection& conn, const ListOptions& options = {});

// The distinct non-empty categories of every supply, ascending, for a filter list.
QStringList categories(db::Connection& conn);
// The category quick-picks: COMMON_CATEGORIES, the expense categories of the books, then
// every other expense category in use, each name once whatever its letter case (the first
// written form wins).
QStringList category_choices(db::Connection& conn);

// The Amazon product page of an ASIN; nothing for a blank one.
std::optional<QString> amazon_url(const QString& asin);
// Where to re-order: the supply's own link, else its Amazon page when it has an ASIN and
// its source is empty or names Amazon; otherwise nothing.
std::optional<QString> reorder_url(const db::Row& supply);

}  // namespace cw::supplies
