// The edition of the program ('operator' or 'reseller'), its one first-run effect, and the
// version string.
#pragma once

#include "app/core/db.h"

#include <edition_baked.h>

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace cw::edition {

// Set once, by the project's version in CMakeLists.txt.
inline constexpr auto& APP_VERSION = edition_baked::VERSION;

inline constexpr char OPERATOR[] = "operator";
inline constexpr char RESELLER[] = "reseller";

// Settings a database created by the reseller edition starts with (key, stored text).
extern const std::vector<std::pair<QString, QString>> RESELLER_FRESH_DEFAULTS;

// The build's constant when it carries a non-blank one, else COPPERWYNDE_EDITION; either is
// trimmed and compared without regard to case, and only "reseller" selects that edition.
QString edition();
bool is_reseller();

// Writes RESELLER_FRESH_DEFAULTS in the reseller edition (each write commits); nothing in the
// operator edition. Called only on a database this start has just created.
void apply_reseller_fresh_defaults(db::Connection& conn);

namespace detail {

// The decision of edition() from its two inputs; `env` is nothing when the variable is unset.
QString decide_edition(const QString& baked, const std::optional<QString>& env);

}  // namespace detail

}  // namespace cw::edition
