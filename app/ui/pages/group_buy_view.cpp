/*
 * Hands the title "Group Buy" and the navigation callback, moved rather than copied, to the
 * placeholder base.
 */
#include "app/ui/pages/group_buy_view.h"

#include <utility>

namespace cw::ui {

GroupBuyView::GroupBuyView(db::Connection& conn, std::function<void(const QString&)> navigate, QWidget* parent)
    : NavigatingPlaceholder(conn, QStringLiteral("Group Buy"), std::move(navigate), parent) {}

}  // namespace cw::ui
