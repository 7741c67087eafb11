/*
 * Adds only the title "Suppliers" to the placeholder base, which receives the connection.
 */
#include "app/ui/pages/suppliers_view.h"

namespace cw::ui {

SuppliersView::SuppliersView(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("Suppliers"), parent) {}

}  // namespace cw::ui
