// A real database file in a temporary folder, created by init_db and migrate.
#pragma once

#include "app/core/db.h"
#include "app/core/schema.h"

#include <QTemporaryDir>

#include <memory>

namespace cw::test {

class TempDb {
public:
    TempDb();
    db::Connection& conn() { return *conn_; }
    QString path() const { return path_; }
    QString dir() const { return dir_.path(); }
    // Reopens the file in a second connection (for checking what was committed).
    std::unique_ptr<db::Connection> reopen() const { return db::connect(path_); }

private:
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<db::Connection> conn_;
};

// Every row of every table, as text: equal dumps mean the database did not change.
QString dump(db::Connection& conn);

}  // namespace cw::test
