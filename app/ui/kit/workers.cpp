#include "app/ui/kit/workers.h"

#include "app/core/memory.h"
#include "app/ui/kit/guard.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

namespace cw::ui {

namespace {

// A long export steps through a million rows: the window wants a reading now and then, not
// a queued event per row.
constexpr std::chrono::milliseconds PROGRESS_INTERVAL{50};

}  // namespace

// The pool thread may still be unwinding from run() after its notification has been handled
// on the GUI thread, so a task is deleted only once both sides have let go of it. The token
// and the last progress reading live here too, so a report still queued never reads a
// deleted task.
struct Task::Shared {
    Shared() : progress([this](std::int64_t done, std::int64_t total) { report(done, total); }) {}

    // On the pool thread, from the work's step(): keeps the reading and queues one
    // notification unless one is still on its way or the last went out a moment ago.
    void report(std::int64_t done, std::int64_t total) {
        last_done.store(done, std::memory_order_relaxed);
        last_total.store(total, std::memory_order_relaxed);
        const auto now = std::chrono::steady_clock::now();
        if (sent_once && now - last_sent < PROGRESS_INTERVAL) return;
        if (queued.exchange(true, std::memory_order_acq_rel)) return;
        sent_once = true;
        last_sent = now;
        emit task->progressed();
    }

    std::atomic<int> holders{2};  // the pool thread's run() and the GUI thread's clean-up
    std::atomic<bool> ended{false};  // run() has emitted its outcome and let go; waited on at quit
    QThreadPool* pool = nullptr;     // the pool it was started on
    Progress progress;
    Task* task = nullptr;  // set before the task starts; used only while its run() is on
    std::atomic<std::int64_t> last_done{0};
    std::atomic<std::int64_t> last_total{0};
    std::atomic<bool> queued{false};
    // Touched only by the pool thread.
    bool sent_once = false;
    std::chrono::steady_clock::time_point last_sent{};
};

namespace {

// Touched only on the GUI thread: adding in start_task, removing in the clean-up.
std::unordered_set<Task*>& pending() {
    static std::unordered_set<Task*> tasks;
    return tasks;
}

// The StopAtQuit objects alive, in the order made; GUI thread only.
std::vector<StopAtQuit*>& stoppers() {
    static std::vector<StopAtQuit*> all;
    return all;
}

// True while stop_running_work lets the ended tasks' reports through with nobody to hear them.
bool stopping = false;

// The quit ends the background work, once connected for the application's life.
void stop_at_quit() {
    static bool connected = false;
    QCoreApplication* app = QCoreApplication::instance();
    if (connected || !app) return;
    connected = true;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { stop_running_work(); });
}

template <typename Callback, typename... Args>
void deliver(QObject* receiver, const Callback& callback, const Args&... args) {
    if (!callback || stopping) return;
    QWidget* anchor = receiver->isWidgetType() ? static_cast<QWidget*>(receiver) : nullptr;
    run_guarded(anchor, [&] { callback(args...); });
}

}  // namespace

void Task::let_go(Task* task, Shared& shared) {
    if (shared.holders.fetch_sub(1, std::memory_order_acq_rel) == 1) task->deleteLater();
}

Task::Task(std::function<void(const Progress&)> work, std::shared_ptr<Shared> shared)
    : work_(std::move(work)), shared_(std::move(shared)) {
    setAutoDelete(false);
}

Task::~Task() = default;

void Task::cancel() noexcept { shared_->progress.cancel(); }

void Task::run() {
    // Keep the shared state alive past the point where the GUI thread may delete `this`.
    std::shared_ptr<Shared> shared = shared_;
    enum class Outcome { Done, Failed, Cancelled } outcome = Outcome::Done;
    QString error;
    try {
        shared->progress.check();
        work_(shared->progress);
    } catch (const Cancelled&) {
        outcome = Outcome::Cancelled;
    } catch (const std::exception& e) {
        outcome = Outcome::Failed;
        error = QString::fromUtf8(e.what());
    } catch (...) {
        outcome = Outcome::Failed;
        error = QStringLiteral("The background task failed with an unknown error.");
    }
    switch (outcome) {
    case Outcome::Done: emit done(); break;
    case Outcome::Failed: emit failed(error); break;
    case Outcome::Cancelled: emit cancelled(); break;
    }
    let_go(this, *shared);
    // Nothing of `this` may be used from here on. The end is told after the let-go, so the quit,
    // woken by it, finds the task's deletion already asked for when this thread asked last.
    shared->ended.store(true, std::memory_order_release);
    shared->ended.notify_all();
}

Task* start_task(QObject* receiver, std::function<void(const Progress&)> work, std::function<void()> on_done,
                 TaskHooks hooks) {
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!receiver) throw std::invalid_argument("A background task needs an object to report to.");
    Q_ASSERT(receiver->thread() == QThread::currentThread());
    auto shared = std::make_shared<Task::Shared>();
    auto* task = new Task(std::move(work), shared);
    shared->task = task;
    pending().insert(task);
    stop_at_quit();

    // The receiver is the callbacks' context: they run queued on its (the GUI) thread, and a
    // report still queued when it is deleted is dropped with it. The clean-up's context is
    // the task, so it runs whatever became of the receiver, and after the callback, which
    // was queued first. Progress is emitted on the pool thread before the outcome, so every
    // reading arrives before it.
    QObject::connect(task, &Task::done, receiver, [receiver, on_done = std::move(on_done)] { deliver(receiver, on_done); });
    QObject::connect(task, &Task::failed, receiver,
                     [receiver, on_failed = std::move(hooks.on_failed)](const QString& message) {
                         deliver(receiver, on_failed, message);
                     });
    QObject::connect(task, &Task::cancelled, receiver,
                     [receiver, on_cancelled = std::move(hooks.on_cancelled)] { deliver(receiver, on_cancelled); });
    QObject::connect(task, &Task::progressed, receiver,
                     [receiver, shared, on_progress = std::move(hooks.on_progress)] {
                         const std::int64_t done = shared->last_done.load(std::memory_order_relaxed);
                         const std::int64_t total = shared->last_total.load(std::memory_order_relaxed);
                         shared->queued.store(false, std::memory_order_release);
                         deliver(receiver, on_progress, done, total);
                     });
    auto clean_up = [task, shared] {
        pending().erase(task);
        Task::let_go(task, *shared);
    };
    QObject::connect(task, &Task::done, task, clean_up);
    QObject::connect(task, &Task::failed, task, clean_up);
    QObject::connect(task, &Task::cancelled, task, clean_up);
    shared->pool = hooks.pool ? hooks.pool : QThreadPool::globalInstance();
    shared->pool->start(task);
    return task;
}

StopAtQuit::StopAtQuit(std::function<void()> cancel, std::function<void()> wait)
    : cancel_(std::move(cancel)), wait_(std::move(wait)) {
    stoppers().push_back(this);
    stop_at_quit();
}

StopAtQuit::~StopAtQuit() { std::erase(stoppers(), this); }

void stop_running_work() {
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    const std::vector<StopAtQuit*> others = stoppers();
    for (StopAtQuit* other : others)
        if (other->cancel_) other->cancel_();
    const std::vector<Task*> tasks(pending().begin(), pending().end());
    std::vector<std::shared_ptr<Task::Shared>> running;
    for (Task* task : tasks) {
        task->cancel();
        const std::shared_ptr<Task::Shared> shared = task->shared_;
        if (shared->pool && shared->pool->tryTake(task)) {
            // Never begun, and now it never will: nothing of it is queued anywhere.
            pending().erase(task);
            delete task;
        } else {
            running.push_back(shared);
        }
    }
    for (const auto& shared : running) shared->ended.wait(false, std::memory_order_acquire);
    for (StopAtQuit* other : others)
        if (other->wait_) other->wait_();
    // The ended tasks' reports are queued to this thread: let them through to nobody, so each
    // task's clean-up runs and deletes it.
    stopping = true;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    stopping = false;
}

void release_off_window(std::shared_ptr<const void> held) {
    if (!held) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Started once the window's thread is through with what it is doing, the destruction of
    // the dialog that showed the rows (its view, its header of as many sections) among it, so
    // what that freed is given back too.
    QTimer::singleShot(0, app, [app, held = std::move(held)]() mutable {
        run_async(
            app,
            [held = std::move(held)]() mutable { memory::let_go_and_give_back([&] { held.reset(); }); },
            {});
    });
}

namespace detail {
std::size_t pending_count() { return pending().size(); }
}  // namespace detail

}  // namespace cw::ui
