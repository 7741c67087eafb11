#include "app/ui/kit/page.h"

#include "app/ui/kit/guard.h"
#include "app/ui/kit/pending_read.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/workers.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace cw::ui {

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
    // Every read that arrives hides the line again; setting the same sheet once more would
    // restyle the label each time (a palette and a font change, and their repaints).
    if (line->styleSheet() != style) line->setStyleSheet(style);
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
    load_task_ = start_worker_read(
        this, path, std::move(read),
        [this, generation, fill = std::move(fill)] {
            if (generation != generation_) return;
            waiting_ = false;
            if (loading_delay_) loading_delay_->stop();
            show_loading_state(QString(), PAGE_NOTE_STYLE);
            fill();
            hold_empty_texts(this, false);
        },
        [this, generation](const QString& message) {
            if (generation != generation_) return;
            waiting_ = false;
            if (loading_delay_) loading_delay_->stop();
            show_loading_state(message, ERROR_NOTE_STYLE);
        });
}

void refresh_guarded(Page* page) {
    if (!page) return;
    run_guarded(page, [page] { page->refresh(); }, QStringLiteral("This page could not be brought up to date."));
}

}  // namespace cw::ui
