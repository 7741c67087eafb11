/*
 * Injects failures through the connection's before_statement hook and compares database dumps, to
 * show that a write happens whole or not at all. The same hook serves to count statements; the
 * other helpers insert a row or build a mismatched index.
 */
#include "support/db_checks.h"

#include <QStringList>

#include <utility>

#include <limits>

namespace cw::test {

FailAt::FailAt(db::Connection& conn, const QString& prefix, int nth)
    : conn_(conn), previous_(std::move(conn.before_statement)) {
    conn_.before_statement = [this, prefix, nth](const QString& sql) {
        if (previous_) previous_(sql);
        // Only the nth match throws; later ones run, because the count has moved past nth.
        if (sql.startsWith(prefix) && ++seen_ == nth) throw InjectedFailure();
    };
}

// Puts the earlier hook back, so stacked injectors must end in the reverse order of their
// creation.
FailAt::~FailAt() { conn_.before_statement = std::move(previous_); }

void expect_same(TempDb& db, const QString& before) {
    EXPECT_FALSE(db.conn().in_transaction()) << "a transaction was left open";
    EXPECT_EQ(dump(db.conn()), before);
    EXPECT_EQ(dump(*db.reopen()), before) << "seen from another connection";
}

std::int64_t insert_row(db::Connection& conn, const QString& table, const Columns& cols) {
    QStringList names, marks;
    db::Params params;
    for (const auto& [name, value] : cols) {
        names << name;
        marks << QStringLiteral("?");
        params.push_back(value);
    }
    conn.exec("INSERT INTO " + table + " (" + names.join(", ") + ") VALUES (" + marks.join(", ") + ")", params);
    return conn.last_insert_id();
}

void disagree_index_with_its_table(const QString& path) {
    auto conn = db::connect(path);
    conn->exec("CREATE TABLE damage_probe (a INTEGER, b INTEGER)");
    conn->exec("CREATE INDEX damage_probe_a ON damage_probe (a)");
    conn->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
               "INSERT INTO damage_probe SELECT i, -i FROM n");
    conn->commit();
    // The index now claims to order column b, while its entries hold column a.
    conn->exec("PRAGMA writable_schema = ON");
    // Only the definition changes, not the entries: for the row (1, -1) the index still holds 1
    // where b is -1.
    conn->exec("UPDATE sqlite_master SET sql = 'CREATE INDEX damage_probe_a ON damage_probe (b)' "
               "WHERE name = 'damage_probe_a'");
    conn->commit();
}

int statements_during(db::Connection& conn, const std::function<void()>& fn) {
    // The empty prefix matches every statement, and the limit is too high to be reached, so this
    // one counts without throwing.
    const FailAt counter(conn, QString(), std::numeric_limits<int>::max());
    fn();
    return counter.seen();
}

}  // namespace cw::test
