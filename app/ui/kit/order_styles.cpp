/*
 * Supplies the sheets as constants, built once at start-up in the order written here, and two
 * functions that return a QColor. Some sheets are bare declarations for the widget they are set
 * on; others carry a selector and reach only the widget type or object name it gives. The two
 * forms can't be joined into one sheet. Another file's global initialisers can't count on these
 * constants being ready.
 */
#include "app/ui/kit/order_styles.h"

#include "app/ui/kit/theme.h"

namespace cw::ui::order_style {

namespace {
// The fallback of stage_colour(). NOTE and LEAD_LINE spell out the same #64748b in their own text,
// so a change here doesn't reach them.
const QString SLATE_500 = QStringLiteral("#64748b");
}  // namespace

const QString NOTE = QStringLiteral("font-size: 12px; color: #64748b;");

// Adjacent literals join with nothing between them, so the space that opens a continued line
// belongs to the sheet. The disabled rule changes only the text colour.
const QString BUTTON_GREY = QStringLiteral(
    "QPushButton { background: #e2e8f0; color: #0f172a; border: none; border-radius: 8px; padding: 8px 14px;"
    " font-weight: 600; }"
    "QPushButton:hover { background: #cbd5e1; }"
    "QPushButton:disabled { color: #94a3b8; }");
const QString BUTTON_GREEN = QStringLiteral(
    "QPushButton { background: #16a34a; color: white; border: none; border-radius: 8px; padding: 8px 14px;"
    " font-weight: 600; }"
    "QPushButton:hover { background: #15803d; }");
const QString BUTTON_CYAN = QStringLiteral(
    "QPushButton { background: #0891b2; color: white; border: none; border-radius: 8px; padding: 8px 14px;"
    " font-weight: 600; }"
    "QPushButton:hover { background: #0e7490; }");
const QString PAGE_TITLE = QStringLiteral("font-size: 22px; font-weight: bold; color: #0f172a;");
const QString LEAD_LINE = QStringLiteral("font-size: 13px; color: #64748b;");

const QString SEND_TO_BANNER = QStringLiteral(
    "QLabel { background: #eff6ff; border: 1px solid #bfdbfe; color: #1e3a8a; border-radius: 8px;"
    " padding: 8px 10px; font-size: 13px; }");
// Border width, padding and font size match SEND_TO_BANNER, so swapping the two changes the
// colours and not the size of the box.
const QString SEND_TO_BANNER_NO_CONTACT = QStringLiteral(
    "QLabel { background: #fef9c3; border: 1px solid #fde047; color: #854d0e; border-radius: 8px;"
    " padding: 8px 10px; font-size: 13px; }");
const QString MESSAGE_BOX = QStringLiteral(
    "QPlainTextEdit { font-family: monospace; font-size: 13px; background: #f8fafc; border: 1px solid #e2e8f0;"
    " border-radius: 8px; padding: 10px; color: #0f172a; }");

// The selector names the object because QLabel is a QFrame too: a plain QFrame rule would also box
// the labels inside the bar. A frame not named lock_bar gets nothing from it.
const QString LOCK_BAR_SENT =
    QStringLiteral("QFrame#lock_bar { background: #fef3c7; border: 1px solid #fde68a; border-radius: 8px; }");
const QString LOCK_BAR_PAID =
    QStringLiteral("QFrame#lock_bar { background: #fee2e2; border: 1px solid #fecaca; border-radius: 8px; }");
const QString LOCK_BAR_UNLOCKED =
    QStringLiteral("QFrame#lock_bar { background: #fef9c3; border: 1px solid #fde047; border-radius: 8px; }");
// The transparent background lets the bar's own colour show behind its message.
const QString LOCK_TEXT_SENT = QStringLiteral("font-size: 12px; color: #92400e; background: transparent;");
const QString LOCK_TEXT_PAID = QStringLiteral("font-size: 12px; color: #991b1b; background: transparent;");
const QString LOCK_TEXT_UNLOCKED = QStringLiteral("font-size: 12px; color: #854d0e; background: transparent;");
// The header sections need a rule of their own. In it, border-bottom has to follow "border: none",
// which would otherwise wipe it out.
const QString LINES_TABLE = QStringLiteral(
    "QTableWidget { background: white; color: #0f172a; gridline-color: #eef2f7; border: 1px solid #e2e8f0;"
    " border-radius: 8px; }"
    "QHeaderView::section { background: #f8fafc; padding: 6px; border: none; border-bottom: 1px solid #e2e8f0;"
    " font-weight: 600; color: #334155; }"
    "QTableWidget::item:selected { background: #D2A24C; color: #22160A; }");
const QString TOTAL_LINE = QStringLiteral("font-size: 15px; font-weight: bold; color: #0f172a; margin-top: 6px;");

const QString STEPPER_HEADING = QStringLiteral("font-size: 16px; font-weight: bold; color: #0f172a; margin-top: 10px;");
const QString STAGE_BANNER = QStringLiteral(
    "QLabel { background: #eff6ff; border: 1px solid #bfdbfe; border-radius: 10px; padding: 10px; font-size: 13px;"
    " color: #1e3a8a; }");
// The three cards share one border width and radius, so a step that changes state changes colour
// but not size. Only a frame named "step" is matched.
const QString STEP_DONE =
    QStringLiteral("QFrame#step { background: #f0fdf4; border: 1px solid #bbf7d0; border-radius: 10px; }");
const QString STEP_CURRENT =
    QStringLiteral("QFrame#step { background: #eff6ff; border: 1px solid #93c5fd; border-radius: 10px; }");
const QString STEP_PENDING =
    QStringLiteral("QFrame#step { background: #f8fafc; border: 1px solid #e2e8f0; border-radius: 10px; }");
const QString MARK_DONE = QStringLiteral("color: #16a34a; font-weight: bold; font-size: 16px; background: transparent;");
const QString MARK_CURRENT =
    QStringLiteral("color: #2563eb; font-weight: bold; font-size: 16px; background: transparent;");
const QString MARK_PENDING = QStringLiteral("color: #94a3b8; font-size: 16px; background: transparent;");
const QString STEP_TITLE = QStringLiteral("font-size: 14px; font-weight: bold; color: #0f172a; background: transparent;");
const QString CHECK_OK = QStringLiteral("font-size: 12px; color: #15803d; background: transparent;");
const QString CHECK_WARN = QStringLiteral("font-size: 12px; color: #b45309; background: transparent;");
const QString NETWORK_REMINDER = QStringLiteral(
    "QLabel { background: #fffbeb; border: 1px solid #fde68a; border-radius: 8px; padding: 8px; color: #92400e;"
    " font-size: 12px; }");
const QString CHECKLIST_BOX =
    QStringLiteral("QFrame#checklist { background: #eff4ff; border: 1px solid #c7d7fe; border-radius: 10px; }");
const QString CHECKLIST_HEADING =
    QStringLiteral("color: #1e40af; font-weight: bold; font-size: 12px; background: transparent;");
// The sheet draws the indicator itself and shows a checked box by its fill, with no tick. A box
// both checked and disabled matches all three state rules; the last names two states, so it is the
// most specific and gives #93c5fd.
const QString CHECK_BOX = QStringLiteral(
    "QCheckBox { background: transparent; spacing: 6px; }"
    "QCheckBox::indicator { width: 13px; height: 13px; border: 1px solid #94a3b8; border-radius: 3px;"
    " background: white; }"
    "QCheckBox::indicator:checked { background: #2563eb; border-color: #1d4ed8; }"
    "QCheckBox::indicator:disabled { background: #e2e8f0; border-color: #cbd5e1; }"
    "QCheckBox::indicator:checked:disabled { background: #93c5fd; border-color: #93c5fd; }");
// CHECK_BOX has to stay above this line: constants of one file are initialised in order, and an
// earlier use would join an empty string. Both parts carry selectors, so they can be joined, and
// the added rule leaves the spacing of the first in force.
const QString CHECKLIST_ITEM = CHECK_BOX + QStringLiteral("QCheckBox { font-size: 12px; color: #16202f; }");
const QString EXPLORER_BUTTON = QStringLiteral(
    "QPushButton { background: #e0f2fe; color: #075985; border: 1px solid #bae6fd; border-radius: 8px;"
    " padding: 6px 12px; font-weight: 600; }"
    "QPushButton:hover { background: #bae6fd; }");
const QString FUNDS_NOTE = QStringLiteral("font-size: 12px; font-style: italic; color: #475569; background: transparent;");
const QString REASSURANCE = QStringLiteral(
    "QLabel { background: #f0fdf4; border: 1px solid #bbf7d0; border-radius: 8px; padding: 8px; color: #166534;"
    " font-size: 12px; }");
const QString SEGMENT_LINE =
    QStringLiteral("font-size: 12px; font-weight: 600; color: #0369a1; background: transparent;");

const QString RECOMMENDATION = QStringLiteral(
    "QLabel { background: #f0fdf4; border: 1px solid #bbf7d0; border-radius: 8px; padding: 10px; color: #14532d;"
    " font-size: 13px; }");

// A colour and not a sheet, since a table item is no widget and can't carry a style sheet.
QColor recommended_row() { return QColor(QStringLiteral("#15803d")); }

// A stage that STAGE_FILL_COLOR doesn't hold comes out in SLATE_500 instead of failing.
QColor stage_colour(const QString& stage) {
    const auto it = STAGE_FILL_COLOR.find(stage);
    return QColor(it == STAGE_FILL_COLOR.end() ? SLATE_500 : it->second);
}

}  // namespace cw::ui::order_style
