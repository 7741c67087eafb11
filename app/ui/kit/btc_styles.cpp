#include "app/ui/kit/btc_styles.h"

namespace cw::ui::btc_style {

// Written out rather than built from the theme's colours: those are constants of another file,
// whose initialisation need not come first.
const QString COMPARISON_BANNER = QStringLiteral(
    "QLabel { background: #f0fdf4; border: 1px solid #bbf7d0; border-radius: 8px; color: #166534;"
    " font-size: 13px; padding: 8px 12px; }");
const QString WARNING_BANNER = QStringLiteral(
    "QLabel { background: #fef2f2; border: 1px solid #fecaca; border-radius: 8px; color: #b91c1c;"
    " font-size: 13px; padding: 8px 12px; }");
const QString HARVEST_CARD = QStringLiteral(
    "QFrame#harvest_card { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 10px; }");
const QString HARVEST_TITLE = QStringLiteral("font-size: 14px; font-weight: bold; color: #0f172a;");
const QString HARVEST_TEXT = QStringLiteral("font-size: 13px; color: #334155;");
const QString SECTION_TITLE = QStringLiteral("font-size: 14px; font-weight: 600; color: #334155;");
const QString GAIN_INK = QStringLiteral("#16a34a");
const QString LOSS_INK = QStringLiteral("#b91c1c");

}  // namespace cw::ui::btc_style
