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
    R"sql(  DELETE FROM lot  )sql",  // refused
    // In any letter case, after an SQL comment, with a quoted or bracketed name, and the
    // statements that alter the schema or the file.
    "select id, code from product where active = 1",  // refused
    "Delete From lot Where id = ?",  // refused
    "insert into note(text) values (?)",  // refused
    "update product set name = ?",  // refused
    "/* the oldest first */ SELECT id FROM lot",  // refused
    "-- newest\nSELECT id FROM lot",  // refused
    "UPDATE \"product\" SET name = ?",  // refused
    "UPDATE [product] SET name = ?",  // refused
    "delete from `lot`",  // refused
    "DROP TABLE note",  // refused
    "drop index if exists idx_note",  // refused
    "ALTER TABLE note ADD COLUMN x",  // refused
    "alter table note rename to old_note",  // refused
    "VALUES (1), (2)",  // refused
    "ATTACH DATABASE ? AS other",  // refused
    "attach 'other.db' as other",  // refused
    "VACUUM",  // refused
    "vacuum into ?",  // refused
    "pragma foreign_keys = on",  // refused
    "create table if not exists note (id integer)",  // refused
    "with recent as (select 1) select * from recent",  // refused
    "replace into setting values (?, ?)",  // refused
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

// Every name declared with a connection type is a connection, whatever it is called.
void worker_reads(cw::db::Connection* db, std::unique_ptr<cw::db::Connection> owned) {
    const auto read = [](cw::db::Connection& worker) { return worker.query("select 1"); };  // refused
    db->exec_script(QString());  // refused
    owned->query(QString());  // refused
    auto opened = cw::db::connect(QString());
    opened->scalar(QString());  // refused
    // A "//" inside a literal cuts nothing after it.
    const QString site = "https://example.test/"; db->exec(site);  // refused
    /* a block comment */ db->query(site);  // refused
    (void)read;
}

// The bounds of a write belong to the engine.
void saves(cw::db::Connection& c) {
    cw::db::UnitOfWork unit(c);  // refused
    unit.commit();
}
