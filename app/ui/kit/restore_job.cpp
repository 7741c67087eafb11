#include "app/ui/kit/restore_job.h"

#include "app/ui/kit/long_job.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <utility>

namespace cw::ui {

void run_restore(QWidget* over, db::Connection& live, std::function<backup::StagedRestore(const Progress&)> stage,
                 RestoreJob job, std::function<void(db::Connection&)> on_install_connection) {
    const auto shared = std::make_shared<const RestoreJob>(std::move(job));
    // Asked here, where the running connection may be asked: an edit half made would reach the
    // safety copy and be played into the restored file. The job holds the window's input from
    // its start, so none can begin while it runs.
    if (live.in_transaction()) return shared->failed(QString::fromUtf8(backup::CHANGE_IN_PROGRESS_TEXT));
    run_long_job(
        over, {.title = QStringLiteral("Restore"), .text = shared->checking},
        [stage = std::move(stage), on_install_connection = std::move(on_install_connection)](const Progress& progress) {
            const backup::StagedRestore staged = stage(progress);
            // The safety copy of a file of years takes a second or more: it is read here, through
            // the online backup of a connection of the job's own, which reads under SQLite's lock
            // as the running connection would. A change the window's connection had begun
            // meanwhile would have left its journal beside the file, which the install refuses.
            db::Connection own(staged.db_path);
            if (on_install_connection) on_install_connection(own);
            return backup::install_staged(staged, &own);
        },
        // `over` is the receiver: this runs only while it, and so the page holding `live`, lives.
        [over, shared](const backup::RestoreResult& result) {
            QMessageBox::information(over, shared->done_title, shared->told(result));
            // Closing the main window ends the program; no edit can then land in the replaced file.
            if (QWidget* top = over->window()) top->close();
        },
        [shared](const QString& message) { shared->failed(message); });
}

}  // namespace cw::ui
