// The reads the window makes off its own thread over the database, and a dialog's pending
// read: the figure a dialog shows for its current choice, read on a worker and asked for again
// whenever the choice changes, of which only the newest is ever shown.
#pragma once

#include "app/core/db.h"
#include "app/core/progress.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace cw::ui {

class Task;

// Runs `read` on the pool pages read on, over that thread's own connection to the file at
// `path` (kept for the thread's next read until the file is replaced; whatever a read leaves
// open is rolled back), then calls `done` or, when `read` threw, `failed` with its sentence,
// on the GUI thread and only while `receiver` lives (run_async). Page::load_async and
// PendingRead both read through it.
Task* start_worker_read(QObject* receiver, const QString& path, std::function<void(db::Connection&, const Progress&)> read,
                        std::function<void()> done, std::function<void(const QString&)> failed);

// What a dialog holds for the one read its current choice needs (the stock of the product
// picked, the person's history): `start` runs the read on a worker and hands its result to
// `show` on the GUI thread. Only the newest read counts: an older one is cancelled and its
// result dropped, whichever arrives first; a dialog that has finished (accepted or rejected)
// or been destroyed gets nothing. `then` is how an action that needs the figure (a Save
// pressed while the read is on its way) waits for it instead of reading again on the GUI
// thread. Lives as a member of its owner, on the GUI thread.
class PendingRead {
public:
    // `owner` bounds every callback's lifetime; when it is a QDialog, its finish drops the read.
    // Destroyed before its owner, it drops its read too: nothing reaches `show` afterwards.
    explicit PendingRead(QObject* owner);
    ~PendingRead();
    PendingRead(const PendingRead&) = delete;
    PendingRead& operator=(const PendingRead&) = delete;

    // Starts `read(db::Connection&)` on a worker's connection to the file `conn` was opened on
    // and drops the read before it. `show` gets the result; `failed`, when given, the sentence
    // of a read that threw. `read` must capture nothing of the dialog and no GUI-thread
    // connection: copy what it needs (an id) into it.
    template <typename Read, typename Show>
    void start(const db::Connection& conn, Read read, Show show, std::function<void(const QString&)> failed = {}) {
        using R = std::invoke_result_t<Read&, db::Connection&>;
        auto result = std::make_shared<std::optional<R>>();
        begin(
            conn.path(),
            [read = std::move(read), result](db::Connection& worker, const Progress&) mutable {
                result->emplace(read(worker));
            },
            [show = std::move(show), result] { show(**result); }, std::move(failed));
    }

    // The read in flight, if any, shows nothing and is cancelled; a waiting `then` is dropped.
    void drop();
    // True while the newest read is on its way.
    bool pending() const { return state_->pending; }
    // Runs `next` once the newest read has been shown (at once when none is on its way). One
    // waits at a time: a later call replaces it. A read that fails or is dropped drops it.
    void then(std::function<void()> next);

private:
    void begin(const QString& path, std::function<void(db::Connection&, const Progress&)> read,
               std::function<void()> show, std::function<void(const QString&)> failed);

    // What a read's report looks at, shared with it so that a report arriving after this
    // object has gone finds its read dropped rather than a dangling object.
    struct State {
        // Counts the reads asked for; a result is shown only while its count is still the newest.
        std::uint64_t generation = 0;
        bool pending = false;
        std::function<void()> next;
    };

    QObject* owner_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    QPointer<Task> task_;
    QMetaObject::Connection on_finish_;  // the dialog's finish, which drops the read
};

}  // namespace cw::ui
