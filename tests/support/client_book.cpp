/*
 * Writes a person row directly and commits it, and counts the rows of a table.
 */
#include "support/client_book.h"

#include <algorithm>

namespace cw::test {

std::int64_t add_person(db::Connection& conn, const QString& name, const QString& stage, const Columns& extra) {
    Columns cols = extra;
    // A default is added only if `extra` lacks that column: with "stage" in `extra`, the argument
    // `stage` is ignored and the column is not listed twice.
    for (const auto& given : Columns{{"name", name}, {"stage", stage}})
        if (std::none_of(extra.begin(), extra.end(), [&](const auto& e) { return e.first == given.first; }))
            cols.push_back(given);
    const std::int64_t id = insert_row(conn, "person", cols);
    conn.commit();
    return id;
}

int row_count(db::Connection& conn, const QString& table) {
    return static_cast<int>(conn.scalar("SELECT COUNT(*) FROM " + table)->as_integer().value_or(0));
}

}  // namespace cw::test
