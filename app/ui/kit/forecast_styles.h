// The look of the Forecast page: the lever card and its captions, the teal action beside the
// levers, the plan-versus-actual and procurement panels and the chart's line colours, kept
// beside the theme so that the page names no colour itself.
#pragma once

#include <QString>

namespace cw::ui::forecast_style {

extern const QString LEVER_CARD;     // the white lever card (object name "forecast_levers")
extern const QString LEVER_CAPTION;  // a lever's small upper-case grey caption
extern const QString BTN_TEAL;       // "Match Actuals"
extern const QString PLAN_PANEL;     // the light-blue plan-versus-actual panel
extern const QString PROCUREMENT_PANEL;  // the light-grey procurement panel
extern const QString MISSING_DATES_INK;  // the amber sentence on clients without a start date

extern const QString REVENUE_LINE;  // "Revenue / mo"
extern const QString NET_LINE;      // "Net / mo"
extern const QString GOAL_LINE;     // "Net goal …"

}  // namespace cw::ui::forecast_style
