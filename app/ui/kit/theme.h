// The shell's shared look and vocabulary: colours, style sheets, the labels and colours of
// the shared vocabularies, the sidebar groups, and the dose-free test every page asks.
#pragma once

#include "app/core/db.h"

#include <QString>
#include <QStringList>

#include <map>
#include <utility>
#include <vector>

namespace cw::ui {

// Palette.
extern const QString NAVY;   // dark text and headers
extern const QString BRASS;  // accent

// Style sheets that pages and dialogs apply to their own widgets.
extern const QString BTN_PRIMARY;     // a page's or dialog's main action
extern const QString BTN_SECONDARY;   // a secondary action
extern const QString SECTION_HEADER;  // a label heading a section of a page

// Colours (#rrggbb) and labels of the shared vocabularies, by their stored keys.
extern const std::map<QString, QString> URGENCY_COLOR;         // reorder urgency
extern const std::map<QString, QString> STAGE_COLOR;           // prospect status
extern const std::map<QString, QString> STAGE_FILL_COLOR;      // purchase-order fulfilment stage
extern const std::map<QString, QString> POSTURE_COLOR;         // stock posture status
extern const std::map<QString, QString> POSTURE_LABEL;
extern const std::map<QString, QString> AGENDA_URGENCY_COLOR;  // dashboard agenda urgency
extern const std::map<QString, QString> AGENDA_KIND_LABEL;     // dashboard agenda kind
extern const std::map<int, QString> TIER_LABEL;                // product tier 1..3

// The sidebar's groups and their keys, in sidebar order.
extern const std::vector<std::pair<QString, QStringList>> NAV_GROUPS;

// Whether dose-free mode is on, read afresh from the setting `dosing_safe` on every call.
// Off when the setting is missing, blank or a number equal to 0 ("0", "0.0"); on for any
// other number and for any other text (an unreadable flag errs towards hiding dose figures).
bool dose_free(db::Connection& conn);

}  // namespace cw::ui
