// The one way the window opens a link it has stored: only a web address reaches the desktop.
#pragma once

#include <QString>

class QWidget;

namespace cw::ui {

// Opens `url` in the desktop's browser when it is a web address (links::is_web_link); any
// other text is refused with a sentence over `parent` and never handed to the desktop.
// Returns whether the link was handed over.
bool open_web_link(QWidget* parent, const QString& url);

}  // namespace cw::ui
