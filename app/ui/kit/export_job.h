// An export asked for from a page: the chosen file written by a window-free long job on a
// connection of its own, and a box that says what was written or why nothing was.
#pragma once

#include "app/core/db.h"
#include "app/core/progress.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace cw::ui {

// Writes the export to `path` on `conn`, polling the token; a failure throws its sentence.
using ExportWrite = std::function<void(db::Connection& conn, const QString& path, const Progress& progress)>;
// A box over the page: a warning or an information, its title and text.
using ExportTell = std::function<void(bool warning, const QString& title, const QString& text)>;

struct ExportJob {
    QString title;  // the long job's title, and the title of the box of a failure
    QString doing;  // the line above the bar ("Writing the gains CSV…")
    QString shown;  // the chosen path as the boxes name it
    // The failure's sentence from the writer's own words.
    std::function<QString(const QString& why)> could_not;
    // How the boxes are shown; QMessageBox's warning and information over the page by default.
    ExportTell tell = {};
};

// `sentence`, then the writer's own words `why` after a blank line when it gave any: the
// usual could_not.
QString with_reason(const QString& sentence, const QString& why);

// Runs `write` to `path` (the page's file picker's answer: nothing when it was cancelled, and
// then nothing happens) as a window-free long job over `over`, on a connection of its own to
// `db_path`; then says "Wrote <shown>" under "Exported", or could_not's sentence under the
// job's title. A cancel says nothing, and the writer leaves nothing at `path`.
void run_export(QWidget* over, const QString& db_path, const std::optional<QString>& path, ExportJob job,
                ExportWrite write);

}  // namespace cw::ui
