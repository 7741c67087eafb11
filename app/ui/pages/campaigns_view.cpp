/*
 * Passes the "Campaigns" title and the navigate callback to NavigatingPlaceholder, which does the
 * rest.
 */
#include "app/ui/pages/campaigns_view.h"

#include <utility>

namespace cw::ui {

CampaignsView::CampaignsView(db::Connection& conn, std::function<void(const QString&)> navigate, QWidget* parent)
    : NavigatingPlaceholder(conn, QStringLiteral("Campaigns"), std::move(navigate), parent) {}

}  // namespace cw::ui
