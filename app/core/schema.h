// The base schema (compiled in as a resource) and the migration that brings any
// older file up to date. Kept apart from the connection so the connection depends
// on nothing of the application; seeding the settings happens here.
#pragma once

#include "app/core/db.h"

#include <QString>

#include <optional>
#include <stdexcept>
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
// The format version this program writes: the number of its migration steps. A migrated file
// records it in `PRAGMA user_version`.
extern const int SCHEMA_VERSION;
// The version a file records; 0 for a new file and for files made before versions were kept.
int schema_version(Connection& conn);
// The one rule of which format versions this build reads (0 to SCHEMA_VERSION): nothing for a
// version it reads, else the sentence for the operator that says why not. A database opened at
// start and a backup about to be restored are judged by it alike.
std::optional<QString> unreadable_format(int version);
// A file whose recorded version this program does not know (a newer program wrote it);
// what() is the sentence for the operator. The file is left exactly as it was.
class SchemaVersionError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Runs the migration steps above the file's recorded version and records the latest, then
// seeds the settings; a no-op on a current database. Refuses a file `unreadable_format` refuses
// with SchemaVersionError before writing anything.
void migrate(Connection& conn);
void ensure_columns(Connection& conn, const QString& table, const ColumnList& columns);
// Column names of a table, in order.
std::vector<QString> table_columns(Connection& conn, const QString& table);

}  // namespace cw::db
