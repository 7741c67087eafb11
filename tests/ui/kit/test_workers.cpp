#include "app/ui/kit/workers.h"

#include "app/ui/kit/guard.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

using namespace cw;
using ui::detail::pending_count;

namespace {

constexpr int DEADLINE_MS = 20000;

bool settled(const QPointer<ui::Task>& task) {
    return QTest::qWaitFor([&] { return task.isNull() && pending_count() == 0; }, DEADLINE_MS);
}

}  // namespace

TEST(Workers, ResultsArriveOnTheGuiThreadAndANullResultIsDelivered) {
    QObject receiver;
    QThread* gui = QCoreApplication::instance()->thread();
    QThread* ran_on = nullptr;
    QThread* reported_on = nullptr;
    std::optional<QVariant> got;
    QPointer<ui::Task> task = ui::run_async(
        &receiver, [&] {
            ran_on = QThread::currentThread();
            return QVariant();
        },
        [&](const QVariant& v) {
            reported_on = QThread::currentThread();
            got = v;
        });
    EXPECT_EQ(pending_count(), 1u);
    ASSERT_TRUE(settled(task));
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->isValid());
    EXPECT_NE(ran_on, gui);
    EXPECT_EQ(reported_on, gui);
}

TEST(Workers, FailuresReportTheirTextOrNothingAndStillLeaveThePendingSet) {
    QObject receiver;
    struct Case { const char* name; std::function<QVariant()> fn; bool with_on_failed; QString want; };
    const std::vector<Case> cases = {
        {"std::exception", []() -> QVariant { throw std::runtime_error("Price service unreachable."); }, true,
         "Price service unreachable."},
        {"anything else", []() -> QVariant { throw 42; }, true, "The background task failed with an unknown error."},
        {"no on_failed", []() -> QVariant { throw std::runtime_error("lost"); }, false, {}},
    };
    for (const auto& c : cases) {
        int done = 0;
        QStringList errors;
        std::function<void(const QString&)> on_failed;
        if (c.with_on_failed) on_failed = [&](const QString& e) { errors << e; };
        QPointer<ui::Task> task = ui::run_async(&receiver, c.fn, [&](const QVariant&) { ++done; }, on_failed);
        ASSERT_TRUE(settled(task)) << c.name;
        EXPECT_EQ(done, 0) << c.name;
        EXPECT_EQ(errors, c.with_on_failed ? QStringList{c.want} : QStringList{}) << c.name;
    }
}

TEST(Workers, TwoTasksCanReportInTheOppositeOrder) {
    QObject receiver;
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool->maxThreadCount() < 2) pool->setMaxThreadCount(2);
    std::promise<void> second_reported;
    auto released = second_reported.get_future().share();
    QStringList order;
    QPointer<ui::Task> first = ui::run_async(
        &receiver, [released] {
            // Bounded so a broken pool fails the test instead of hanging it.
            released.wait_for(std::chrono::seconds(20));
            return QVariant("first");
        },
        [&](const QVariant& v) { order << v.toString(); });
    QPointer<ui::Task> second = ui::run_async(&receiver, [] { return QVariant("second"); },
                                              [&](const QVariant& v) {
                                                  order << v.toString();
                                                  second_reported.set_value();
                                              });
    ASSERT_TRUE(settled(first));
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(order, (QStringList{"second", "first"}));
}

TEST(Workers, ACallbackThatThrowsIsDroppedAndTheTaskStillReports) {
    QObject receiver;
    QPointer<ui::Task> task = ui::run_async(&receiver, [] { return QVariant(1); },
                                            [](const QVariant&) { throw std::runtime_error("callback broke"); });
    ASSERT_TRUE(settled(task));
    int got = 0;
    QPointer<ui::Task> next = ui::run_async(&receiver, [] { return QVariant(2); }, [&](const QVariant& v) { got = v.toInt(); });
    ASSERT_TRUE(settled(next));
    EXPECT_EQ(got, 2);
}

TEST(Workers, AReceiverDeletedBeforeTheReportIsNeverCalled) {
    // Deleted while the task runs, and deleted after the task finished with its report queued.
    for (const bool finished_first : {false, true}) {
        std::promise<void> go;
        auto release = go.get_future().share();
        int calls = 0;
        auto* dialog = new QWidget;
        QPointer<ui::Task> task = ui::run_async(
            dialog,
            [release] {
                release.wait_for(std::chrono::seconds(20));
                return QVariant(1);
            },
            [&](const QVariant&) { ++calls; }, [&](const QString&) { ++calls; });
        if (finished_first) {
            go.set_value();
            // The pool is done, so the report is queued on this thread but not yet handled.
            QThreadPool::globalInstance()->waitForDone(DEADLINE_MS);
            delete dialog;
        } else {
            delete dialog;
            go.set_value();
        }
        ASSERT_TRUE(settled(task)) << finished_first;
        EXPECT_EQ(calls, 0) << finished_first;
    }
    // The same task with its receiver alive is called.
    QObject receiver;
    int calls = 0;
    QPointer<ui::Task> task = ui::run_async(&receiver, [] { return QVariant(1); }, [&](const QVariant&) { ++calls; });
    ASSERT_TRUE(settled(task));
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(ui::run_async(nullptr, [] { return QVariant(); }, {}), std::invalid_argument);
}

TEST(Workers, ACallbackThatThrowsIsShownOverItsWidget) {
    QWidget page;
    page.show();
    QPointer<ui::Task> task = ui::run_async(&page, [] { return QVariant(1); },
                                            [](const QVariant&) { throw std::runtime_error("The price could not be read."); });
    ASSERT_TRUE(settled(task));
    auto* box = page.findChild<QMessageBox*>(ui::ERROR_BOX_NAME);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "The price could not be read.");
}
