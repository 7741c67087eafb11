// The worker pool: the one way to move a blocking call (network, Bluetooth, a long read or
// export) off the GUI thread and bring its outcome back to it.
#pragma once

#include "app/core/progress.h"

#include <QObject>
#include <QRunnable>
#include <QString>

class QThreadPool;

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace cw::ui {

class Task;

namespace detail {

// What a task's work hands back, whether it takes the token or not.
template <typename Work>
auto call_work(Work& work, const Progress& progress) {
    if constexpr (std::is_invocable_v<Work&, const Progress&>)
        return work(progress);
    else
        return work();
}
template <typename Work>
using work_result_t = decltype(call_work(std::declval<Work&>(), std::declval<const Progress&>()));

template <typename R>
struct DoneOf {
    using type = std::function<void(const R&)>;
};
template <>
struct DoneOf<void> {
    using type = std::function<void()>;
};

}  // namespace detail

// How far work has got, as reported to the GUI thread: `done` of `total` (0 while unknown).
using ProgressReport = std::function<void(std::int64_t done, std::int64_t total)>;

// Everything of a task's outcome but its result. Each is optional.
struct TaskHooks {
    // The text of the error the work threw; without it a failure reaches nobody.
    std::function<void(const QString&)> on_failed = {};
    // The work stopped because the task was cancelled (it threw cw::Cancelled, or it never
    // began); never reported as a failure.
    std::function<void()> on_cancelled = {};
    // The work's progress, at most about twenty times a second and never more than one report
    // queued at a time; a report may be skipped, so it is a reading, not a count.
    ProgressReport on_progress = {};
    // Qt's global pool unless given.
    QThreadPool* pool = nullptr;
};

// One blocking call on a thread pool. Its notifications belong to this object, which lives
// on the GUI thread, so their receivers run there whichever thread emits. Exactly one of
// done, failed or cancelled is emitted. Made only by run_async.
class Task : public QObject, public QRunnable {
    Q_OBJECT
public:
    ~Task() override;
    void run() override;

    // Asks the work to stop: the token's next step throws cw::Cancelled, and work that has not
    // begun never begins. Work that ends without polling still reports its result. Call on the
    // GUI thread while the task is alive (keep a QPointer).
    void cancel() noexcept;

signals:
    void done();
    void failed(const QString& message);
    void cancelled();
    void progressed();

private:
    struct Shared;
    Task(std::function<void(const Progress&)> work, std::shared_ptr<Shared> shared);
    friend Task* start_task(QObject*, std::function<void(const Progress&)>, std::function<void()>, TaskHooks);
    friend void stop_running_work();
    // Deletes the task once both its run() and its clean-up on the GUI thread are over.
    static void let_go(Task* task, Shared& shared);

    std::function<void(const Progress&)> work_;
    std::shared_ptr<Shared> shared_;
};

// The untyped core of run_async: `work` keeps its own result and `on_done` hands it over.
Task* start_task(QObject* receiver, std::function<void(const Progress&)> work, std::function<void()> on_done,
                 TaskHooks hooks);

// Starts `work` on a pool thread and returns at once. `work` is called with the task's
// cancel token (`const cw::Progress&`: poll it with step() between rows, which also reports
// how far it is) or, when it takes no argument, without it. `on_done` gets its result (or
// nothing, for work that returns void) on the GUI thread; `hooks` the failure, the cancel
// and the progress.
//
// `receiver` (a GUI-thread object, not nullptr) bounds the callbacks' lifetime: the page or
// dialog that asked. Once it is deleted no callback is ever called, even when the task had
// already finished and its report was on its way; the task still runs to its end (cancel it
// to shorten that) and leaves the pending set. A callback that throws is reported like any
// guarded handler (guard.h): over the receiver's window when the receiver is a widget, else
// in a box of its own.
//
// `work` must touch no widget and no connection of the GUI thread: a task that needs the
// database opens its own and closes it before returning. Call on the GUI thread. The task
// stays alive until it has reported (the returned pointer is valid until then; dropping it
// does not stop the task) and is deleted afterwards.
template <typename Work>
Task* run_async(QObject* receiver, Work work, typename detail::DoneOf<detail::work_result_t<Work>>::type on_done,
                TaskHooks hooks = {}) {
    using R = detail::work_result_t<Work>;
    if constexpr (std::is_void_v<R>) {
        return start_task(
            receiver, [work = std::move(work)](const Progress& progress) mutable { detail::call_work(work, progress); },
            [on_done = std::move(on_done)] {
                if (on_done) on_done();
            },
            std::move(hooks));
    } else {
        // Written on the pool thread before the done notification is queued, read after it
        // arrives: the queue orders the two.
        auto result = std::make_shared<std::optional<R>>();
        return start_task(
            receiver,
            [work = std::move(work), result](const Progress& progress) mutable {
                result->emplace(detail::call_work(work, progress));
            },
            [on_done = std::move(on_done), result] {
                if (on_done) on_done(**result);
            },
            std::move(hooks));
    }
}

// Work of another kind than a task that must end when the application quits (a thread of its
// own, as the start-up check's): while this object lives, stop_running_work calls `cancel` and
// then `wait` for it, as it cancels and waits for every task. Made and destroyed on the GUI
// thread, as a member of what owns that work.
class StopAtQuit {
public:
    StopAtQuit(std::function<void()> cancel, std::function<void()> wait);
    ~StopAtQuit();
    StopAtQuit(const StopAtQuit&) = delete;
    StopAtQuit& operator=(const StopAtQuit&) = delete;

private:
    friend void stop_running_work();
    std::function<void()> cancel_;
    std::function<void()> wait_;
};

// The one place where the application's background work ends when it quits: every task of
// run_async that has not reported (page and dialog reads, long jobs) and every StopAtQuit
// alive is cancelled, a task not yet begun is taken off its pool and never begins, and the
// call returns once each has ended. No callback of theirs runs from then on: their receivers
// are on their way out. Runs on QCoreApplication::aboutToQuit (connected by the first task or
// StopAtQuit), so closing the window ends what runs behind it instead of leaving each caller
// to; a later task runs as usual. Call on the GUI thread.
void stop_running_work();

// Lets go of `held` on a worker thread and hands the heap it freed back to the system
// (memory::give_back_freed): the rows of a large file freed on the window's thread would hold
// it for a moment of their own, and the pages the allocator keeps would stay resident after
// the dialog that showed them closed. Call on the GUI thread.
void release_off_window(std::shared_ptr<const void> held);

namespace detail {
// Tasks started and not yet reported.
std::size_t pending_count();
}  // namespace detail

}  // namespace cw::ui
