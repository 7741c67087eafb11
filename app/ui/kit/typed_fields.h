// Figures and days typed into spin boxes and date fields are saved only as typed. Qt keeps a
// spin box's last value while its text is something else ("-" after "-5" in a field that
// starts at 0, a blank), puts that value back when the field loses the focus or Return is
// pressed, and takes "30" typed as the day of February as "03": a save would then book what
// the operator never typed. The keyboard rules (keyboard.h) keep such text in the field, and
// every dialog that saves what a spin box or date field holds asks refuse_untyped first.
#pragma once

#include <QString>

class QAbstractSpinBox;
class QDateTimeEdit;
class QEvent;
class QKeyEvent;
class QWidget;

namespace cw::ui {

// The name of a field as the operator reads it: the text of the form label that stands for it
// (or for the row holding it), without '&' marks and a trailing ':'; else its accessible name;
// else "A figure" ("A date" for a date field).
QString field_name(const QAbstractSpinBox* field);

// True while the field's text is not the value it holds (a partial or out-of-range figure, a
// blank, a date that is not a real day), as Qt would replace it on leaving.
bool holds_untyped(const QAbstractSpinBox* field);

// The refusal for such a field: "Vials shows “-”, which is not a figure from 0 to 100000. Type
// the figure again: nothing was saved." (for a date, "… which is not a real day. Type the date
// again: nothing was saved.").
QString untyped_sentence(const QAbstractSpinBox* field);

// Before a dialog saves: when a shown spin box or date field of `dialog` holds text that is not
// its value, warns over the dialog with `title` and untyped_sentence of the first of them (in
// Tab order), puts the focus on it with its text selected and returns true; false otherwise.
bool refuse_untyped(QWidget* dialog, const QString& title = QStringLiteral("Check entry"));

namespace typed_fields {

// The keyboard rules' part (a field inside a table cell's editor is left to its table):
// - leaving a field that holds text that is not its value keeps the text (Qt's value stays);
// - Return in such a field of a dialog goes to the dialog's default button as it is, so that
//   the save sees the text;
// - a part of a date typed whole moves on to the next part by itself, so the Tab right after
//   it stays there; a typed part Qt would not take (30 as February's day, 13 as a month) stays
//   as typed instead of being changed.
// Each returns true when it took the event.
bool filter(QWidget* widget, QEvent* event);

}  // namespace typed_fields

}  // namespace cw::ui
