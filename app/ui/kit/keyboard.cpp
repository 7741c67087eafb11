#include "app/ui/kit/keyboard.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTextEdit>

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

class KeyboardRules : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        if (event->type() == QEvent::Polish) {
            polish(static_cast<QWidget*>(watched));
            return false;
        }
        if (event->type() == QEvent::KeyPress && is_tab(static_cast<QKeyEvent*>(event)))
            return leave_edited_cell(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::MouseButtonRelease) select_clicked_part(static_cast<QWidget*>(watched));
        return false;
    }

private:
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
    const QString name = QStringLiteral("cw_keyboard_rules");
    if (app.findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* rules = new KeyboardRules(&app);
    rules->setObjectName(name);
    app.installEventFilter(rules);
}

}  // namespace cw::ui
