// The keyboard rules every window of the application keeps: Tab and Shift+Tab move from one
// control to the next in every control alike, so an operator without a mouse reaches every
// field and button of a page or dialog.
#pragma once

class QApplication;

namespace cw::ui {

// Installs the rules for every widget of the application, present and future:
// - a table or list is one stop of the Tab order: Tab and Shift+Tab leave it, the arrow keys
//   move between its cells; entering it by Tab with nothing picked picks the current row; a cell being edited (F2 or typing starts an edit, Enter ends it,
//   Escape drops it) keeps what was typed when Tab leaves it;
// - a multi-line text field takes Tab as a move to the next control, never as a character;
// - a scroll area holding a page or a form is no stop of its own;
// - a dialog that has put its focus nowhere opens on its first field (the first control of its
//   Tab order that is shown and enabled), not on its default button, unless that first
//   control is a push button;
// - a click into a date field selects the part clicked (year, month or day), so that digits
//   typed next replace it as they do after Tab;
// - a spin box or date field keeps text that is not its value when it is left or Return is
//   pressed in it, Tab after a part of a date typed whole stays on the part it moved on to, and
//   a typed part that is no day, month or year stays as typed (typed_fields.h), so the save
//   refuses it;
// - the control with the focus wears a ring in the theme's FOCUS_RING colour, whatever its
//   own style draws.
void install_keyboard_rules(QApplication& app);

}  // namespace cw::ui
