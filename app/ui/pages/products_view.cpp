/*
 * Hands the connection and the fixed key "Products" to the base.
 */
#include "app/ui/pages/products_view.h"

namespace cw::ui {

ProductsView::ProductsView(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("Products"), parent) {}

}  // namespace cw::ui
