// The desktop rule for the mouse wheel over a form: a number, date or choice field changes on
// the wheel only while it has keyboard focus; otherwise the wheel scrolls what holds it. A form
// scrolled with the pointer over its fields must not move a date or an amount by itself.
#pragma once

class QApplication;

namespace cw::ui {

// Installs the rule for every spin box, date field and combo box of the application, present
// and future: the wheel no longer gives them focus, and a wheel event over one without focus
// goes to the widget holding it.
void install_wheel_guard(QApplication& app);

}  // namespace cw::ui
