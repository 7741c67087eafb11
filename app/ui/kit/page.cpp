#include "app/ui/kit/page.h"

#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/workers.h"

#include <QLabel>

namespace cw::ui {

const QString Page::LOADING_TEXT = QString::fromUtf8("Loading\u2026");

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

void Page::start_load(const QString& path, std::function<void(db::Connection&)> read, std::function<void()> fill) {
    const std::uint64_t generation = ++generation_;
    waiting_ = true;
    show_loading_state(LOADING_TEXT, PAGE_NOTE_STYLE);
    hold_empty_texts(this, true);
    // The worker's connection lives for one read: a page's read is long beside opening a
    // file, and no connection outlives the window or holds a file a restore replaces.
    run_async(
        this,
        [path, read = std::move(read)] {
            db::Connection worker(path);
            read(worker);
            return QVariant();
        },
        [this, generation, fill = std::move(fill)](const QVariant&) {
            if (generation != generation_) return;
            waiting_ = false;
            show_loading_state(QString(), PAGE_NOTE_STYLE);
            fill();
            hold_empty_texts(this, false);
        },
        [this, generation](const QString& message) {
            if (generation != generation_) return;
            waiting_ = false;
            show_loading_state(message, ERROR_NOTE_STYLE);
        });
}

void refresh_guarded(Page* page) {
    if (!page) return;
    run_guarded(page, [page] { page->refresh(); }, QStringLiteral("This page could not be brought up to date."));
}

}  // namespace cw::ui
