/*
 * Holds the forecast's look as constants of two sorts: whole style sheets for its card, captions,
 * button and panels, and bare colours for a warning text and three lines. The card's sheet matches
 * only a QFrame whose object name is "forecast_levers".
 */
#include "app/ui/kit/forecast_styles.h"

namespace cw::ui::forecast_style {

// Written out rather than built from the theme's colours: those are constants of another file,
// whose initialisation need not come first.
const QString LEVER_CARD = QStringLiteral(
    "QFrame#forecast_levers { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 12px; }");
// Bare declarations without a selector, so they style whichever widget they are set on; the
// transparent background lets the card show through.
const QString LEVER_CAPTION = QStringLiteral(
    "font-size: 11px; font-weight: 600; color: #64748b; letter-spacing: 0.5px; background: transparent;");
// The disabled rule comes last, so it wins over the hover rule when both match.
const QString BTN_TEAL = QStringLiteral(
    "QPushButton { background: #0d9488; color: #ffffff; border: none; border-radius: 8px; padding: 7px 14px;"
    " font-weight: bold; }"
    "QPushButton:hover { background: #0f766e; }"
    "QPushButton:disabled { background: #99d5cf; }");
const QString PLAN_PANEL = QStringLiteral(
    "QLabel { background: #eff6ff; border: 1px solid #bfdbfe; border-radius: 10px; padding: 10px 12px;"
    " font-size: 13px; color: #1e3a8a; }");
const QString PROCUREMENT_PANEL = QStringLiteral(
    "QLabel { background: #f1f5f9; border: 1px solid #e2e8f0; border-radius: 10px; padding: 10px 12px;"
    " font-size: 13px; color: #334155; }");
const QString MISSING_DATES_INK = QStringLiteral("#b45309");

// Plain colour values, not style sheets: setting one as a widget's sheet would have no effect.
const QString REVENUE_LINE = QStringLiteral("#0891b2");
const QString NET_LINE = QStringLiteral("#16a34a");
const QString GOAL_LINE = QStringLiteral("#c2410c");

}  // namespace cw::ui::forecast_style
