/*
 * Hands the connection and the fixed key "Reporting" to the base.
 */
#include "app/ui/pages/reporting_view.h"

namespace cw::ui {

ReportingView::ReportingView(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("Reporting"), parent) {}

}  // namespace cw::ui
