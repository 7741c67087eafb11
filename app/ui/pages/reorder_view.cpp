/*
 * Hands the connection and the fixed key "Reorders" to the base.
 */
#include "app/ui/pages/reorder_view.h"

namespace cw::ui {

ReorderView::ReorderView(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("Reorders"), parent) {}

}  // namespace cw::ui
