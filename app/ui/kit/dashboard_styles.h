// The look of the Dashboard that the theme does not already hold: the briefing box and the
// blue of stock that orders on their way cover, kept beside the theme so that the page names
// no colour itself.
#pragma once

#include <QString>

namespace cw::ui::dashboard_style {

extern const QString BRIEFING_BOX;  // the briefing's rich-text box (object name "briefing")
extern const QString INBOUND_INK;   // "being addressed", "covered by inbound" and the orders in flight

}  // namespace cw::ui::dashboard_style
