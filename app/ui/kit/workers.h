// The worker pool: the one way to move a blocking call (network, Bluetooth) off the GUI
// thread and bring its outcome back to it.
#pragma once

#include <QObject>
#include <QRunnable>
#include <QString>
#include <QVariant>

class QThreadPool;

#include <cstddef>
#include <functional>
#include <memory>

namespace cw::ui {

// One blocking call on Qt's global thread pool. Its notifications belong to this object,
// which lives on the GUI thread, so their receivers run there whichever thread emits.
// Exactly one of done or failed is emitted.
// Made only by run_async.
class Task : public QObject, public QRunnable {
    Q_OBJECT
public:
    ~Task() override;
    void run() override;

signals:
    void done(const QVariant& result);
    void failed(const QString& message);

private:
    struct Shared;
    Task(std::function<QVariant()> fn, std::shared_ptr<Shared> shared);
    friend Task* run_async(QObject*, std::function<QVariant()>, std::function<void(const QVariant&)>,
                           std::function<void(const QString&)>, QThreadPool*);
    // Deletes the task once both its run() and its clean-up on the GUI thread are over.
    static void let_go(Task* task, Shared& shared);

    std::function<QVariant()> fn_;
    std::shared_ptr<Shared> shared_;
};

// Starts `fn` on a pool thread and returns at once. `on_done` gets its result and, when
// given, `on_failed` the text of the error it threw, both on the GUI thread; without
// `on_failed` a failure reaches nobody.
//
// `receiver` (a GUI-thread object, not nullptr) bounds the callbacks' lifetime: the page or
// dialog that asked. Once it is deleted neither callback is ever called, even when the task
// had already finished and its report was on its way; the task still runs to its end and
// leaves the pending set. A callback that throws is reported like any guarded handler
// (guard.h): over the receiver's window when the receiver is a widget, else only logged.
//
// `fn` must touch no widget and no connection of the GUI thread: a task that needs the
// database opens its own and closes it before returning. Call on the GUI thread. The task
// stays alive until it has reported (the returned pointer is valid until then; dropping it
// does not stop the task) and is deleted afterwards. `pool` is Qt's global pool unless given.
Task* run_async(QObject* receiver, std::function<QVariant()> fn, std::function<void(const QVariant&)> on_done,
                std::function<void(const QString&)> on_failed = {}, QThreadPool* pool = nullptr);

namespace detail {
// Tasks started and not yet reported.
std::size_t pending_count();
}  // namespace detail

}  // namespace cw::ui
