// Checks of the all-or-nothing rule: a failure injected at a chosen statement, and the
// comparison of a whole database before and after a write that must leave it alone.
#pragma once

#include "app/core/db.h"
#include "support/temp_db.h"

#include <QString>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <stdexcept>

namespace cw::test {

// What FailAt throws.
class InjectedFailure : public std::runtime_error {
public:
    InjectedFailure() : std::runtime_error("injected failure") {}
};

// While in scope, the `nth` statement (counting from 1) whose text begins with `prefix`
// throws InjectedFailure before it runs. Injectors stack: an inner one sees every
// statement after the outer one has.
class FailAt {
public:
    FailAt(db::Connection& conn, const QString& prefix, int nth = 1);
    ~FailAt();
    FailAt(const FailAt&) = delete;
    FailAt& operator=(const FailAt&) = delete;
    int seen() const { return seen_; }  // statements of that prefix so far

private:
    db::Connection& conn_;
    std::function<void(const QString&)> previous_;
    int seen_ = 0;
};

// How many statements `fn` has the connection run, by the test hook FailAt listens on.
int statements_during(db::Connection& conn, const std::function<void()>& fn);

// The database's contents through `db`'s connection and through a fresh connection to the
// file equal `before`, and no transaction is left open.
void expect_same(TempDb& db, const QString& before);

// Runs `write`, which must throw E, and expects the database exactly as it was. Returns the
// exception caught, for checks of its text.
template <typename E = std::exception, typename Write>
std::optional<E> expect_throws_unchanged(TempDb& db, Write&& write) {
    const QString before = dump(db.conn());
    std::optional<E> caught;
    try {
        write();
        ADD_FAILURE() << "the write went through";
    } catch (const E& e) {
        caught = e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
    }
    expect_same(db, before);
    return caught;
}

// Runs `write`, which must succeed, and expects the database exactly as it was.
template <typename Write>
void expect_unchanged(TempDb& db, Write&& write) {
    const QString before = dump(db.conn());
    write();
    expect_same(db, before);
}

// Column values by name, for rows a test writes directly.
using Columns = std::vector<std::pair<QString, db::Value>>;
// Inserts one row into `table` (the test's own constant) and returns its id.
std::int64_t insert_row(db::Connection& conn, const QString& table, const Columns& cols);

// Gives the database file at `path` a table whose index disagrees with its rows: every page
// is sound, so PRAGMA quick_check passes, while PRAGMA integrity_check finds rows missing from
// the index.
void disagree_index_with_its_table(const QString& path);

}  // namespace cw::test
