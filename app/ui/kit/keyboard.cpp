#include "app/ui/kit/keyboard.h"

#include "app/ui/kit/app_filter.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QDateTimeEdit>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTreeView>

#include <algorithm>

namespace cw::ui {

namespace {

bool is_tab(const QKeyEvent* key) {
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    return key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
}

// Whether a view has a cell's editor open. The view's state is for its subclasses; a
// pointer to the member, taken where it is public, reads it from outside.
bool editing(const QAbstractItemView* view) {
    struct Opened : QAbstractItemView {
        using QAbstractItemView::EditingState;
        using QAbstractItemView::state;
    };
    constexpr auto state = &Opened::state;
    return (view->*state)() == Opened::EditingState;
}

// The view whose cell `widget` edits, and the editor itself (the view's child that holds the
// focused part); none when `widget` edits no cell.
std::pair<QAbstractItemView*, QWidget*> edited_cell(QWidget* widget) {
    for (QWidget* w = widget; w && w->parentWidget(); w = w->parentWidget()) {
        QWidget* holder = w->parentWidget();
        auto* view = holder ? qobject_cast<QAbstractItemView*>(holder->parentWidget()) : nullptr;
        if (!view || view->viewport() != holder) continue;
        // A cell widget set for good (a picker shown in every row) is a control of its own.
        if (editing(view) && view->indexWidget(view->currentIndex()) == w) return {view, w};
        return {nullptr, nullptr};
    }
    return {nullptr, nullptr};
}

// The control with the keyboard focus wears a ring in the theme's focus colour: the styles of
// buttons, filter fields and text boxes draw no focus of their own, or a faint dotted box.
class FocusRing : public QFocusFrame {
public:
    using QFocusFrame::QFocusFrame;

protected:
    // The style may stack a focus frame under its control and mask it to the margin around
    // the control; this ring is drawn on the control's edge, so it stays above it, unmasked.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool taken = QFocusFrame::eventFilter(watched, event);
        if (!mask().isEmpty()) clearMask();
        switch (event->type()) {
        case QEvent::StyleChange:
            // Qt's frame hides itself when its control is restyled, which a style sheet set on
            // anything holding it does (a step's card turning current as its button acts): the
            // control keeps the focus, so it keeps its ring.
            if (watched == widget() && widget()->isVisible() && widget()->hasFocus()) {
                show();
                raise();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::ZOrderChange:
        case QEvent::ParentChange:
            if (watched == widget() && isVisible()) raise();
            break;
        default:
            break;
        }
        return taken;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        // On the control's own edge rather than around it: a control that fills its holder
        // (a caption and field kept together) would have a ring outside it cut away. The
        // ring's colour shows on light controls, the lines inside it on dark and coloured ones
        // (a navy or a cyan button), so the focus reads on any.
        const QWidget* control = widget();
        const QRectF edge = control ? QRectF(QRect(control->pos() - pos(), control->size())) : QRectF(rect());
        const qreal inset = RING_WIDTH / 2.0;
        painter.setPen(QPen(QColor(FOCUS_RING), RING_WIDTH));
        painter.drawRoundedRect(edge.adjusted(inset, inset, -inset, -inset), RING_RADIUS, RING_RADIUS);
        // A light line and a dark one inside it: whatever the control's own colour, one of
        // them stands out from it at 4 to 1 or more.
        qreal inner = RING_WIDTH + HALO_WIDTH / 2.0;
        for (const QString& line : {SURFACE, INK}) {
            painter.setPen(QPen(QColor(line), HALO_WIDTH));
            const qreal radius = std::max(RING_RADIUS - inner, 0.0);
            painter.drawRoundedRect(edge.adjusted(inner, inner, -inner, -inner), radius, radius);
            inner += HALO_WIDTH;
        }
    }

private:
    static constexpr int RING_WIDTH = 2;
    static constexpr int HALO_WIDTH = 1;
    static constexpr qreal RING_RADIUS = 6;
};

// Whether the focused widget gets the ring: a control of a page or dialog. The sidebar marks
// its own cursor; a cell's editor sits inside its table's frame.
bool wears_ring(const QWidget* widget) {
    if (!widget || widget->isWindow() || !widget->parentWidget()) return false;
    if (qobject_cast<const QTreeView*>(widget)) return false;
    const QWidget* holder = widget->parentWidget();
    return !(holder->parentWidget() && qobject_cast<const QAbstractItemView*>(holder->parentWidget()) &&
             static_cast<const QAbstractItemView*>(holder->parentWidget())->viewport() == holder);
}

class KeyboardRules : public QObject {
public:
    explicit KeyboardRules(QApplication* app) : QObject(app) {
        connect(app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { ring(now); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        if (event->type() == QEvent::Polish) {
            polish(static_cast<QWidget*>(watched));
            return false;
        }
        if (typed_fields::filter(static_cast<QWidget*>(watched), event)) return true;
        if (event->type() == QEvent::KeyPress && is_tab(static_cast<QKeyEvent*>(event)))
            return leave_edited_cell(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::MouseButtonRelease) select_clicked_part(static_cast<QWidget*>(watched));
        if (event->type() == QEvent::FocusIn) pick_current_row(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event));
        if (event->type() == QEvent::Show) focus_first_field(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void ring(QWidget* focused) {
        if (!wears_ring(focused)) {
            if (ring_) ring_->setWidget(nullptr);
            return;
        }
        // The ring lives in the focused control's parent, and goes with it.
        if (!ring_) ring_ = new FocusRing(focused->parentWidget());
        ring_->setWidget(focused);
        ring_->clearMask();
        ring_->raise();
    }

    QPointer<FocusRing> ring_;

    static void polish(QWidget* widget) {
        if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            view->setTabKeyNavigation(false);
        } else if (qobject_cast<QScrollArea*>(widget)) {
            // A page's or dialog's scroller is no control: Tab goes to the first one inside it,
            // which the area scrolls into view.
            widget->setFocusPolicy(Qt::NoFocus);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            plain->setTabChangesFocus(true);
        } else if (auto* rich = qobject_cast<QTextEdit*>(widget); rich && !qobject_cast<QTextBrowser*>(widget)) {
            // A browser keeps Tab for moving between its links (it leaves after the last).
            rich->setTabChangesFocus(true);
        }
    }

    // A click puts the cursor into a part of a date (year, month, day) without selecting it,
    // and a whole part takes no more digits, so what was typed next was dropped: the part
    // clicked is selected, as Tab selects it, and typed digits replace it.
    static void select_clicked_part(QWidget* widget) {
        auto* line = qobject_cast<QLineEdit*>(widget);
        auto* field = line ? qobject_cast<QDateTimeEdit*>(line->parentWidget()) : nullptr;
        if (!field || line->hasSelectedText() || !field->hasFocus()) return;
        // An empty optional field shows its placeholder, which has no parts.
        if (!field->specialValueText().isEmpty() && field->dateTime() == field->minimumDateTime()) return;
        field->setSelectedSection(field->currentSection());
    }

    // Tab into a table with rows and nothing picked picks the current row (the first when
    // there is none), so that the row the keyboard is on is the one the page's buttons act on.
    static void pick_current_row(QWidget* widget, const QFocusEvent* focus) {
        auto* view = qobject_cast<QAbstractItemView*>(widget);
        if (!view || (focus->reason() != Qt::TabFocusReason && focus->reason() != Qt::BacktabFocusReason)) return;
        QItemSelectionModel* selection = view->selectionModel();
        if (!selection || !view->model() || view->model()->rowCount() == 0 || selection->hasSelection() ||
            view->selectionMode() == QAbstractItemView::NoSelection)
            return;
        const QModelIndex current = view->currentIndex().isValid() ? view->currentIndex() : view->model()->index(0, 0);
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
        if (view->selectionBehavior() == QAbstractItemView::SelectRows) flags |= QItemSelectionModel::Rows;
        selection->setCurrentIndex(current, flags);
    }

    // A dialog whose focus chain starts with a push button gets its default button focused as
    // it shows, even when that first button is hidden (a bar shown only in some states): Enter
    // or Space would then act at once. A dialog that has placed its focus nowhere yet opens on
    // its first field, where Tab from the top would go; one that starts with a button keeps
    // Qt's rule (a message box opens on its default button).
    static void focus_first_field(QWidget* widget) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (!dialog || dialog->focusWidget()) return;
        for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain()) {
            if (!w->isVisibleTo(dialog) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
                continue;
            if (!qobject_cast<QPushButton*>(w)) w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }

    // Tab in a cell's editor would otherwise open the next cell's editor, round and round: the
    // edit is kept, the editor closed and the focus moves on from the table.
    static bool leave_edited_cell(QWidget* widget, QKeyEvent* key) {
        auto [view, editor] = edited_cell(widget);
        if (!view || view->tabKeyNavigation()) return false;
        QAbstractItemDelegate* delegate = view->itemDelegateForIndex(view->currentIndex());
        if (!delegate) return false;
        const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        emit delegate->commitData(editor);
        emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
        view->setFocus(Qt::OtherFocusReason);
        QKeyEvent move(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &move);
        return true;
    }
};

}  // namespace

void install_keyboard_rules(QApplication& app) {
    install_app_filter(app, QStringLiteral("cw_keyboard_rules"), [&app](QObject*) { return new KeyboardRules(&app); });
}

}  // namespace cw::ui
