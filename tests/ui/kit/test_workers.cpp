/*
 * Checks the life of a background task, from its start on a pool thread to its result, failure,
 * cancel or progress reaching the GUI thread. Reports travel through the event queue, so a test
 * runs the loop with settled() before it reads what the callbacks wrote. Promises and atomics fix
 * the order between threads, and waits on them are bounded, so that a broken pool fails a test
 * instead of hanging it. Receivers deleted early and the stop at quit cover the cases in which
 * nobody may be called.
 */
#include "app/ui/kit/workers.h"

#include "app/ui/kit/guard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace workers_tests {

using namespace cw;
using ui::detail::pending_count;

namespace {

// An upper limit for waits that normally end at once; it is used up only when something is stuck.
constexpr int DEADLINE_MS = 20000;

// Waits until this task object is deleted and no other task is pending, so one call covers every
// task a test has started. qWaitFor handles events meanwhile, which the queued reports need in
// order to arrive.
bool settled(const QPointer<ui::Task>& task) {
    return QTest::qWaitFor([&] { return task.isNull() && pending_count() == 0; }, DEADLINE_MS);
}

std::atomic<int>& calls_made_by_work() {
    // Static, so the work that counts here depends on no local of the test, whichever thread it
    // runs on.
    static std::atomic<int> calls{0};
    return calls;
}

}  // namespace

TEST(Workers, TypedResultsArriveOnTheGuiThread) {
    QObject receiver;
    QThread* gui = QCoreApplication::instance()->thread();
    QThread* ran_on = nullptr;
    QThread* reported_on = nullptr;
    std::optional<std::vector<QString>> got;
    QPointer<ui::Task> task = ui::run_async(
        &receiver, [&] {
            ran_on = QThread::currentThread();
            return std::vector<QString>{"a", "b"};
        },
        [&](const std::vector<QString>& v) {
            reported_on = QThread::currentThread();
            got = v;
        });
    // The work may already be finished, but this thread has handled no events since the start, so
    // the task still counts as pending.
    EXPECT_EQ(pending_count(), 1u);
    ASSERT_TRUE(settled(task));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, (std::vector<QString>{"a", "b"}));
    // The work must not run on the GUI thread, while its result must be handed over there.
    EXPECT_NE(ran_on, gui);
    EXPECT_EQ(reported_on, gui);
}

TEST(Workers, FailuresReportTheirTextOrNothingAndStillLeaveThePendingSet) {
    QObject receiver;
    struct Case { const char* name; std::function<int()> fn; bool with_on_failed; QString want; };
    const std::vector<Case> cases = {
        {"std::exception", []() -> int { throw std::runtime_error("Price service unreachable."); }, true,
         "Price service unreachable."},
        {"anything else", []() -> int { throw 42; }, true, "The background task failed with an unknown error."},
        {"no on_failed", []() -> int { throw std::runtime_error("lost"); }, false, {}},
    };
    for (const auto& c : cases) {
        int done = 0;
        QStringList errors;
        std::function<void(const QString&)> on_failed;
        // Otherwise the function stays empty, which stands for a caller that does not want
        // failures: the error goes unreported and the task still has to leave the pending set.
        if (c.with_on_failed) on_failed = [&](const QString& e) { errors << e; };
        QPointer<ui::Task> task = ui::run_async(&receiver, c.fn, [&](const int&) { ++done; }, {.on_failed = on_failed});
        ASSERT_TRUE(settled(task)) << c.name;
        EXPECT_EQ(done, 0) << c.name;
        EXPECT_EQ(errors, c.with_on_failed ? QStringList{c.want} : QStringList{}) << c.name;
    }
}

TEST(Workers, TwoTasksCanReportInTheOppositeOrder) {
    QObject receiver;
    QThreadPool* pool = QThreadPool::globalInstance();
    // The first task waits for the second, so both need a thread at the same time. With a single
    // thread the second could not start until the first gave up.
    if (pool->maxThreadCount() < 2) pool->setMaxThreadCount(2);
    std::promise<void> second_reported;
    // A shared future can be copied, so the work that captures it can be copied too.
    auto released = second_reported.get_future().share();
    QStringList order;
    QPointer<ui::Task> first = ui::run_async(
        &receiver, [released] {
            // Bounded so a broken pool fails the test instead of hanging it.
            released.wait_for(std::chrono::seconds(20));
            return QString("first");
        },
        [&](const QString& v) { order << v; });
    QPointer<ui::Task> second = ui::run_async(&receiver, [] { return QString("second"); },
                                              [&](const QString& v) {
                                                  order << v;
                                                  // Set from the callback on the GUI thread, not from
                                                  // the work, so the first task is held until the
                                                  // second has been reported and not merely finished.
                                                  second_reported.set_value();
                                              });
    ASSERT_TRUE(settled(first));
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(order, (QStringList{"second", "first"}));
}

TEST(Workers, ACallbackThatThrowsIsDroppedAndTheTaskStillReports) {
    QObject receiver;
    QPointer<ui::Task> task = ui::run_async(&receiver, [] { return 1; },
                                            [](const int&) { throw std::runtime_error("callback broke"); });
    ASSERT_TRUE(settled(task));
    int got = 0;
    // A second task after the failed callback shows that reports are still being delivered.
    QPointer<ui::Task> next = ui::run_async(&receiver, [] { return 2; }, [&](const int& v) { got = v; });
    ASSERT_TRUE(settled(next));
    EXPECT_EQ(got, 2);
    // With no widget to stand over, the report is a box of its own; it goes with the test.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), QString(ui::ERROR_BOX_NAME));
    EXPECT_TRUE(box->text().contains("callback broke"));
    box->close();
}

TEST(Workers, AReceiverDeletedBeforeTheReportIsNeverCalled) {
    // Deleted while the task runs, and deleted after the task finished with its report queued.
    for (const bool finished_first : {false, true}) {
        std::promise<void> go;
        // Holds the work back until the test lets go, which puts the deletion on the chosen side
        // of its end.
        auto release = go.get_future().share();
        int calls = 0;
        // A plain pointer, because the test deletes the receiver itself at the moment each case
        // calls for.
        auto* dialog = new QWidget;
        QPointer<ui::Task> task = ui::run_async(
            dialog,
            [release] {
                release.wait_for(std::chrono::seconds(20));
                return 1;
            },
            [&](const int&) { ++calls; }, {.on_failed = [&](const QString&) { ++calls; }});
        if (finished_first) {
            go.set_value();
            // The pool is done, so the report is queued on this thread but not yet handled.
            QThreadPool::globalInstance()->waitForDone(DEADLINE_MS);
            delete dialog;
        } else {
            // Deleted while the work cannot have ended, since the gate opens on the next line.
            delete dialog;
            go.set_value();
        }
        ASSERT_TRUE(settled(task)) << finished_first;
        // Both callbacks add to the same counter, so zero rules out a failure report as well as a
        // result.
        EXPECT_EQ(calls, 0) << finished_first;
    }
    // The same task with its receiver alive is called.
    QObject receiver;
    int calls = 0;
    // Work that returns nothing goes with a callback that takes nothing.
    QPointer<ui::Task> task = ui::run_async(&receiver, [] { ++calls_made_by_work(); }, [&] { ++calls; });
    ASSERT_TRUE(settled(task));
    EXPECT_EQ(calls, 1);
    // A missing receiver is refused in the call itself, on the caller's thread, and not reported
    // later as a failed task.
    EXPECT_THROW(ui::run_async(nullptr, [] { return 0; }, {}), std::invalid_argument);
}

TEST(Workers, ACallbackThatThrowsIsShownOverItsWidget) {
    QWidget page;
    page.show();
    QPointer<ui::Task> task = ui::run_async(&page, [] { return 1; },
                                            [](const int&) { throw std::runtime_error("The price could not be read."); });
    ASSERT_TRUE(settled(task));
    // The receiver is a widget, so the error box becomes its child, unlike the free-standing one
    // for a plain QObject.
    auto* box = page.findChild<QMessageBox*>(ui::ERROR_BOX_NAME);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "The price could not be read.");
}

namespace {

// Steps until its task is cancelled, for at most the test's deadline.
void step_until_cancelled(const Progress& progress) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(DEADLINE_MS);
    for (std::int64_t i = 0; std::chrono::steady_clock::now() < until; ++i) {
        // A cancel leaves the loop from here, as an exception thrown by step(). If none comes, the
        // function returns normally at the deadline, and the caller then sees a result where it
        // expected a cancel.
        progress.step(i, 0);
        std::this_thread::yield();
    }
}

}  // namespace

TEST(Workers, ACancelReachesTheCallerAsACancelNotAsAFailure) {
    QObject receiver;
    std::promise<void> started;
    auto began = started.get_future();
    int done = 0, cancelled = 0;
    QStringList errors;
    QPointer<ui::Task> task = ui::run_async(
        &receiver,
        [&started](const Progress& progress) {
            started.set_value();
            step_until_cancelled(progress);
            return 1;
        },
        [&](const int&) { ++done; },
        {.on_failed = [&](const QString& e) { errors << e; }, .on_cancelled = [&] { ++cancelled; }});
    // Waiting for the work to begin makes sure the cancel meets a running task; one cancelled in
    // the queue is the subject of the next test.
    ASSERT_EQ(began.wait_for(std::chrono::milliseconds(DEADLINE_MS)), std::future_status::ready);
    ASSERT_FALSE(task.isNull());
    // The pointer still holds, because the task object goes away while this thread handles events,
    // and it has handled none since the start.
    task->cancel();
    ASSERT_TRUE(settled(task));
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST(Workers, ATaskCancelledBeforeItBeginsNeverRunsItsWork) {
    QObject receiver;
    QThreadPool one;
    // With one thread, taken by the holder below, the second task has to stay in the queue.
    one.setMaxThreadCount(1);
    std::promise<void> go;
    auto release = go.get_future().share();
    QPointer<ui::Task> holder = ui::run_async(
        &receiver, [release] { release.wait_for(std::chrono::milliseconds(DEADLINE_MS)); }, {}, {.pool = &one});
    std::atomic<int> ran{0};
    int cancelled = 0, done = 0;
    QPointer<ui::Task> queued = ui::run_async(
        &receiver, [&ran] { ++ran; }, [&] { ++done; }, {.on_cancelled = [&] { ++cancelled; }, .pool = &one});
    // Cancelled before the gate opens, so the pool reaches the task when it is already cancelled.
    // In the other order the work could start first.
    queued->cancel();
    go.set_value();
    ASSERT_TRUE(settled(queued));
    ASSERT_TRUE(settled(holder));
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(done, 0);
}

// Work that turns its failures into sentences with a catch of std::exception, as an engine
// does around its file writes, lets a cancel through untouched: the caller hears a cancel,
// never a failure. A guarded handler that meets a cancel reports nothing.
TEST(Workers, AGeneralCatchInTheWorkNeverTurnsACancelIntoAFailure) {
    // This is what lets a cancel pass through a catch of std::exception; checking it at compile
    // time stops a later change of base class from going unnoticed.
    static_assert(!std::is_base_of_v<std::exception, Cancelled>);
    QObject receiver;
    std::promise<void> go;
    auto release = go.get_future().share();
    int cancelled = 0, done = 0;
    QStringList errors;
    QPointer<ui::Task> task = ui::run_async(
        &receiver,
        [release](const Progress& progress) {
            release.wait_for(std::chrono::milliseconds(DEADLINE_MS));
            try {
                // The gate opens after the cancel, so this step throws Cancelled. It passes the
                // catch below, which would have turned it into a failure sentence.
                progress.step(1, 2);
            } catch (const std::exception& e) {
                throw std::runtime_error(std::string("Could not write the file: ") + e.what());
            }
        },
        [&] { ++done; }, {.on_failed = [&](const QString& e) { errors << e; }, .on_cancelled = [&] { ++cancelled; }});
    task->cancel();
    go.set_value();
    ASSERT_TRUE(settled(task));
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();

    QWidget anchor;
    // False, because the handler did not run to its end, yet no box appears: a cancel is not an
    // error to show.
    EXPECT_FALSE(ui::run_guarded(&anchor, [] { throw Cancelled(); }));
    EXPECT_EQ(anchor.findChild<QMessageBox*>(QLatin1String(ui::ERROR_BOX_NAME)), nullptr);
}

// What the work reports arrives on the GUI thread, before the result; a receiver deleted while
// a report is queued gets none.
TEST(Workers, ProgressReachesALiveReceiverAndNeverADeletedOne) {
    QThread* gui = QCoreApplication::instance()->thread();
    {
        QObject receiver;
        std::vector<std::pair<std::int64_t, std::int64_t>> heard;
        QThread* heard_on = nullptr;
        std::atomic<bool> seen{false};
        bool done_after_progress = false;
        QPointer<ui::Task> task = ui::run_async(
            &receiver,
            [&seen](const Progress& progress) {
                // The first step is reported without waiting for more, so a single call is enough
                // to release the loop below.
                progress.step(3, 10);
                // The work stays here until its report has been handled, so the result cannot come
                // first; the time limit ends the wait if no report arrives.
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(DEADLINE_MS);
                while (!seen.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
                return 7;
            },
            [&](const int& v) { done_after_progress = v == 7 && !heard.empty(); },
            {.on_progress = [&](std::int64_t d, std::int64_t t) {
                heard.emplace_back(d, t);
                heard_on = QThread::currentThread();
                // Written on the GUI thread and read by the work, hence atomic; it lets the work
                // go on and return its result.
                seen = true;
            }});
        ASSERT_TRUE(settled(task));
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.front(), std::make_pair(std::int64_t{3}, std::int64_t{10}));
        EXPECT_EQ(heard_on, gui);
        EXPECT_TRUE(done_after_progress);
    }
    std::promise<void> stepped, go;
    auto has_stepped = stepped.get_future();
    auto release = go.get_future().share();
    int calls = 0;
    auto* dialog = new QWidget;
    QPointer<ui::Task> task = ui::run_async(
        dialog,
        [&stepped, release](const Progress& progress) {
            progress.step(1, 2);
            // Signalled after the step, so once the test hears it, the report is already in this
            // thread's queue.
            stepped.set_value();
            release.wait_for(std::chrono::milliseconds(DEADLINE_MS));
        },
        [&] { ++calls; }, {.on_progress = [&](std::int64_t, std::int64_t) { ++calls; }});
    // The report is queued on this thread and not yet handled when the receiver goes.
    ASSERT_EQ(has_stepped.wait_for(std::chrono::milliseconds(DEADLINE_MS)), std::future_status::ready);
    // No events have been handled since the report was queued, so it is still waiting when its
    // receiver goes.
    delete dialog;
    go.set_value();
    ASSERT_TRUE(settled(task));
    EXPECT_EQ(calls, 0);
}

// A million steps queue a handful of reports, not a million.
TEST(Workers, ProgressReportsAreThrottled) {
    QObject receiver;
    int reports = 0;
    QPointer<ui::Task> task = ui::run_async(
        &receiver,
        [](const Progress& progress) {
            for (std::int64_t i = 0; i < 1'000'000; ++i) progress.step(i, 1'000'000);
        },
        {}, {.on_progress = [&](std::int64_t, std::int64_t) { ++reports; }});
    ASSERT_TRUE(settled(task));
    // At least one report must get through. The upper bound merely tells a handful from a million
    // and does not fix an exact number.
    EXPECT_GE(reports, 1);
    EXPECT_LT(reports, 1000);
}

// The quit ends every task still running and every other work joined to it, in one place: a
// running task is cancelled and waited for, a queued one never begins, nobody hears of either,
// and a task started afterwards runs as usual.
TEST(Workers, TheQuitCancelsAndWaitsForEveryTaskAndJoinedWork) {
    QThreadPool one;
    // One thread again: the running task fills it, and the second stays queued until the quit.
    one.setMaxThreadCount(1);
    std::promise<void> started;
    auto has_started = started.get_future();
    std::atomic<bool> queued_began{false};
    int heard = 0;
    {
        QObject receiver;
        QPointer<ui::Task> running = ui::run_async(
            &receiver,
            [&](const Progress& progress) {
                started.set_value();
                for (;;) {
                    // The loop has no other way out than the exception step() throws on a cancel,
                    // so the quit must cancel the task before it waits for it.
                    progress.step(0, 0);  // until cancelled
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            },
            [&] { ++heard; }, {.on_failed = [&](const QString&) { ++heard; }, .on_cancelled = [&] { ++heard; }, .pool = &one});
        QPointer<ui::Task> queued = ui::run_async(
            &receiver, [&] { queued_began = true; }, [&] { ++heard; },
            {.on_cancelled = [&] { ++heard; }, .pool = &one});
        ASSERT_EQ(has_started.wait_for(std::chrono::milliseconds(DEADLINE_MS)), std::future_status::ready);

        std::atomic<bool> other_cancelled{false};
        bool other_waited = false;
        // The second function copies the flag that the first one sets, so it records true only
        // when the wait follows the cancel.
        const ui::StopAtQuit other([&] { other_cancelled = true; }, [&] { other_waited = other_cancelled.load(); });

        ui::stop_running_work();
        // Checked before any events are handled here: when the call returns, the tasks have
        // already been removed and not merely told to stop.
        EXPECT_TRUE(running.isNull());
        EXPECT_TRUE(queued.isNull());
        EXPECT_EQ(pending_count(), 0u);
        EXPECT_FALSE(queued_began.load());
        EXPECT_TRUE(other_waited) << "waited for after it was cancelled";
        // Gives a report left in the queue the chance to arrive, so that the zero below means none
        // was left.
        QCoreApplication::processEvents();
        EXPECT_EQ(heard, 0);
    }
    QObject receiver;
    bool done = false;
    // Uses the default pool and a new receiver, and shows that the stop does not turn later tasks
    // away.
    QPointer<ui::Task> later = ui::run_async(&receiver, [] { return 1; }, [&](int) { done = true; });
    ASSERT_TRUE(settled(later));
    EXPECT_TRUE(done);
}

}  // namespace workers_tests
