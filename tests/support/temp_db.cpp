/*
 * Creates the schema in a new file, and renders a whole database as sorted text for comparison.
 */
#include "support/temp_db.h"

#include <stdexcept>

namespace cw::test {

TempDb::TempDb() {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    path_ = dir_.filePath("test.db");
    // `conn_` is declared after `dir_`, so the file is closed before its folder is removed.
    conn_ = db::connect(path_);
    db::init_db(*conn_);
    db::migrate(*conn_);
}

QString dump(db::Connection& conn) {
    QString out;
    for (const auto& t : conn.query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        QString table = t.text("name");
        out += "## " + table + "\n";
        // Ordering by the first column keeps dumps comparable.
        for (const auto& row : conn.query("SELECT * FROM \"" + table + "\" ORDER BY 1")) {
            QStringList cells;
            for (int i = 0; i < row.size(); ++i) cells << row.value(i).as_text().value_or("NULL");
            out += cells.join('|') + "\n";
        }
    }
    return out;
}

}  // namespace cw::test
