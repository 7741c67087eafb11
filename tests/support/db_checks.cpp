#include "support/db_checks.h"

#include <QStringList>

#include <utility>

namespace cw::test {

FailAt::FailAt(db::Connection& conn, const QString& prefix, int nth)
    : conn_(conn), previous_(std::move(conn.before_statement)) {
    conn_.before_statement = [this, prefix, nth](const QString& sql) {
        if (previous_) previous_(sql);
        if (sql.startsWith(prefix) && ++seen_ == nth) throw InjectedFailure();
    };
}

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

}  // namespace cw::test
