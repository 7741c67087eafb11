// Walks a window's Tab order with real key presses and checks it against the reading order.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace cw::test {

// The first control of `window`'s Tab order: the first of its focus chain that takes Tab and
// is shown and enabled; none when it has no such control.
QWidget* first_control(QWidget* window);

// Shows `window`, makes it active, gives the focus to its first control and presses Tab until
// the focus comes back to where it started (or `limit` presses): the controls in the order
// Tab visits them, the first included once. A control that keeps the focus over many presses
// ends the walk with a null entry. Leaves the window shown.
std::vector<QWidget*> tab_walk(QWidget* window, int limit = 200);

// The steps of `walk` that go back against the reading order (top to bottom, then left to
// right): a step to a control that lies wholly above the one before it and not wholly to its
// right (a second column may start higher up), inside `window`. Each is "<from> → <to>" with
// the controls named by their object name, else their accessible name, else their class and
// the text of the nearest label or button; empty when the order reads as the window does.
// The step from the last control back to the first is not a step of the order; a null entry
// is reported as "<control> keeps the focus".
QStringList reading_order_breaks(QWidget* window, const std::vector<QWidget*>& walk);

// Shows `window` and makes it active, with no key pressed: empty when the focus is then on its
// first control (or on the control named `starts_on`, when given), else "<control with the
// focus> has the focus, not <the control it should be on>".
QString focus_start_break(QWidget* window, const QString& starts_on = {});

// How the report names a control.
QString control_name(const QWidget* control);

}  // namespace cw::test
