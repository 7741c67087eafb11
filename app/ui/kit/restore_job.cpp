#include "app/ui/kit/restore_job.h"

#include "app/ui/kit/long_job.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <memory>
#include <utility>

namespace cw::ui {

void run_restore(QWidget* over, db::Connection& live, std::function<backup::StagedRestore(const Progress&)> stage,
                 RestoreJob job) {
    const auto shared = std::make_shared<const RestoreJob>(std::move(job));
    run_long_job(
        over, {.title = QStringLiteral("Restore"), .text = shared->checking},
        [stage = std::move(stage)](const Progress& progress) { return stage(progress); },
        // `over` is the receiver: this runs only while it, and so the page holding `live`, lives.
        [over, &live, shared](const backup::StagedRestore& staged) {
            backup::RestoreResult result;
            try {
                result = backup::install_staged(staged, &live);
            } catch (const std::exception& e) {
                return shared->failed(QString::fromUtf8(e.what()));
            }
            QMessageBox::information(over, shared->done_title, shared->told(result));
            // Closing the main window ends the program; no edit can then land in the replaced file.
            if (QWidget* top = over->window()) top->close();
        },
        [shared](const QString& message) { shared->failed(message); });
}

}  // namespace cw::ui
