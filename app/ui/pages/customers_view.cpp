/*
 * Passes its arguments to the refreshable placeholder base under the title "Customers".
 */
#include "app/ui/pages/customers_view.h"

namespace cw::ui {

CustomersView::CustomersView(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("Customers"), parent) {}

}  // namespace cw::ui
