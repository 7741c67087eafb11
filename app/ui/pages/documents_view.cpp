/*
 * Passes its arguments to the refreshable placeholder base under the title "Documents".
 */
#include "app/ui/pages/documents_view.h"

namespace cw::ui {

DocumentsView::DocumentsView(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("Documents"), parent) {}

}  // namespace cw::ui
