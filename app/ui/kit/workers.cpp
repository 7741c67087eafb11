#include "app/ui/kit/workers.h"

#include "app/ui/kit/guard.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QtGlobal>

#include <atomic>
#include <exception>
#include <stdexcept>
#include <unordered_set>

namespace cw::ui {

// The pool thread may still be unwinding from run() after its notification has been handled
// on the GUI thread, so a task is deleted only once both sides have let go of it.
struct Task::Shared {
    std::atomic<int> holders{2};  // the pool thread's run() and the GUI thread's clean-up
};

namespace {

// Touched only on the GUI thread: adding in run_async, removing in the clean-up.
std::unordered_set<Task*>& pending() {
    static std::unordered_set<Task*> tasks;
    return tasks;
}

template <typename Callback, typename Arg>
void deliver(QObject* receiver, const Callback& callback, const Arg& arg) {
    if (!callback) return;
    QWidget* anchor = receiver->isWidgetType() ? static_cast<QWidget*>(receiver) : nullptr;
    run_guarded(anchor, [&] { callback(arg); });
}

}  // namespace

void Task::let_go(Task* task, Shared& shared) {
    if (shared.holders.fetch_sub(1, std::memory_order_acq_rel) == 1) task->deleteLater();
}

Task::Task(std::function<QVariant()> fn, std::shared_ptr<Shared> shared)
    : fn_(std::move(fn)), shared_(std::move(shared)) {
    setAutoDelete(false);
}

Task::~Task() = default;

void Task::run() {
    // Keep the shared state alive past the point where the GUI thread may delete `this`.
    std::shared_ptr<Shared> shared = shared_;
    bool ok = false;
    QVariant result;
    QString error;
    try {
        result = fn_();
        ok = true;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("The background task failed with an unknown error.");
    }
    if (ok)
        emit done(result);
    else
        emit failed(error);
    let_go(this, *shared);
    // Nothing of `this` may be used from here on.
}

Task* run_async(QObject* receiver, std::function<QVariant()> fn, std::function<void(const QVariant&)> on_done,
                std::function<void(const QString&)> on_failed, QThreadPool* pool) {
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!receiver) throw std::invalid_argument("A background task needs an object to report to.");
    Q_ASSERT(receiver->thread() == QThread::currentThread());
    auto shared = std::make_shared<Task::Shared>();
    auto* task = new Task(std::move(fn), shared);
    pending().insert(task);

    // The receiver is the callbacks' context: they run queued on its (the GUI) thread, and a
    // report still queued when it is deleted is dropped with it. The clean-up's context is
    // the task, so it runs whatever became of the receiver, and after the callback, which
    // was queued first.
    QObject::connect(task, &Task::done, receiver, [receiver, on_done = std::move(on_done)](const QVariant& result) {
        deliver(receiver, on_done, result);
    });
    QObject::connect(task, &Task::failed, receiver,
                     [receiver, on_failed = std::move(on_failed)](const QString& message) {
                         deliver(receiver, on_failed, message);
                     });
    auto clean_up = [task, shared] {
        pending().erase(task);
        Task::let_go(task, *shared);
    };
    QObject::connect(task, &Task::done, task, clean_up);
    QObject::connect(task, &Task::failed, task, clean_up);
    (pool ? pool : QThreadPool::globalInstance())->start(task);
    return task;
}

namespace detail {
std::size_t pending_count() { return pending().size(); }
}  // namespace detail

}  // namespace cw::ui
