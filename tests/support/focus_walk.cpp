/*
 * Finds where a window's Tab order begins, follows it with simulated key presses and compares the
 * frames of neighbouring stops. The walk from tab_walk is the input of reading_order_breaks, which
 * needs the same window for its coordinates. focus_start_break checks the initial focus instead,
 * so it belongs before a walk, which moves the focus. Both that check and the walk need the window
 * to become active, since the focus is read from the application.
 */
#include "support/focus_walk.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QTest>

namespace cw::test {

namespace {

// Tab presses in a row that may leave the focus in place; the ninth ends the walk as a trap.
constexpr int TRAP_PRESSES = 8;

// A control's frame in the window's coordinates.
QRect frame_in(const QWidget* control, const QWidget* window) {
    return QRect(control->mapTo(window, QPoint(0, 0)), control->size());
}

// The label a form of the control's window gives it, if any.
QString form_label(const QWidget* control) {
    // Climbs from the control through its parents, because a form may label a container that holds
    // the control rather than the control itself.
    for (QFormLayout* form : control->window()->findChildren<QFormLayout*>())
        for (const QWidget* w = control; w && w != control->window(); w = w->parentWidget())
            if (auto* label = qobject_cast<QLabel*>(form->labelForField(const_cast<QWidget*>(w)))) return label->text();
    return {};
}

}  // namespace

QString control_name(const QWidget* control) {
    if (!control) return QStringLiteral("(none)");
    // Qt gives its internal child widgets names beginning with "qt_", which would tell a reader of
    // the report little.
    if (!control->objectName().isEmpty() && !control->objectName().startsWith(QLatin1String("qt_")))
        return control->objectName();
    if (!control->accessibleName().isEmpty()) return control->accessibleName();
    QString name = QString::fromLatin1(control->metaObject()->className());
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) return name + QStringLiteral(" \"%1\"").arg(button->text());
    if (const QString label = form_label(control); !label.isEmpty()) return name + QStringLiteral(" \"%1\"").arg(label);
    return name;
}

QWidget* first_control(QWidget* window) {
    // The focus chain is a ring, so coming back to the window means nothing fitted. isVisibleTo
    // also works before the window is shown, and a control with a focus proxy is passed over
    // because it hands the focus on.
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if (w->isVisibleTo(window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            return w;
    return nullptr;
}

QString focus_start_break(QWidget* window, const QString& starts_on) {
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) return QStringLiteral("the window never became active");
    const QString focused = control_name(QApplication::focusWidget());
    // With no control to take the focus and none focused, both names are "(none)" and the check
    // passes.
    const QString wanted = starts_on.isEmpty() ? control_name(first_control(window)) : starts_on;
    if (focused == wanted) return {};
    return QStringLiteral("%1 has the focus, not %2").arg(focused, wanted);
}

std::vector<QWidget*> tab_walk(QWidget* window, int limit) {
    window->show();
    window->activateWindow();
    // An empty walk means either that the window never became active or that it has no control to
    // start on; reading_order_breaks reports nothing for it, so callers need to check for it
    // themselves.
    if (!QTest::qWaitForWindowActive(window)) return {};
    QWidget* first = first_control(window);
    if (!first) return {};
    first->setFocus(Qt::TabFocusReason);
    // Starts from the widget that really received the focus, which is what the end of the circle
    // is compared with.
    std::vector<QWidget*> walk{QApplication::focusWidget()};
    int presses_in_place = 0;
    for (int i = 0; i < limit; ++i) {
        QWidget* at = QApplication::focusWidget();
        if (!at) break;
        QTest::keyClick(at, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        // A date field steps through its parts first; a control that never lets go is a trap.
        if (next == at) {
            if (++presses_in_place > TRAP_PRESSES) {
                walk.push_back(nullptr);
                break;
            }
            continue;
        }
        if (!next || next == walk.front()) break;
        presses_in_place = 0;
        walk.push_back(next);
    }
    return walk;
}

QStringList reading_order_breaks(QWidget* window, const std::vector<QWidget*>& walk) {
    QStringList breaks;
    for (std::size_t i = 1; i < walk.size(); ++i) {
        if (!walk[i]) {
            breaks << QStringLiteral("%1 keeps the focus").arg(control_name(walk[i - 1]));
            break;
        }
        const QRect from = frame_in(walk[i - 1], window);
        const QRect to = frame_in(walk[i], window);
        // QRect's bottom is its last row: a control at y 80 and 20 high ends at 99, wholly above
        // one that starts at 100, while one 21 high shares row 100 and is no break.
        const bool above = to.bottom() < from.top();
        const bool right = to.left() > from.right();
        if (above && !right)
            breaks << QStringLiteral("%1 \u2192 %2").arg(control_name(walk[i - 1]), control_name(walk[i]));
    }
    return breaks;
}

}  // namespace cw::test
