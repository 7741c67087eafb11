#include "app/ui/kit/pending_read.h"

#include "app/ui/kit/workers.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QThreadPool>

#include <sqlite3.h>
#include <sys/stat.h>

#include <memory>

namespace cw::ui {

namespace {

// Which file a path names: a restore renames a new file into place, and a connection kept
// on the old one would go on reading what was replaced.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

struct HeldConnection {
    QString path;
    FileIdentity identity;
    std::unique_ptr<db::Connection> conn;
};
HeldConnection& held_connection() {
    thread_local HeldConnection held;
    return held;
}

// The worker thread's own connection to `path`, kept from one read to the next. Opening a
// connection costs its schema and page cache, and what an engine derives and keeps on a
// connection (the replayed stock) is only reused by a later read on the same one; it is
// opened anew when the thread is asked for another file or the file was replaced.
db::Connection& worker_connection(const QString& path) {
    HeldConnection& held = held_connection();
    const FileIdentity identity = identity_of(path);
    if (!held.conn || held.path != path || !(held.identity == identity)) {
        held.conn.reset();
        held.conn = std::make_unique<db::Connection>(path);
        held.path = path;
        held.identity = identity;
    }
    return *held.conn;
}

// The threads pages read on. Qt's pool hands a task to the thread that has waited longest, so
// reads would rotate over every thread it ever made, each with a cold connection of its own;
// two threads kept for good let a long read and another page's read run side by side while
// a page's next visit finds a connection that already knows its data.
QThreadPool* page_read_pool() {
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(2);
        pool->setExpiryTimeout(-1);
    }
    return pool;
}

// Ends whatever a read left open, so a kept connection never holds a lock between reads; a
// connection that cannot end it is closed, which ends it.
void settle_worker_connection() noexcept {
    HeldConnection& held = held_connection();
    if (!held.conn || !held.conn->in_transaction()) return;
    try {
        held.conn->rollback();
    } catch (...) {
        held.conn.reset();
    }
}

// While it lives, a statement of the connection stops (SQLITE_INTERRUPT) once `progress` is
// cancelled: one long query of a read polls no token, and a read dropped, or cut short by the
// quit, should not run it to its end.
class InterruptOnCancel {
public:
    InterruptOnCancel(db::Connection& conn, const Progress& progress) : handle_(conn.handle()) {
        sqlite3_progress_handler(handle_, OPS_PER_CHECK, &InterruptOnCancel::stop, const_cast<Progress*>(&progress));
    }
    ~InterruptOnCancel() { sqlite3_progress_handler(handle_, 0, nullptr, nullptr); }
    InterruptOnCancel(const InterruptOnCancel&) = delete;
    InterruptOnCancel& operator=(const InterruptOnCancel&) = delete;

private:
    static constexpr int OPS_PER_CHECK = 10'000;  // virtual machine steps: well under a millisecond
    static int stop(void* progress) { return static_cast<const Progress*>(progress)->cancelled() ? 1 : 0; }
    sqlite3* handle_;
};

}  // namespace

Task* start_worker_read(QObject* receiver, const QString& path, std::function<void(db::Connection&, const Progress&)> read,
                        std::function<void()> done, std::function<void(const QString&)> failed) {
    return run_async(
        receiver,
        [path, read = std::move(read)](const Progress& progress) {
            try {
                db::Connection& conn = worker_connection(path);
                const InterruptOnCancel interrupt(conn, progress);
                read(conn, progress);
            } catch (...) {
                settle_worker_connection();
                // An interrupted statement is the cancel, not a failure to tell.
                if (progress.cancelled()) throw Cancelled{};
                throw;
            }
            settle_worker_connection();
        },
        std::move(done), {.on_failed = std::move(failed), .pool = page_read_pool()});
}

PendingRead::PendingRead(QObject* owner) : owner_(owner) {
    // A closed dialog shows nothing more, even while it lives on until its caller lets go.
    if (auto* dialog = qobject_cast<QDialog*>(owner))
        on_finish_ = QObject::connect(dialog, &QDialog::finished, owner, [this] { drop(); });
}

PendingRead::~PendingRead() {
    QObject::disconnect(on_finish_);
    // Nobody will see what it reads.
    drop();
}

void PendingRead::drop() {
    ++state_->generation;
    state_->pending = false;
    state_->next = nullptr;
    if (task_) task_->cancel();
}

void PendingRead::then(std::function<void()> next) {
    if (!state_->pending) {
        if (next) next();
        return;
    }
    state_->next = std::move(next);
}

void PendingRead::begin(const QString& path, std::function<void(db::Connection&, const Progress&)> read,
                        std::function<void()> show, std::function<void(const QString&)> failed) {
    if (task_) task_->cancel();
    const std::uint64_t generation = ++state_->generation;
    state_->pending = true;
    task_ = start_worker_read(
        owner_, path, std::move(read),
        [state = state_, generation, show = std::move(show)] {
            if (generation != state->generation) return;
            state->pending = false;
            show();
            // What waited for the figure runs once, after it is shown.
            if (auto next = std::exchange(state->next, nullptr)) next();
        },
        [state = state_, generation, failed = std::move(failed)](const QString& message) {
            if (generation != state->generation) return;
            state->pending = false;
            state->next = nullptr;
            if (failed) failed(message);
        });
}

}  // namespace cw::ui
