#include "app/ui/kit/page.h"

#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/workers.h"

#include <QFile>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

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

}  // namespace

const QString Page::LOADING_TEXT = QString::fromUtf8("Loading\u2026");

Page::~Page() {
    // Nobody will see what it reads.
    if (load_task_) load_task_->cancel();
}

void Page::refresh() {}

QLabel* Page::loading_line() {
    if (!loading_line_) {
        loading_line_ = plain_label(QString(), this);
        loading_line_->setObjectName(QStringLiteral("loading_line"));
        loading_line_->setWordWrap(true);
        loading_line_->hide();
    }
    return loading_line_;
}

void Page::show_loading_state(const QString& text, const QString& style) {
    QLabel* line = loading_line();
    set_plain_text(line, text);
    line->setStyleSheet(style);
    line->setVisible(!text.isEmpty());
}

void Page::start_load(const QString& path, std::function<void(db::Connection&, const Progress&)> read,
                      std::function<void()> fill) {
    if (load_task_) load_task_->cancel();
    const std::uint64_t generation = ++generation_;
    waiting_ = true;
    // A line already up (an error, or a read still on its way) says "Loading…" at once; a
    // hidden one waits to see whether the read is quick.
    if (!loading_line()->isHidden()) {
        show_loading_state(LOADING_TEXT, PAGE_NOTE_STYLE);
    } else {
        if (!loading_delay_) {
            loading_delay_ = new QTimer(this);
            loading_delay_->setSingleShot(true);
            loading_delay_->setInterval(LOADING_DELAY_MS);
            connect(loading_delay_, &QTimer::timeout, this, [this] {
                if (waiting_) show_loading_state(LOADING_TEXT, PAGE_NOTE_STYLE);
            });
        }
        loading_delay_->start();
    }
    hold_empty_texts(this, true);
    load_task_ = run_async(
        this,
        [path, read = std::move(read)](const Progress& progress) {
            try {
                read(worker_connection(path), progress);
            } catch (...) {
                settle_worker_connection();
                throw;
            }
            settle_worker_connection();
        },
        [this, generation, fill = std::move(fill)] {
            if (generation != generation_) return;
            waiting_ = false;
            if (loading_delay_) loading_delay_->stop();
            show_loading_state(QString(), PAGE_NOTE_STYLE);
            fill();
            hold_empty_texts(this, false);
        },
        {.on_failed =
             [this, generation](const QString& message) {
                 if (generation != generation_) return;
                 waiting_ = false;
                 if (loading_delay_) loading_delay_->stop();
                 show_loading_state(message, ERROR_NOTE_STYLE);
             },
         .pool = page_read_pool()});
}

void refresh_guarded(Page* page) {
    if (!page) return;
    run_guarded(page, [page] { page->refresh(); }, QStringLiteral("This page could not be brought up to date."));
}

}  // namespace cw::ui
