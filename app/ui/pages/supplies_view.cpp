/*
 * Adds only the title "Supplies" to the placeholder base, which receives the connection.
 */
#include "app/ui/pages/supplies_view.h"

namespace cw::ui {

SuppliesView::SuppliesView(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("Supplies"), parent) {}

}  // namespace cw::ui
