// The look of the Settings page: its cards, notes and preview boxes, kept beside the theme so
// that the page names no colour itself.
#pragma once

#include <QString>

namespace cw::ui::settings_style {

extern const QString CARD;            // a white card (object name "settings_card")
extern const QString CARD_HEADING;    // its heading
extern const QString CARD_TEXT;       // its explanatory text
extern const QString CARD_NOTE;       // a further note, paler
extern const QString VERSION_LINE;    // the line under the page title
extern const QString STRONG_CHECK;    // "Wholesale program ACTIVE"
extern const QString SCALE_CAPTION;   // the caption over the wholesale tiers
extern const QString REFERENCE_BOX;   // the referrer reference
extern const QString IMPACT_BOX;      // the program's cost
extern const QString SAFETY_NET_BOX;  // the automatic-snapshot status
extern const QString BUTTON_LIGHT;    // "Restore Automatic Backup…"

}  // namespace cw::ui::settings_style
