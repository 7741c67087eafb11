// The window icon, drawn here rather than shipped as a file: a rounded navy badge with a
// brass ring open to the right (a "C") around a brass dot.
#pragma once

#include <QIcon>

namespace cw::ui {

QIcon app_icon();

}  // namespace cw::ui
