#include "app/ui/kit/tax_styles.h"

namespace cw::ui::tax_style {

// Written out rather than built from the theme's colours: those are constants of another file,
// whose initialisation need not come first.
const QString WARNING_PANEL = QStringLiteral(
    "QLabel { color: #b91c1c; background: #fef2f2; border: 1px solid #fecaca; border-radius: 8px;"
    " padding: 8px 10px; font-size: 12px; }");
const QString GAP_INK = QStringLiteral("#b91c1c");
const QString COMBINED_INK = QStringLiteral("#94a3b8");
const QString OTHER_INCOME = QStringLiteral("font-size: 11px; color: #64748b;");
const QString RESULT_PANEL = QStringLiteral(
    "QLabel#tax_result { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 10px; padding: 12px 14px;"
    " color: #0f172a; font-size: 13px; }");
const QString DAY_FIRST_NOTE = QStringLiteral("font-size: 12px; color: #a16207;");
const QString REASON_INK = QStringLiteral("#a16207");

}  // namespace cw::ui::tax_style
