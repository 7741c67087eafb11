// The look of the Customers page: its filter bar, the stage and type cells and the totals row,
// kept beside the theme so that the page names no colour.
#pragma once

#include <QString>

namespace cw::ui::customer_style {

extern const QString CAPTION;  // a filter's caption
QString filter_field();        // the search field and the pickers
// The text colour of a client's stage ('active', 'paused', 'archived'; any other a neutral one).
QString stage_ink(const QString& stage);
extern const QString DISTRIBUTOR_INK;  // "Distributor" in the Type column
extern const QString TOTAL_FILL;       // the totals row's background
extern const QString TOTAL_INK;        // its text

}  // namespace cw::ui::customer_style
