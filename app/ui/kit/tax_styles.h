// The look of the money dialogs over the tax figures and the statement import: the 1099-K
// warning panel and gap ink, the estimate's result panel, and the import's notes, kept beside
// the theme so that the dialogs name no colour themselves.
#pragma once

#include <QString>

namespace cw::ui::tax_style {

extern const QString WARNING_PANEL;  // the 1099-K warnings: red text on a pale red ground
extern const QString GAP_INK;        // a gap between a form and the recorded sales
extern const QString COMBINED_INK;   // a form's cells carried by the form above it
extern const QString OTHER_INCOME;   // the small grey line of income without a form
extern const QString RESULT_PANEL;   // the estimate's rich-text panel (object name "tax_result")
extern const QString DAY_FIRST_NOTE; // the import's line saying dates are read day first
extern const QString REASON_INK;     // why a statement row starts unticked

}  // namespace cw::ui::tax_style
