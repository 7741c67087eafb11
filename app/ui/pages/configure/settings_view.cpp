#include "app/ui/pages/configure/settings_view.h"

namespace cw::ui {

SettingsView::SettingsView(db::Connection& conn, QWidget* parent)
    : PlaceholderPage(conn, pages::placeholder_row(QStringLiteral("Settings")), parent) {}

}  // namespace cw::ui
