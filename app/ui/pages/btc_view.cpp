/*
 * Gives the "BTC Gains" title to RefreshablePlaceholder, which does everything else.
 */
#include "app/ui/pages/btc_view.h"

namespace cw::ui {

BtcView::BtcView(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("BTC Gains"), parent) {}

}  // namespace cw::ui
