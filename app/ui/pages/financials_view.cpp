/*
 * Passes its arguments on to the refreshable placeholder base under the title "Financials".
 */
#include "app/ui/pages/financials_view.h"

namespace cw::ui {

FinancialsView::FinancialsView(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("Financials"), parent) {}

}  // namespace cw::ui
