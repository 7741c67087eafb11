/*
 * Passes its arguments to the refreshable placeholder base under the title "Forecast".
 */
#include "app/ui/pages/forecast_view.h"

namespace cw::ui {

ForecastView::ForecastView(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("Forecast"), parent) {}

}  // namespace cw::ui
