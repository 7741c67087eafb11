/*
 * Sets up the Orders page as a titled, refreshable placeholder.
 */
#include "app/ui/pages/orders_view.h"

namespace cw::ui {

OrdersView::OrdersView(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("Orders"), parent) {}

}  // namespace cw::ui
