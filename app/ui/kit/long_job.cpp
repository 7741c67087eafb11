#include "app/ui/kit/long_job.h"

#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace cw::ui {

namespace {

// The bar's scale: fine enough for a million rows to move it, small enough for an int.
constexpr int BAR_STEPS = 1000;

bool is_input(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

// Drops the operator's input to one window, as a window-modal dialog would, for a job that
// writes while its dialog has not shown yet: an edit made then would wait on the job's lock,
// or land in a file the job replaces. The dialog, a window of its own, is never held.
class WindowHold : public QObject {
public:
    WindowHold(QWidget* held, QObject* parent) : QObject(parent), held_(held) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (!held_ || !is_input(event->type())) return false;
        const bool held = target->isWidgetType() ? static_cast<QWidget*>(target)->window() == held_
                                                 : target->isWindowType() && target == held_->windowHandle();
        // A close event left accepted would close the window all the same.
        if (held) event->ignore();
        return held;
    }

private:
    QPointer<QWidget> held_;
};

}  // namespace

LongJobDialog::LongJobDialog(QWidget* over, const LongJobText& text) : QDialog(over), window_free_(text.window_free) {
    setWindowTitle(text.title);
    setWindowModality(window_free_ ? Qt::NonModal : Qt::WindowModal);
    setObjectName(QStringLiteral("long_job_dialog"));
    QVBoxLayout* column = dialog_column(this);
    text_ = plain_label(text.text, this);
    text_->setWordWrap(true);
    column->addWidget(text_);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 0);
    bar_->setTextVisible(true);
    bar_->setMinimumWidth(320);
    column->addWidget(bar_);
    auto* foot = new QHBoxLayout;
    foot->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setAutoDefault(false);
    foot->addWidget(cancel_);
    column->addLayout(foot);
    connect(cancel_, &QPushButton::clicked, this, &LongJobDialog::reject);
    setFixedSize(sizeHint().expandedTo(QSize(380, 0)));
    // From the job's start, not only once the dialog shows.
    if (!window_free_ && over) hold_ = new WindowHold(over->window(), this);
    QTimer::singleShot(SHOW_AFTER_MS, this, [this] {
        if (finished_) return;
        // open() would make even a free dialog window-modal.
        if (window_free_)
            show();
        else
            open();
    });
}

LongJobDialog::~LongJobDialog() {
    // Nobody is left to hear how it ends, and a job still writing would hold up the quit.
    if (!finished_ && task_) task_->cancel();
}

void LongJobDialog::follow(Task* task) { task_ = task; }

void LongJobDialog::show_progress(std::int64_t done, std::int64_t total) {
    if (total <= 0) {
        bar_->setRange(0, 0);
        return;
    }
    const double share = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
    bar_->setRange(0, BAR_STEPS);
    bar_->setValue(static_cast<int>(share * BAR_STEPS));
}

void LongJobDialog::reject() {
    // The dialog closes when the job has ended, not before: a half-cancelled export is still
    // clearing its file.
    if (finished_) return QDialog::reject();
    if (cancel_asked_) return;
    cancel_asked_ = true;
    if (task_) task_->cancel();
    cancel_->setEnabled(false);
    set_plain_text(text_, QString::fromUtf8("Cancelling\u2026"));
}

void LongJobDialog::finish() {
    finished_ = true;
    delete hold_;
    hide();
    deleteLater();
}

QThreadPool* long_job_pool() {
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
    }
    return pool;
}

}  // namespace cw::ui
