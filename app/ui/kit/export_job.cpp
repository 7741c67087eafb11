/*
 * Runs a file export as a long job and reports its outcome through the job's tell function, which
 * both the success and the failure callback use.
 */
#include "app/ui/kit/export_job.h"

#include "app/ui/kit/long_job.h"

#include <QMessageBox>
#include <QWidget>

#include <memory>
#include <utility>

namespace cw::ui {

QString with_reason(const QString& sentence, const QString& why) {
    return why.isEmpty() ? sentence : sentence + QStringLiteral("\n\n") + why;
}

void run_export(QWidget* over, const QString& db_path, const std::optional<QString>& path, ExportJob job,
                ExportWrite write) {
    if (!path) return;
    // Filled in before the job is moved into a const object. The default keeps the bare `over`
    // pointer, so that widget must still exist when a box is shown.
    if (!job.tell)
        job.tell = [over](bool warning, const QString& title, const QString& text) {
            if (warning)
                QMessageBox::warning(over, title, text);
            else
                QMessageBox::information(over, title, text);
        };
    // Both callbacks hold this one job, so it lives as long as either of them does.
    const auto shared = std::make_shared<const ExportJob>(std::move(job));
    const auto could_not = [shared](const QString& why) { shared->tell(true, shared->title, shared->could_not(why)); };
    run_long_job(
        over, {.title = shared->title, .text = shared->doing, .window_free = true},
        [db_path, target = *path, write = std::move(write)](const Progress& progress) {
            // Opened inside the work itself, so the connection lasts just as long as the write
            // that uses it.
            db::Connection worker(db_path);
            write(worker, target, progress);
        },
        [shared] { shared->tell(false, QStringLiteral("Exported"), QStringLiteral("Wrote ") + shared->shown); },
        could_not);
}

}  // namespace cw::ui
