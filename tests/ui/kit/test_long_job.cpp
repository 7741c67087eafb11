// A long job under its dialog: the dialog shows only for a job that lasts, its bar follows the
// job, Cancel reaches the caller as a cancel, and the dialog is gone before any outcome.
#include "app/ui/kit/long_job.h"

#include "app/ui/kit/export_job.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace long_job_tests {

using namespace cw;

namespace {

constexpr int LONG_JOB_DEADLINE_MS = 20000;

ui::LongJobDialog* long_job_dialog_over(QWidget& window) {
    return window.findChild<ui::LongJobDialog*>(QStringLiteral("long_job_dialog"));
}

}  // namespace

TEST(LongJob, TheDialogFollowsTheJobAndCancelReachesTheCallerAsACancel) {
    QWidget window;
    window.resize(900, 560);
    window.show();
    std::atomic<bool> halfway_seen{false};
    int done = 0, cancelled = 0;
    QStringList errors;
    bool dialog_gone_at_outcome = false;
    QPointer<ui::Task> task = ui::run_long_job(
        &window, {.title = "Export PDF", .text = "Writing the PDF\u2026"},
        [&halfway_seen](const Progress& progress) {
            progress.step(5, 10);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(LONG_JOB_DEADLINE_MS);
            while (std::chrono::steady_clock::now() < until) {
                if (halfway_seen) progress.step(5, 10);
                std::this_thread::yield();
            }
            return true;
        },
        [&](const bool&) { ++done; }, [&](const QString& e) { errors << e; },
        [&] {
            ++cancelled;
            dialog_gone_at_outcome = long_job_dialog_over(window) == nullptr || !long_job_dialog_over(window)->isVisible();
        });

    QPointer<ui::LongJobDialog> dialog = long_job_dialog_over(window);
    ASSERT_FALSE(dialog.isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible() && dialog->bar()->value() == 500; },
                                LONG_JOB_DEADLINE_MS));
    halfway_seen = true;
    EXPECT_EQ(dialog->windowTitle(), QString("Export PDF"));
    EXPECT_EQ(dialog->bar()->maximum(), 1000);
    EXPECT_TRUE(dialog->isModal() || dialog->windowModality() == Qt::WindowModal);

    QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
    test::wait_for_workers();
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(dialog_gone_at_outcome);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

// A job that ends at once never shows its dialog; a failure reaches the caller with its text.
TEST(LongJob, AQuickJobShowsNoDialogAndAFailureSaysWhy) {
    QWidget window;
    window.show();
    std::optional<int> got;
    QPointer<ui::Task> quick =
        ui::run_long_job(&window, {.title = "Export CSV"}, [] { return 42; }, [&](const int& v) { got = v; }, {});
    QPointer<ui::LongJobDialog> dialog = long_job_dialog_over(window);
    test::wait_for_workers();
    EXPECT_EQ(got, 42);
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());

    QString error;
    ui::run_long_job(
        &window, {.title = "Export CSV"}, []() -> int { throw std::runtime_error("The disk is full."); },
        [](const int&) {}, [&](const QString& e) { error = e; });
    test::wait_for_workers();
    EXPECT_EQ(error, QString("The disk is full."));
}

// Escape on the dialog is a Cancel; the dialog stays until the job has ended.
TEST(LongJob, EscapeAsksTheJobToStopAndTheDialogWaitsForIt) {
    QWidget window;
    window.show();
    std::promise<void> go;
    auto release = go.get_future().share();
    std::atomic<bool> asked{false};
    int cancelled = 0;
    ui::run_long_job(
        &window, {.title = "Export PDF"},
        [release, &asked](const Progress& progress) {
            release.wait_for(std::chrono::milliseconds(LONG_JOB_DEADLINE_MS));
            asked = progress.cancelled();
            progress.check();
        },
        [] {}, {}, [&] { ++cancelled; });
    QPointer<ui::LongJobDialog> dialog = long_job_dialog_over(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->isVisible(); }, LONG_JOB_DEADLINE_MS));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->cancel_button()->isEnabled());
    EXPECT_EQ(dialog->text_line()->text(), QString("Cancelling\u2026"));
    go.set_value();
    test::wait_for_workers();
    EXPECT_TRUE(asked);
    EXPECT_EQ(cancelled, 1);
}

// An export leaves the window free: the window takes clicks while the dialog shows, and a
// window closed before the export ends stops it, with nobody left to tell.
TEST(LongJob, AnExportLeavesTheWindowFreeAndStopsWhenTheWindowGoes) {
    auto window = std::make_unique<QWidget>();
    window->resize(600, 400);
    auto* other_page = new QPushButton("Customers", window.get());
    int clicks = 0;
    QObject::connect(other_page, &QPushButton::clicked, [&clicks] { ++clicks; });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    std::atomic<bool> stopped{false};
    int outcomes = 0;
    ui::run_long_job(
        window.get(), {.title = "Export PDF", .text = "Writing the PDF\u2026", .window_free = true},
        [&stopped](const Progress& progress) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(LONG_JOB_DEADLINE_MS);
            try {
                while (std::chrono::steady_clock::now() < until) {
                    progress.step(1, 10);
                    std::this_thread::yield();
                }
            } catch (const Cancelled&) {
                stopped = true;
                throw;
            }
            return true;
        },
        [&](const bool&) { ++outcomes; }, [&](const QString&) { ++outcomes; }, [&] { ++outcomes; });
    QPointer<ui::LongJobDialog> dialog = long_job_dialog_over(*window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->isVisible(); }, LONG_JOB_DEADLINE_MS));
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Through the window system, as a real click comes, so a modal dialog would keep it off.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, other_page->geometry().center());
    EXPECT_EQ(clicks, 1);

    window.reset();
    test::wait_for_workers();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(outcomes, 0);
}

// A page's export (run_export) leaves the window free while it writes: its dialog is not modal
// and the window takes a real click; then it says what was written.
TEST(LongJob, APagesExportLeavesTheWindowFree) {
    test::TempDb db;
    QWidget window;
    window.resize(600, 400);
    auto* other_page = new QPushButton("Customers", &window);
    other_page->setGeometry(10, 10, 120, 30);
    int clicks = 0;
    QObject::connect(other_page, &QPushButton::clicked, [&clicks] { ++clicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::promise<void> go;
    auto release = go.get_future().share();
    QStringList told;
    const QString target = QDir(db.dir()).filePath("report.pdf");
    ui::run_export(&window, db.path(), target,
                   {.title = "Export report PDF",
                    .doing = "Writing the business report\u2026",
                    .shown = target,
                    .could_not = [](const QString& why) { return why; },
                    .tell = [&](bool, const QString& title, const QString& text) { told << title + ": " + text; }},
                   [release](db::Connection&, const QString&, const Progress&) {
                       release.wait_for(std::chrono::milliseconds(LONG_JOB_DEADLINE_MS));
                       return true;
                   });
    QPointer<ui::LongJobDialog> dialog = long_job_dialog_over(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->isVisible(); }, LONG_JOB_DEADLINE_MS));
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, other_page->geometry().center());
    EXPECT_EQ(clicks, 1);
    go.set_value();
    test::wait_for_workers();
    EXPECT_EQ(told, QStringList{"Exported: Wrote " + target});
}

// A job that writes holds the window from its start, before its dialog shows: neither a real
// click nor a key reaches the window, and both do again once the job has ended.
TEST(LongJob, AWritingJobHoldsTheWindowFromItsStart) {
    QWidget window;
    window.resize(600, 400);
    auto* button = new QPushButton("Save", &window);
    button->setGeometry(10, 10, 120, 30);
    auto* field = new QLineEdit(&window);
    field->setGeometry(10, 60, 200, 30);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    field->setFocus();
    std::promise<void> go;
    auto release = go.get_future().share();
    int done = 0;
    ui::run_long_job(
        &window, {.title = "Restore", .text = "Checking the backup…"},
        [release] { release.wait_for(std::chrono::milliseconds(LONG_JOB_DEADLINE_MS)); }, [&] { ++done; }, {});
    QPointer<ui::LongJobDialog> dialog = long_job_dialog_over(window);
    ASSERT_FALSE(dialog.isNull());
    ASSERT_FALSE(dialog->isVisible());  // held, though nothing shows yet
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    QTest::keyClick(window.windowHandle(), Qt::Key_A);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(field->text(), QString());
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    go.set_value();
    test::wait_for_workers();
    EXPECT_EQ(done, 1);
    QTest::keyClick(window.windowHandle(), Qt::Key_A);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(field->text(), QString("a"));
}

// A second long job started while one runs waits for it: the two never run at once.
TEST(LongJob, TwoLongJobsNeverRunAtOnce) {
    QWidget window;
    window.show();
    std::promise<void> go;
    auto release = go.get_future().share();
    std::atomic<int> running{0}, most{0}, started{0};
    auto job = [&, release] {
        const int now = ++running;
        ++started;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        release.wait_for(std::chrono::milliseconds(LONG_JOB_DEADLINE_MS));
        --running;
    };
    int done = 0;
    ui::run_long_job(&window, {.title = "Export PDF", .window_free = true}, job, [&] { ++done; }, {});
    ui::run_long_job(&window, {.title = "Export CSV", .window_free = true}, job, [&] { ++done; }, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load() == 1; }, LONG_JOB_DEADLINE_MS));
    // The second has every chance to begin meanwhile; it must not.
    QTest::qWait(100);
    EXPECT_EQ(started.load(), 1);
    go.set_value();
    test::wait_for_workers();
    EXPECT_EQ(done, 2);
    EXPECT_EQ(started.load(), 2);
    EXPECT_EQ(most.load(), 1);
}

// A job stepping a hundred thousand times while the window is busy reaches the bar once, with
// its latest reading: never one queued event per step.
TEST(LongJob, ProgressIsThrottled) {
    QWidget window;
    window.show();
    std::promise<void> go;
    auto release = go.get_future().share();
    std::atomic<bool> stepped{false};
    ui::run_long_job(
        &window, {.title = "Export CSV", .window_free = true},
        [release, &stepped](const Progress& progress) {
            constexpr std::int64_t STEPS = 100000;
            for (std::int64_t i = 0; i < STEPS; ++i) progress.step(i, STEPS);
            stepped = true;
            release.wait_for(std::chrono::milliseconds(LONG_JOB_DEADLINE_MS));
        },
        [] {}, {});
    QPointer<ui::LongJobDialog> dialog = long_job_dialog_over(window);
    ASSERT_FALSE(dialog.isNull());
    int readings = 0;
    QObject::connect(dialog->bar(), &QProgressBar::valueChanged, [&readings] { ++readings; });
    // The window's thread takes no event while the job steps.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(LONG_JOB_DEADLINE_MS);
    while (!stepped && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_TRUE(stepped);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(readings, 1);
    EXPECT_EQ(dialog->bar()->value(), 999);
    go.set_value();
    test::wait_for_workers();
}

}  // namespace long_job_tests
