// The base schema (compiled in as a resource) and the migration that brings any
// older file up to date. Kept apart from the connection so the connection depends
// on nothing of the application; seeding the settings happens here.
#pragma once

#include "app/core/db.h"

#include <QString>

#include <utility>
#include <vector>

namespace cw::db {

using ColumnList = std::vector<std::pair<QString, QString>>;

extern const std::vector<QString> EXTRA_TABLES;
extern const ColumnList PERSON_COLUMNS;
extern const ColumnList PURCHASE_ORDER_COLUMNS;

// The base script text, compiled into the program.
QString schema_sql();
// Runs the base script on a new, empty file and seeds the settings.
void init_db(Connection& conn);
// Brings any earlier schema up to date; a no-op on a current database.
void migrate(Connection& conn);
void ensure_columns(Connection& conn, const QString& table, const ColumnList& columns);
// Column names of a table, in order.
std::vector<QString> table_columns(Connection& conn, const QString& table);

}  // namespace cw::db
