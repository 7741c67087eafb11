#include "app/ui/kit/workers.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QThreadPool>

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
    QThread* gui = QCoreApplication::instance()->thread();
    QThread* ran_on = nullptr;
    QThread* reported_on = nullptr;
    std::optional<QVariant> got;
    QPointer<ui::Task> task = ui::run_async(
        [&] {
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
        QPointer<ui::Task> task = ui::run_async(c.fn, [&](const QVariant&) { ++done; }, on_failed);
        ASSERT_TRUE(settled(task)) << c.name;
        EXPECT_EQ(done, 0) << c.name;
        EXPECT_EQ(errors, c.with_on_failed ? QStringList{c.want} : QStringList{}) << c.name;
    }
}

TEST(Workers, TwoTasksCanReportInTheOppositeOrder) {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool->maxThreadCount() < 2) pool->setMaxThreadCount(2);
    std::promise<void> second_reported;
    auto released = second_reported.get_future().share();
    QStringList order;
    QPointer<ui::Task> first = ui::run_async(
        [released] {
            // Bounded so a broken pool fails the test instead of hanging it.
            released.wait_for(std::chrono::seconds(20));
            return QVariant("first");
        },
        [&](const QVariant& v) { order << v.toString(); });
    QPointer<ui::Task> second = ui::run_async([] { return QVariant("second"); },
                                              [&](const QVariant& v) {
                                                  order << v.toString();
                                                  second_reported.set_value();
                                              });
    ASSERT_TRUE(settled(first));
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(order, (QStringList{"second", "first"}));
}

TEST(Workers, ACallbackThatThrowsIsDroppedAndTheTaskStillReports) {
    QPointer<ui::Task> task = ui::run_async([] { return QVariant(1); },
                                            [](const QVariant&) { throw std::runtime_error("callback broke"); });
    ASSERT_TRUE(settled(task));
    int got = 0;
    QPointer<ui::Task> next = ui::run_async([] { return QVariant(2); }, [&](const QVariant& v) { got = v.toInt(); });
    ASSERT_TRUE(settled(next));
    EXPECT_EQ(got, 2);
}
