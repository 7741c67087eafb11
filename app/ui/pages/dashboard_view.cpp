/*
 * Hands the title "Dashboard" and the navigation callback, moved rather than copied, to the
 * placeholder base.
 */
#include "app/ui/pages/dashboard_view.h"

#include <utility>

namespace cw::ui {

DashboardView::DashboardView(db::Connection& conn, std::function<void(const QString&)> navigate, QWidget* parent)
    : NavigatingPlaceholder(conn, QStringLiteral("Dashboard"), std::move(navigate), parent) {}

}  // namespace cw::ui
