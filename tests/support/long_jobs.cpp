/*
 * Starts a long job while a waiting task occupies the job pool, clicks cancel on its progress
 * dialog, then lets the pool go on and returns the message boxes seen. The path check does this
 * twice, with nothing at the path and then over an earlier file, and expects no box and no stray
 * file either time. The order matters: hold, start, cancel, release, and only then wait for the
 * workers.
 */
#include "support/long_jobs.h"

#include "app/ui/kit/long_job.h"
#include "support/page_loads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRunnable>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace cw::test {

HeldLongJobs::HeldLongJobs() {
    // The task takes its own copy of the shared future, so it does not depend on this object's
    // lifetime.
    std::shared_future<void> released = go_.get_future().share();
    ui::long_job_pool()->start(QRunnable::create([released] {
        // Bounded, so a test that forgets to release fails rather than hangs.
        released.wait_for(std::chrono::minutes(1));
    }));
}

HeldLongJobs::~HeldLongJobs() { release(); }

void HeldLongJobs::release() {
    // The destructor calls this again after an explicit release, and setting a promise twice
    // throws.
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
        // The scope ends the hold before wait_for_workers, which could otherwise sit waiting for
        // the held task.
        HeldLongJobs held;
        start();
        // Expects rather than asserts, so a missing dialog is reported and the release and the
        // wait still follow.
        EXPECT_TRUE(cancel_long_job(over)) << "no progress dialog over " << over.metaObject()->className();
    }
    wait_for_workers();
    return boxes.seen();
}

namespace {

// The files whose names begin with that of `path` (itself among them when it exists), beside it.
QStringList names_at_or_beside(const QString& path) {
    const QFileInfo info(path);
    // For out.pdf this matches out.pdf itself, out.pdf.tmp and .out.pdf.tmp, so temporary files
    // are found only if they carry the target's name.
    return info.dir().entryList({info.fileName() + QStringLiteral("*"), QStringLiteral(".") + info.fileName() + QStringLiteral("*")},
                                QDir::Files | QDir::Hidden | QDir::System);
}

}  // namespace

// The first test also catches something other than a file at the path, such as a directory, which
// the listing leaves out.
bool file_or_leftover_at(const QString& path) { return QFileInfo::exists(path) || !names_at_or_beside(path).isEmpty(); }

::testing::AssertionResult cancelled_job_leaves_path_alone(QWidget& over, const QString& path,
                                                          const std::function<void()>& start) {
    // A file already there is refused rather than removed, since the first round needs an empty
    // path.
    if (QFileInfo::exists(path)) return ::testing::AssertionFailure() << "a file is already at " << path.toStdString();
    if (const auto boxes = start_and_cancel_long_job(over, start); !boxes.empty())
        return ::testing::AssertionFailure() << "a cancel with nothing there showed \"" << boxes[0].text.toStdString()
                                             << "\"";
    if (file_or_leftover_at(path)) return ::testing::AssertionFailure() << "a cancel left a file at " << path.toStdString();

    const QByteArray earlier = "an earlier file";
    {
        // Closed at the end of the scope, before the job runs over it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(earlier) != earlier.size())
            return ::testing::AssertionFailure() << "could not write the earlier file";
    }
    if (const auto boxes = start_and_cancel_long_job(over, start); !boxes.empty())
        return ::testing::AssertionFailure() << "a cancel over an earlier file showed \"" << boxes[0].text.toStdString()
                                             << "\"";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != earlier)
        return ::testing::AssertionFailure() << "a cancel changed the earlier file";
    // Closed before the removal below, which some platforms refuse for an open file.
    file.close();
    const QStringList near = names_at_or_beside(path);
    // Exactly one name may remain, so a missing file fails here as well as an extra one.
    if (near != QStringList{QFileInfo(path).fileName()})
        return ::testing::AssertionFailure() << "a cancel left " << near.join(", ").toStdString();
    // Leaves the path empty again, as the next call for it requires.
    if (!QFile::remove(path)) return ::testing::AssertionFailure() << "could not remove the earlier file";
    return ::testing::AssertionSuccess();
}

}  // namespace cw::test
