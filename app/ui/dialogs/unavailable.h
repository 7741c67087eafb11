// The body of a dialog that is not built yet: its title, "Not available yet" and Close.
#pragma once

#include <QDialog>
#include <QString>

namespace cw::ui {

void fill_unavailable(QDialog& dialog, const QString& title);

}  // namespace cw::ui
