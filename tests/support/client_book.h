// Persons written straight into a test's database, for the client screens' suites.
#pragma once

#include "app/core/db.h"
#include "support/db_checks.h"

#include <QString>

#include <cstdint>

namespace cw::test {

// Inserts and commits a person named `name` at `stage`; a column of `extra` named "name" or
// "stage" replaces those. Returns the id.
std::int64_t add_person(db::Connection& conn, const QString& name, const QString& stage, const Columns& extra = {});

// The rows of `table` (the test's own constant).
int row_count(db::Connection& conn, const QString& table);

}  // namespace cw::test
