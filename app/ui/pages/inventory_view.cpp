/*
 * Puts up the Inventory page as a titled, refreshable placeholder.
 */
#include "app/ui/pages/inventory_view.h"

namespace cw::ui {

InventoryView::InventoryView(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("Inventory"), parent) {}

}  // namespace cw::ui
