// The application-wide event filters (wheel, keyboard and view rules) are installed once per
// application however often a window or a test asks for them.
#pragma once

#include <QString>

#include <functional>

class QApplication;
class QObject;

namespace cw::ui {

// Installs the filter `make` builds (parented to `app`) under `name`, unless one of that name
// is already installed.
void install_app_filter(QApplication& app, const QString& name, const std::function<QObject*(QObject* parent)>& make);

}  // namespace cw::ui
