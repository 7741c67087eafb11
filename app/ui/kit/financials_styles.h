// The look of the Financials page: the sync button, the unbooked-orders banner and the colour
// of each kind of transaction, kept beside the theme so that the page names no colour itself.
#pragma once

#include <QString>

namespace cw::ui::financials_style {

extern const QString SYNC_BUTTON;  // "Sync From Orders" (teal)
extern const QString BANNER;       // amber text on a pale amber panel
// The text colour (#rrggbb) of a transaction's kind: a sale, a purchase, an expense, or navy
// for any other kind.
QString kind_colour(const QString& kind);

}  // namespace cw::ui::financials_style
