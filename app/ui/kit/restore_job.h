// A restore run from the window: the long part (reading, decrypting or copying, and the full
// check of the copy) as a long job, the install back on the window's thread, then the program
// ends, since the running connection still sees the replaced file.
#pragma once

#include "app/core/db.h"
#include "app/core/progress.h"
#include "app/ops/backup.h"

#include <QString>

#include <functional>

class QWidget;

namespace cw::ui {

struct RestoreJob {
    QString checking;  // the line above the bar ("Checking the backup…")
    QString done_title;  // the title of the box that says it is done
    // What that box says of the restore's result.
    std::function<QString(const backup::RestoreResult&)> told;
    // Any refusal or failure of either half, its sentence; a cancel says nothing.
    std::function<void(const QString&)> failed;
};

// Runs `stage` (stage_restore or stage_snapshot_restore for `live`'s file, given the token) and
// then the install of the staged copy over that file, safety copy included, as one "Restore"
// long job over `over`, which holds the window from its start; says so in an information box
// and closes `over`'s window, which ends the program. Refused at once, with `failed`, while
// `live` has a change open; the install itself refuses one left on the file (install_staged).
// The install reads the file through a connection of the job's own; `on_install_connection`
// (tests) is called with it on the job's thread before the install.
void run_restore(QWidget* over, db::Connection& live, std::function<backup::StagedRestore(const Progress&)> stage,
                 RestoreJob job, std::function<void(db::Connection&)> on_install_connection = {});

}  // namespace cw::ui
