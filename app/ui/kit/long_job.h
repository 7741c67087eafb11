// One long job (an export of ten years, a large import) run over a window: a progress bar and a
// Cancel in a small dialog, the window's event loop free meanwhile. An export leaves the window
// usable too; a job that writes the database or replaces the file holds it until it ends.
#pragma once

#include "app/core/memory.h"
#include "app/ui/kit/workers.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>

class QLabel;
class QProgressBar;
class QPushButton;
class QThreadPool;

namespace cw::ui {

// What the dialog says: its window title ("Export PDF") and the line above the bar
// ("Writing the Form 8949 PDF…"); and whether the operator may go on working in the window
// meanwhile. Only a job that reads and writes a file of its own may leave the window free: an
// edit made during a job that writes the database would wait on its lock, and one made during a
// restore would be lost with the file it replaces. Long jobs run one at a time, so one started
// while another runs waits for it.
struct LongJobText {
    QString title = {};
    QString text = {};
    bool window_free = false;
};

// The dialog of a long job. It shows itself only once the job has run for SHOW_AFTER_MS, so
// a quick job never flashes a window; a job that does not leave the window free holds the
// window's input from its start all the same, and window-modally once the dialog shows; Cancel, Escape and closing it all ask the job to stop,
// and the dialog stays until the job has really ended (an export still removing its
// temporary file). Made by run_long_job, which closes it before any outcome is handed on.
// Deleted while its job runs (the window closed during an export), it asks the job to stop.
class LongJobDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int SHOW_AFTER_MS = 300;

    LongJobDialog(QWidget* over, const LongJobText& text);
    ~LongJobDialog() override;

    void follow(Task* task);
    // A reading of the job's progress: `done` of `total`, a moving bar while total is 0.
    void show_progress(std::int64_t done, std::int64_t total);
    // The job ended, whichever way: the dialog goes.
    void finish();

    QProgressBar* bar() const { return bar_; }
    QPushButton* cancel_button() const { return cancel_; }
    QLabel* text_line() const { return text_; }
    bool cancel_asked() const { return cancel_asked_; }

protected:
    void reject() override;

private:
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPointer<Task> task_;
    QPointer<QObject> hold_;  // the window's input held while the dialog has not shown
    bool cancel_asked_ = false;
    bool finished_ = false;
    bool window_free_ = false;
};

// The pool long jobs run on: one thread, so two exports never race each other for the disk
// and a page's reads keep their own pool.
QThreadPool* long_job_pool();

// Runs `work` (as run_async does: given the token, it polls `progress.step`) under a
// LongJobDialog over `over`'s window. `over` is the receiver: once it is deleted nothing is
// called. The dialog is gone before `on_done`, `on_failed` or `on_cancelled` runs, so an
// outcome's message box stands alone. A cancel reaches `on_cancelled` (often nothing to say),
// never `on_failed`. Once `work` has returned or thrown, the heap it freed is handed back to the
// system on the job's thread (memory::give_back_freed), before the outcome is reported.
template <typename Work>
Task* run_long_job(QWidget* over, const LongJobText& text, Work work,
                   typename detail::DoneOf<detail::work_result_t<Work>>::type on_done,
                   std::function<void(const QString&)> on_failed, std::function<void()> on_cancelled = {}) {
    const QPointer<LongJobDialog> dialog = new LongJobDialog(over, text);
    auto end = [dialog] {
        if (dialog) dialog->finish();
    };
    Task* task = run_async(
        over,
        [work = std::move(work)](const Progress& progress) mutable {
            // However the job ends, what it freed goes back to the system from its own thread,
            // after its last local is gone: held by the allocator, it would stay resident for
            // the rest of the run and each long job would add to it.
            struct GiveBack {
                ~GiveBack() { memory::give_back_freed(); }
            } give_back;
            return detail::call_work(work, progress);
        },
        [end, on_done = std::move(on_done)](const auto&... result) {
            end();
            if (on_done) on_done(result...);
        },
        {.on_failed =
             [end, on_failed = std::move(on_failed)](const QString& message) {
                 end();
                 if (on_failed) on_failed(message);
             },
         .on_cancelled =
             [end, on_cancelled = std::move(on_cancelled)] {
                 end();
                 if (on_cancelled) on_cancelled();
             },
         .on_progress =
             [dialog](std::int64_t done, std::int64_t total) {
                 if (dialog) dialog->show_progress(done, total);
             },
         .pool = long_job_pool()});
    dialog->follow(task);
    return task;
}

}  // namespace cw::ui
