/*
 * Defines the Qt style sheets that the header declares as extern, one copy of each. Plain
 * declarations style the widget they are set on and its children, while sheets with a selector
 * reach only the named widget type or object name.
 */
#include "app/ui/kit/settings_styles.h"

namespace cw::ui::settings_style {

// Written out rather than built from the theme's colours: those are constants of another file,
// whose initialisation need not come first.
const QString CARD =
    QStringLiteral("QFrame#settings_card { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 12px; }");
const QString CARD_HEADING = QStringLiteral("font-size: 16px; font-weight: bold; color: #0f172a;");
const QString CARD_TEXT = QStringLiteral("font-size: 13px; color: #64748b;");
const QString CARD_NOTE = QStringLiteral("font-size: 12px; color: #94a3b8;");
const QString VERSION_LINE = QStringLiteral("font-size: 12px; color: #64748b;");
// The selector keeps the bold text to check boxes; set on a container, the sheet leaves its other
// children alone.
const QString STRONG_CHECK = QStringLiteral("QCheckBox { font-weight: bold; color: #0f172a; }");
const QString SCALE_CAPTION =
    QStringLiteral("font-size: 11px; font-weight: bold; color: #94a3b8; letter-spacing: 0.5px; margin-top: 4px;");
// The adjacent literals join into one sheet, so a space or brace dropped at a seam would change
// the rule. The selector keeps border and padding to labels.
const QString REFERENCE_BOX = QStringLiteral(
    "QLabel { background: #f0f9ff; border: 1px solid #bae6fd; border-radius: 10px; padding: 12px;"
    " font-size: 13px; color: #0c4a6e; }");
const QString IMPACT_BOX = QStringLiteral(
    "QLabel { background: #f8fafc; border: 1px solid #e2e8f0; border-radius: 10px; padding: 12px;"
    " font-size: 13px; color: #1e293b; }");
// The padding is vertical first, then horizontal: 8px above and below, 10px at the sides.
const QString SAFETY_NET_BOX = QStringLiteral(
    "QLabel { background: #f0fdf4; border: 1px solid #bbf7d0; border-radius: 8px; padding: 8px 10px;"
    " font-size: 12px; color: #14532d; }");
const QString BUTTON_LIGHT = QStringLiteral(
    "QPushButton { background: #e2e8f0; color: #0f172a; border: none; border-radius: 8px; padding: 6px 12px;"
    " font-weight: 600; }"
    "QPushButton:hover { background: #cbd5e1; }");

}  // namespace cw::ui::settings_style
