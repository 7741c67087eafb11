#include "support/long_jobs.h"

#include "app/ui/kit/long_job.h"
#include "support/page_loads.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QRunnable>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace cw::test {

HeldLongJobs::HeldLongJobs() {
    std::shared_future<void> released = go_.get_future().share();
    ui::long_job_pool()->start(QRunnable::create([released] {
        // Bounded, so a test that forgets to release fails rather than hangs.
        released.wait_for(std::chrono::minutes(1));
    }));
}

HeldLongJobs::~HeldLongJobs() { release(); }

void HeldLongJobs::release() {
    if (released_) return;
    released_ = true;
    go_.set_value();
}

bool cancel_long_job(QWidget& over) {
    auto* dialog = over.findChild<ui::LongJobDialog*>(QStringLiteral("long_job_dialog"));
    if (!dialog) return false;
    dialog->cancel_button()->click();
    return true;
}

std::vector<SeenBox> start_and_cancel_long_job(QWidget& over, const std::function<void()>& start) {
    BoxAnswers boxes({});
    {
        HeldLongJobs held;
        start();
        EXPECT_TRUE(cancel_long_job(over)) << "no progress dialog over " << over.metaObject()->className();
    }
    wait_for_workers();
    return boxes.seen();
}

bool file_or_leftover_at(const QString& path) {
    const QFileInfo info(path);
    if (info.exists()) return true;
    const QStringList near = info.dir().entryList({info.fileName() + QStringLiteral("*"),
                                                   QStringLiteral(".") + info.fileName() + QStringLiteral("*")},
                                                  QDir::Files | QDir::Hidden | QDir::System);
    return !near.isEmpty();
}

}  // namespace cw::test
