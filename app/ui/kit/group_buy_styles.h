// The look of the Group Buy page: its form card with the fields on it, the order summary and
// the table's heading, kept beside the theme so that the page names no colour itself.
#pragma once

#include <QString>

namespace cw::ui::group_buy_style {

extern const QString FORM_CARD;      // the white form card (object name "group_buy_form") and its labels
extern const QString FIELD_FILL;     // the background of the fields on it
extern const QString SUMMARY_BOX;    // the green order summary
extern const QString TABLE_HEADING;  // "Clients to nudge"

}  // namespace cw::ui::group_buy_style
