#include "app/ui/kit/page.h"

#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QLabel>
#include <QTimer>

namespace cw::ui {

const QString Page::LOADING_TEXT = QString::fromUtf8("Loading\u2026");

Page::~Page() = default;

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

void Page::begin_load() {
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
                if (reads_.pending()) show_loading_state(LOADING_TEXT, PAGE_NOTE_STYLE);
            });
        }
        loading_delay_->start();
    }
    hold_empty_texts(this, true);
}

void Page::loaded(const std::function<void()>& fill) {
    if (loading_delay_) loading_delay_->stop();
    show_loading_state(QString(), PAGE_NOTE_STYLE);
    fill();
    hold_empty_texts(this, false);
}

void Page::load_failed(const QString& message) {
    if (loading_delay_) loading_delay_->stop();
    show_loading_state(message, ERROR_NOTE_STYLE);
}

void refresh_guarded(Page* page) {
    if (!page) return;
    run_guarded(page, [page] { page->refresh(); }, QStringLiteral("This page could not be brought up to date."));
}

}  // namespace cw::ui
