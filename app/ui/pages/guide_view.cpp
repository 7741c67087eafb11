/*
 * Passes its arguments to the plain placeholder base under the title "Guide".
 */
#include "app/ui/pages/guide_view.h"

namespace cw::ui {

GuideView::GuideView(db::Connection& conn, QWidget* parent) : PlaceholderPage(conn, QStringLiteral("Guide"), parent) {}

}  // namespace cw::ui
