// Every form of SQL the window may not hold, one refusal per marked line.
#include "app/core/db.h"

#include <QString>

namespace {

const char* const statements[] = {
    "SELECT id FROM product",  // refused
    "   INSERT INTO product(code) VALUES (?)",  // refused
    "INSERT OR IGNORE INTO setting(key, value) VALUES (?, ?)",  // refused
    "DELETE FROM product WHERE id = ?",  // refused
    "WITH recent AS (SELECT 1) SELECT * FROM recent",  // refused
    "WITH totals(id, total) AS (SELECT 1, 2) SELECT * FROM totals",  // refused
    "REPLACE INTO setting VALUES (?, ?)",  // refused
    "CREATE TABLE note (id INTEGER PRIMARY KEY)",  // refused
    "CREATE UNIQUE INDEX idx_note ON note(id)",  // refused
    "CREATE VIEW recent AS SELECT 1",  // refused
    "PRAGMA user_version",  // refused
    "UPDATE product "  // refused
    "SET name = ?",
    R"(SELECT 1)",  // refused
    R"sql(  // refused
        DELETE FROM lot
    )sql",
};

}  // namespace

void reads(cw::db::Connection& conn_, cw::db::Connection* conn, cw::db::Connection& live_conn) {
    const QString update = QStringLiteral("UPDATE product SET name = ?");  // refused
    const QString sql = u"SELECT code FROM product"_qs;  // refused
    conn_.query(sql);  // refused
    conn_.query_one(sql);  // refused
    conn->exec(sql);  // refused
    conn_->scalar(sql);  // refused
    live_conn.scalar(sql);  // refused
    conn_  // refused
        .exec(update);
}
