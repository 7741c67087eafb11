// A restore run from the window on a real file: the staged copy and its install, safety copy
// included, run on the long job's thread, and a change open on the window's connection is
// refused before anything is read or written.
#include "app/ui/kit/restore_job.h"

#include "app/core/settings.h"
#include "support/box_answers.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

namespace restore_job_tests {

using namespace cw;

namespace {

// Collects the failure sentences of one run. job() keeps a reference to it, so it has to outlive
// the run.
struct Outcome {
    QStringList failed;
};

ui::RestoreJob job(Outcome& out) {
    // The closing box is made to say nothing but the safety copy's path, or an empty text when
    // there is none, so the first test can read the path off the box and open that file.
    return {.checking = QStringLiteral("Checking the snapshot\u2026"),
            .done_title = QStringLiteral("Restore complete"),
            .told = [](const backup::RestoreResult& r) { return r.safety_copy.value_or(QString()); },
            .failed = [&out](const QString& message) { out.failed << message; }};
}

// Lists names only, hidden files included and sorted, so two listings are equal when no file
// beside the database has come or gone. It does not compare contents.
QStringList beside(const test::TempDb& db) {
    return QDir(db.dir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

TEST(RestoreJob, TheInstallAndItsSafetyCopyRunOnTheJobsThread) {
    test::TempDb db;
    settings::set_setting(db.conn(), "biz_name", "kept");
    // Taken while the name is "kept" and before it becomes "changed", so the two values tell the
    // restored file from the safety copy afterwards.
    const auto snapshot = backup::auto_snapshot(db.conn(), db.path());
    ASSERT_TRUE(snapshot);
    settings::set_setting(db.conn(), "biz_name", "changed");
    QWidget window;
    window.show();
    Outcome out;
    std::thread::id installed_on;
    test::BoxAnswers boxes({"OK"});
    // The staging step captures copies of both paths, so it needs nothing from the TempDb while it
    // runs on another thread.
    ui::run_restore(
        &window, db.conn(),
        [snapshot = *snapshot, path = db.path()](const Progress& progress) {
            return backup::stage_snapshot_restore(snapshot, path, progress);
        },
        job(out), [&](db::Connection&) { installed_on = std::this_thread::get_id(); });
    test::wait_for_workers();
    EXPECT_TRUE(out.failed.isEmpty()) << out.failed.join(' ').toStdString();
    // A default id stands for no thread. This check catches an install hook that was not called,
    // which the next comparison alone would let pass.
    EXPECT_NE(installed_on, std::thread::id());
    EXPECT_NE(installed_on, std::this_thread::get_id());
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Restore complete");
    EXPECT_EQ(settings::get_text(*db.reopen(), "biz_name"), "kept");
    const QString safety = boxes.seen()[0].text;
    ASSERT_TRUE(safety.endsWith(".pre-restore")) << safety.toStdString();
    EXPECT_EQ(settings::get_text(*db::connect(safety), "biz_name"), "changed");
    EXPECT_FALSE(window.isVisible());  // the program ends
}

TEST(RestoreJob, AChangeOpenOnTheWindowsConnectionIsRefusedBeforeAnythingIsRead) {
    test::TempDb db;
    const auto snapshot = backup::auto_snapshot(db.conn(), db.path());
    ASSERT_TRUE(snapshot);
    QWidget window;
    window.show();
    Outcome out;
    bool staged = false;
    db.conn().exec("UPDATE setting SET value = 'half made' WHERE key = 'biz_name'");  // not yet committed
    // The refusal depends on an open transaction; without one the checks below would prove
    // nothing.
    ASSERT_TRUE(db.conn().in_transaction());
    const QStringList before = beside(db);  // its journal among them
    ui::run_restore(
        &window, db.conn(),
        [&staged](const Progress&) {
            staged = true;
            return backup::StagedRestore{};
        },
        job(out));
    test::wait_for_workers();
    EXPECT_FALSE(staged);
    EXPECT_EQ(out.failed, QStringList{QString::fromUtf8(backup::CHANGE_IN_PROGRESS_TEXT)});
    EXPECT_EQ(beside(db), before);
    // A finished restore hides the window, as the first test shows; a refused one leaves it in
    // use.
    EXPECT_TRUE(window.isVisible());
    db.conn().rollback();
}

}  // namespace restore_job_tests
