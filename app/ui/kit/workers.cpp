#include "app/ui/kit/workers.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QtGlobal>

#include <atomic>
#include <exception>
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
void deliver(const Callback& callback, const Arg& arg, const char* which) {
    if (!callback) return;
    try {
        callback(arg);
    } catch (const std::exception& e) {
        qWarning("A background task's %s callback failed: %s", which, e.what());
    } catch (...) {
        qWarning("A background task's %s callback failed with an unknown error.", which);
    }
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

Task* run_async(std::function<QVariant()> fn, std::function<void(const QVariant&)> on_done,
                std::function<void(const QString&)> on_failed) {
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    auto shared = std::make_shared<Task::Shared>();
    auto* task = new Task(std::move(fn), shared);
    pending().insert(task);

    auto clean_up = [task, shared] {
        pending().erase(task);
        Task::let_go(task, *shared);
    };
    // The task is the receivers' context, so they run on its (the GUI) thread, queued.
    QObject::connect(task, &Task::done, task, [on_done = std::move(on_done), clean_up](const QVariant& result) {
        deliver(on_done, result, "done");
        clean_up();
    });
    QObject::connect(task, &Task::failed, task,
                     [on_failed = std::move(on_failed), clean_up](const QString& message) {
                         deliver(on_failed, message, "failure");
                         clean_up();
                     });
    QThreadPool::globalInstance()->start(task);
    return task;
}

namespace detail {
std::size_t pending_count() { return pending().size(); }
}  // namespace detail

}  // namespace cw::ui
