/*
 * Defines the Qt style sheets that the header declares as extern, so one copy of each string
 * serves its users. Sheets without a selector style the widget they are set on and its children;
 * the card and button sheets name their target instead.
 */
#include "app/ui/kit/promo_styles.h"

namespace cw::ui::promo_style {

// Written out rather than built from the theme's colours: those are constants of another file,
// whose initialisation need not come first.
const QString SECTION_HEADING = QStringLiteral("font-size: 15px; font-weight: bold; color: #0f172a;");
const QString SUB_HEADING = QStringLiteral("font-size: 14px; font-weight: bold; color: #0f172a;");
const QString STATUS_LINE = QStringLiteral("font-size: 12px; color: #94a3b8;");
const QString EMPTY_FEED = QStringLiteral("font-size: 13px; color: #94a3b8;");
// A QLabel is a QFrame too, so without the object name in the selector each label inside the card
// would get the border as well. A frame not named promo_card gets nothing from this sheet.
const QString CARD = QStringLiteral(
    "QFrame#promo_card { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 12px; }");
const QString GROUP_BUY_TAG = QStringLiteral("font-size: 10px; font-weight: 800; letter-spacing: 1px; color: #7c3aed;");
const QString PROMO_TAG = QStringLiteral("font-size: 10px; font-weight: 800; letter-spacing: 1px; color: #0369a1;");
const QString CARD_TITLE = QStringLiteral("font-size: 15px; font-weight: bold; color: #0f172a;");
const QString CARD_DATES = QStringLiteral("font-size: 12px; color: #94a3b8;");
const QString CARD_BODY = QStringLiteral("font-size: 13px; color: #475569;");
const QString CARD_META = QStringLiteral("font-size: 12px; color: #334155;");
const QString NO_PRODUCT_HINT = QStringLiteral("font-size: 11px; color: #b45309;");
// The disabled rule stands after the hover rule: at equal weight the later rule wins, so a
// disabled button stays grey under the mouse.
const QString START_BUTTON = QStringLiteral(
    "QPushButton { background: #7c3aed; color: #ffffff; border: none; border-radius: 8px; padding: 8px 16px;"
    " font-weight: 600; }"
    "QPushButton:hover { background: #6d28d9; }"
    "QPushButton:disabled { background: #cbd5e1; color: #64748b; }");

}  // namespace cw::ui::promo_style
