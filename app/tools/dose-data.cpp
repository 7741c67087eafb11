// Writes the dose page's product data (dose-data.json) from the database.
//
//   dose-data [TARGET]
//
// TARGET is a folder (the file goes inside it) or the file to write; the current folder when
// left out. The database is COPPERWYNDE_DB when set, else data/copperwynde.db of the source tree.
#include "app/clients/dosepage.h"
#include "app/core/db.h"
#include "app/core/paths.h"
#include "app/core/schema.h"

#include <QFileInfo>
#include <QTextStream>

#include <exception>

using namespace cw;

int main(int argc, char** argv) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (argc > 2) {
        err << "usage: dose-data [TARGET]" << Qt::endl;
        return 2;
    }
    const QString target = argc == 2 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const QString db_file = paths::source_tree_db_path();
    // Opening a file that is not there would create an empty database under the mistyped name.
    if (!QFileInfo(db_file).isFile()) {
        err << "dose-data: there is no database at " << db_file << "; set COPPERWYNDE_DB to the database file."
            << Qt::endl;
        return 1;
    }
    try {
        const auto conn = db::connect(db_file);
        db::migrate(*conn);
        // Written first: a failed write must not leave "wrote " on standard output.
        const QString written = dosepage::write_dose_data(*conn, target);
        out << "wrote " << written << Qt::endl;
        return 0;
    } catch (const std::exception& e) {
        err << "dose-data: " << e.what() << Qt::endl;
        return 1;
    }
}
