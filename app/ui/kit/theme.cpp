/*
 * Holds the application's light look as colour strings, style sheets, a palette and lookup tables
 * from state keys to colours or labels. The base colours come first and are formatted into the
 * style sheets once, during static initialisation, while the functions build their QColor values
 * from the same strings at each call. Initialisation runs from top to bottom within the file, so a
 * constant has to stand above whatever formats it in. Initialisers in other files cannot count on
 * these strings being set yet.
 */
#include "app/ui/kit/theme.h"

#include "app/core/settings.h"

namespace cw::ui {

// Serves both as a ground (sidebar, table headers, icon badge) and as text (secondary buttons,
// section headers, document totals), so a lighter value would cost contrast in the second group.
const QString NAVY = QStringLiteral("#0C1322");
const QString BRASS = QStringLiteral("#D2A24C");

// Also the hover ground of BTN_SECONDARY and the ground of disabled fields in light_palette, so
// changing it moves more than the window.
const QString WINDOW_BG = QStringLiteral("#f1f5f9");
const QString SURFACE = QStringLiteral("#ffffff");
const QString SURFACE_ALT = QStringLiteral("#f8fafc");
// Besides lines, this fills the disabled primary button, BTN_GREY, BTN_SMALL and the unselected
// slot tabs; text on those has to stay readable on it.
const QString BORDER = QStringLiteral("#e2e8f0");
const QString INK = QStringLiteral("#0f172a");
const QString INK_SOFT = QStringLiteral("#334155");
const QString MUTED = QStringLiteral("#64748b");
// Also colours text that is not disabled: the banner subtitle, form section headings and fine
// print.
const QString DISABLED_INK = QStringLiteral("#94a3b8");
const QString ERROR_INK = QStringLiteral("#b91c1c");
const QString CAUTION_INK = QStringLiteral("#a16207");

const QString FOCUS_RING = QStringLiteral("#2563eb");

namespace {

// Colours that only one style below uses.
const QString BRASS_HOVER = QStringLiteral("#E0B45E");
const QString ON_BRASS = QStringLiteral("#22160A");  // text on a brass ground
const QString CONTROL_BORDER = QStringLiteral("#cbd5e1");
const QString GRID = QStringLiteral("#eef2f7");
const QString ON_NAVY = QStringLiteral("#F6F8FB");  // table header text
const QString SIDEBAR_TEXT = QStringLiteral("#B7C4D6");
const QString SIDEBAR_HOVER = QStringLiteral("#131E33");  // hover and selection
const QString SIDEBAR_HANDLE = QStringLiteral("#22304B");  // its scroll bar's handle
const QString SIDEBAR_HANDLE_HOVER = QStringLiteral("#2F405F");
// White for text on the sidebar's selected entry, on solid_button's fills and on the palette's
// highlight, so those grounds have to stay dark enough for it.
const QString SELECTED_TEXT = QStringLiteral("#ffffff");
const QString BANNER_TITLE = QStringLiteral("#f8fafc");
// Also the palette's Link role. FOCUS_RING holds the same value separately, so changing one leaves
// the other as it was.
const QString LINK = QStringLiteral("#2563eb");  // the palette's highlight

}  // namespace

// The arguments fill the markers by number: %1 ground, %2 text, %3 hover ground, %4 and %5 the
// disabled ground and text. The disabled rule comes last because, of equally specific rules that
// match, the later one wins.
const QString BTN_PRIMARY = QStringLiteral(
    "QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
    " padding: 8px 16px; font-weight: 700; }"
    "QPushButton:hover { background: %3; }"
    "QPushButton:disabled { background: %4; color: %5; }").arg(BRASS, ON_BRASS, BRASS_HOVER, BORDER, DISABLED_INK);

// Disabling changes only the text and the border colour; the ground stays SURFACE from the first
// rule.
const QString BTN_SECONDARY = QStringLiteral(
    "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
    " padding: 8px 16px; font-weight: 600; }"
    "QPushButton:hover { background: %4; }"
    "QPushButton:disabled { color: %5; border-color: %6; }")
                                  .arg(SURFACE, NAVY, CONTROL_BORDER, WINDOW_BG, DISABLED_INK, BORDER);

// Bare declarations without a selector, so this goes on the label itself; set on a container it
// would reach the children too.
const QString SECTION_HEADER = QStringLiteral(
    "font-size: 17px; font-weight: 700; color: %1; padding-bottom: 3px;"
    " border-bottom: 2px solid %2; margin-top: 12px;").arg(NAVY, BRASS);

// Matches only a widget whose object name is "StatCard". The brass border-top has to follow the
// border shorthand, which would otherwise reset it to the thin grey line.
const QString STAT_CARD_STYLE = QStringLiteral(
    "#StatCard { background: %1; border: 1px solid %2; border-top: 3px solid %3; border-radius: 10px; }")
                                    .arg(SURFACE, BORDER, BRASS);

// The transparent ground lets the card's surface show behind the label.
const QString STAT_TITLE_STYLE =
    QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(MUTED);

// name() gives the colour as #rrggbb, so QColor("#15803d") yields "color: #15803d" and any alpha
// is dropped.
QString stat_value_style(const QColor& colour) {
    return QStringLiteral("color: %1; font-size: 24px; font-weight: 700; background: transparent;")
        .arg(colour.name());
}

// QTableView, so a table over a model matches as a table of items (a QTableWidget is one).
const QString TABLE_STYLE = QStringLiteral(
    "QTableView { background: %1; alternate-background-color: %2; color: %3;"
    " gridline-color: %4; border: 1px solid %5; border-radius: 10px; }"
    "QTableView::item { padding: 6px; }"
    "QTableView::item:selected { background: %6; color: %7; }"
    "QHeaderView::section { background: %8; color: %9; font-weight: 600; padding: 8px;"
    " border: none; border-bottom: 2px solid %6; }")
                                .arg(SURFACE, SURFACE_ALT, INK, GRID, BORDER, BRASS, ON_BRASS, NAVY, ON_NAVY);

// Takes effect only on a widget with the object name "ActionBar"; clearing the border first leaves
// just the line on top.
const QString ACTION_BAR_STYLE =
    QStringLiteral("#ActionBar { border: none; border-top: 1px solid %1; margin-top: 8px; }").arg(BORDER);

// Only the wrapper's own viewport: tables and other scroll areas inside the page keep theirs.
const QString SCROLL_WRAPPER_STYLE =
    QStringLiteral("QScrollArea#scroll_wrapper > #qt_scrollarea_viewport { background: %1; }").arg(WINDOW_BG);

// The entry under the keyboard cursor (the sidebar has focus and the arrows moved it off the
// page shown) gets a muted bar; the page shown keeps the brass one. Headings are the items
// with children: they neither light up under the mouse nor take the cursor's bar.
const QString SIDEBAR_STYLE = QStringLiteral(
    "QTreeWidget { background: %1; border: none; color: %2; padding-top: 8px;"
    " outline: 0; font-size: 13px; }"
    "QTreeWidget::item { padding: 8px 10px; border-left: 3px solid transparent; }"
    "QTreeWidget::item:hover:!has-children { background: %3; }"
    "QTreeWidget::item:focus:!has-children { border-left: 3px solid %4; }"
    "QTreeWidget::item:selected:!has-children { background: %3; color: %5; border-left: 3px solid %6; }"
    "QTreeWidget::branch { background: %1; }"
    "QScrollBar:vertical { background: %1; width: 10px; margin: 0; border: none; }"
    "QScrollBar::handle:vertical { background: %7; min-height: 32px; border-radius: 3px; margin: 2px; }"
    "QScrollBar::handle:vertical:hover { background: %8; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
                                  .arg(NAVY, SIDEBAR_TEXT, SIDEBAR_HOVER, MUTED, SELECTED_TEXT, BRASS,
                                       SIDEBAR_HANDLE, SIDEBAR_HANDLE_HOVER);

// Each arg() call fills the lowest-numbered markers left, not the first in the text. The number
// PAGE_MARGIN therefore goes into %1, although %2 appears earlier, and the second call fills %2 to
// %5 with BORDER, INK_SOFT, SURFACE and INK. Swapping the two calls would put a colour where the
// pixel offset belongs. drawBase is turned off so that the pane's top border is the only line
// under the tabs.
const QString SLOT_TAB_STYLE = QStringLiteral(
    "QTabWidget::pane { border: none; border-top: 1px solid %2; }"
    "QTabWidget::tab-bar { left: %1px; }"
    "QTabBar { qproperty-drawBase: 0; }"
    "QTabBar::tab { background: %2; color: %3; padding: 8px 16px;"
    " border-top-left-radius: 8px; border-top-right-radius: 8px; margin-right: 3px; }"
    "QTabBar::tab:selected { background: %4; color: %5; font-weight: bold; }")
                                   .arg(PAGE_MARGIN)
                                   .arg(BORDER, INK_SOFT, SURFACE, INK);

const QString PAGE_TITLE_STYLE = QStringLiteral("font-size: 22px; font-weight: bold; color: %1;").arg(INK);
const QString PAGE_BODY_STYLE = QStringLiteral("font-size: 14px; color: %1;").arg(INK_SOFT);
const QString PAGE_NOTE_STYLE = QStringLiteral("font-size: 12px; color: %1;").arg(MUTED);
const QString ERROR_NOTE_STYLE = QStringLiteral("font-size: 12px; color: %1;").arg(ERROR_INK);
const QString STOCK_PANEL_LABEL_STYLE = QStringLiteral("color: #475569; font-size: 13px; font-weight: 600;");
// Limited to a QFrame named "card", so frames nested inside it do not get a border of their own
// unless they carry that name.
const QString PAGE_CARD_STYLE =
    QStringLiteral("QFrame#card { background: %1; border: 1px solid %2; border-radius: 10px; }").arg(SURFACE, BORDER);

// The ground is the dark text colour INK, which is why the banner's title and subtitle have light
// colours of their own.
const QString BANNER_STYLE = QStringLiteral("QFrame#banner { background: %1; }").arg(INK);
const QString BANNER_TITLE_STYLE = QStringLiteral("color: %1; font-size: 20px; font-weight: bold;").arg(BANNER_TITLE);
const QString BANNER_SUBTITLE_STYLE = QStringLiteral("color: %1; font-size: 12px;").arg(DISABLED_INK);

const QString SUCCESS_INK = QStringLiteral("#15803d");
const QString NOTICE_INK = QStringLiteral("#0369a1");
const QString FLAG_INK = QStringLiteral("#c2410c");
const QString HINT_INK = QStringLiteral("#475569");

const QString PAGE_HINT_STYLE = QStringLiteral("font-size: 13px; color: %1;").arg(MUTED);

const QString FORM_SECTION_STYLE = QStringLiteral(
    "color: %1; font-size: 11px; font-weight: 700; letter-spacing: 0.5px; margin-top: 6px;").arg(DISABLED_INK);

const QString NOTES_EDIT_STYLE =
    QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 8px; padding: 4px; }")
        .arg(SURFACE_ALT, BORDER);

// Selects QTableWidget, so a plain QTableView over a model does not match, unlike with
// TABLE_STYLE. %4 stands twice, and the one BORDER argument fills both the outer border and the
// line under the header.
const QString FORM_TABLE_STYLE = QStringLiteral(
    "QTableWidget { background: %1; color: %2; gridline-color: %3; border: 1px solid %4; }"
    "QTableWidget::item:selected { background: %5; color: %6; }"
    "QHeaderView::section { background: %7; color: %8; font-weight: 600; padding: 4px 6px;"
    " border: none; border-bottom: 1px solid %4; }")
                                     .arg(SURFACE, INK, GRID, BORDER, BRASS, ON_BRASS, SURFACE_ALT, INK_SOFT);

// outline: 0 removes the focus rectangle around the current item; the brass selection marks it
// instead.
const QString FORM_LIST_STYLE = QStringLiteral(
    "QListWidget { background: %1; color: %2; border: 1px solid %3; outline: 0; }"
    "QListWidget::item { padding-top: 4px; padding-bottom: 4px; }"
    "QListWidget::item:selected { background: %4; color: %5; }")
                                    .arg(SURFACE, INK, BORDER, BRASS, ON_BRASS);

namespace {

// Builds a filled button with white text from its normal and hover grounds. It runs while the
// constants below are being initialised, so SELECTED_TEXT has to be defined above them.
QString solid_button(const QString& background, const QString& hover) {
    return QStringLiteral(
               "QPushButton { background: %1; color: %3; border: none; border-radius: 8px;"
               " padding: 8px 14px; font-weight: 600; }"
               "QPushButton:hover { background: %2; }")
        .arg(background, hover, SELECTED_TEXT);
}

}  // namespace

// As tall as the fields beside it.
const QString BTN_COMPACT = BTN_SECONDARY + QStringLiteral("QPushButton { padding: 3px 12px; }");
const QString BTN_CONVERT = solid_button(QStringLiteral("#0891b2"), QStringLiteral("#0e7490"));
// INK lightens to #1e293b under the mouse, whereas BTN_CONVERT darkens.
const QString BTN_DARK = solid_button(INK, QStringLiteral("#1e293b"));

// Has BTN_SMALL's colours with more padding and a disabled text colour; the disabled ground stays
// BORDER.
const QString BTN_GREY = QStringLiteral(
    "QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
    " padding: 8px 14px; font-weight: 600; }"
    "QPushButton:hover { background: %3; }"
    "QPushButton:disabled { color: %4; }").arg(BORDER, INK, CONTROL_BORDER, DISABLED_INK);
const QString SUBSECTION_HEADING_STYLE = QStringLiteral("font-size: 14px; font-weight: 600; color: %1;").arg(INK_SOFT);
const QString DIALOG_HINT_STYLE = QStringLiteral("font-size: 12px; color: %1;").arg(HINT_INK);
const QString FINE_PRINT_STYLE = QStringLiteral("font-size: 12px; color: %1;").arg(DISABLED_INK);
// A copy taken at initialisation, so it follows ERROR_INK when that is edited and has to stay
// below it; ALERT_COUNTER_STYLE formats this one in.
const QString ALERT_INK = ERROR_INK;
const QString ALERT_COUNTER_STYLE = QStringLiteral("font-size: 13px; font-weight: 700; color: %1;").arg(ALERT_INK);
const QString DOCUMENT_TOTALS_STYLE = QStringLiteral("font-weight: 700; color: %1;").arg(NAVY);
const QString STRONG_TEXT_STYLE = QStringLiteral("font-weight: 700; color: %1;").arg(INK);
const QString NEUTRAL_STATUS_INK = INK_SOFT;
const QString GOOD_INK = SUCCESS_INK;
const QString BAD_INK = ERROR_INK;
// Meant to be changed together with BEST_INK: a pale green ground and a dark green text that reads
// on it.
const QString BEST_FILL = QStringLiteral("#dcfce7");
const QString BEST_INK = QStringLiteral("#166534");
const QString NOTE_INK = HINT_INK;
const QString BTN_SMALL = QStringLiteral(
    "QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
    " padding: 6px 12px; font-weight: 600; }"
    "QPushButton:hover { background: %3; }").arg(BORDER, INK, CONTROL_BORDER);

// Made from the string at each call, so it needs this file's constants initialised; call it from
// running code rather than from another file's static initialiser.
QColor sidebar_heading_colour() { return QColor(MUTED); }

QColor window_background() { return QColor(WINDOW_BG); }

// Lists one row per role and then writes each row into the three colour groups. It only returns
// the palette; the caller has to apply it.
QPalette light_palette() {
    // Every role of every group is set, so nothing of the desktop's own palette (a dark one
    // above all) shows through: a role left unset is taken from the platform's palette, and
    // the placeholder of a field would come out light grey on white. The window does not dim
    // when inactive; disabled controls read as disabled.
    struct RoleColours {
        // `normal` goes to both the Active and the Inactive group, `disabled` to the Disabled
        // group alone.
        QPalette::ColorRole role;
        QString normal;
        QString disabled;
    };
    const QString white = QStringLiteral("#ffffff");
    const QString link_visited = QStringLiteral("#6d28d9");
    // Base turns from SURFACE to WINDOW_BG when disabled, so a disabled field sinks into the
    // window's ground. Highlight turns from blue to MUTED, which still carries the white
    // HighlightedText. Tooltips have the same colours in both columns.
    const RoleColours roles[] = {
        {QPalette::WindowText, INK, DISABLED_INK},
        {QPalette::Button, SURFACE, SURFACE_ALT},
        {QPalette::Light, white, white},
        {QPalette::Midlight, SURFACE_ALT, SURFACE_ALT},
        {QPalette::Dark, DISABLED_INK, DISABLED_INK},
        {QPalette::Mid, CONTROL_BORDER, CONTROL_BORDER},
        {QPalette::Text, INK, DISABLED_INK},
        {QPalette::BrightText, white, white},
        {QPalette::ButtonText, INK, DISABLED_INK},
        {QPalette::Base, SURFACE, WINDOW_BG},
        {QPalette::Window, WINDOW_BG, WINDOW_BG},
        {QPalette::Shadow, INK_SOFT, INK_SOFT},
        {QPalette::Highlight, LINK, MUTED},
        {QPalette::HighlightedText, SELECTED_TEXT, SELECTED_TEXT},
        {QPalette::Link, LINK, DISABLED_INK},
        {QPalette::LinkVisited, link_visited, DISABLED_INK},
        {QPalette::AlternateBase, SURFACE_ALT, SURFACE_ALT},
        {QPalette::ToolTipBase, SURFACE, SURFACE},
        {QPalette::ToolTipText, INK, INK},
        {QPalette::PlaceholderText, MUTED, DISABLED_INK},
    };
    QPalette palette;
    // For the Text row this sets INK for Active and Inactive and DISABLED_INK for Disabled.
    // Dropping the Inactive line would let text change colour when the window loses focus.
    for (const RoleColours& r : roles) {
        palette.setColor(QPalette::Active, r.role, QColor(r.normal));
        palette.setColor(QPalette::Inactive, r.role, QColor(r.normal));
        palette.setColor(QPalette::Disabled, r.role, QColor(r.disabled));
    }
    return palette;
}

QColor icon_badge_colour() { return QColor(NAVY); }
QColor icon_mark_colour() { return QColor(BRASS); }

// Keys match exactly, case included. The map is const, so it is read with find() or at(), and at()
// throws std::out_of_range for a key that is not listed. The values repeat ERROR_INK, FLAG_INK,
// CAUTION_INK and SUCCESS_INK as literals, so editing those constants does not change them.
const std::map<QString, QString> URGENCY_COLOR = {
    {"overdue", "#b91c1c"}, {"due_now", "#c2410c"}, {"soon", "#a16207"}, {"ok", "#15803d"}};

const std::map<QString, QString> STAGE_COLOR = {
    {"cold", "#64748b"}, {"warm", "#0891b2"}, {"hot", "#ea580c"}, {"closing", "#16a34a"}};

// These keys are capitalised and one contains a space, unlike the lower-case keys of STAGE_COLOR,
// so the two maps cannot stand in for each other.
const std::map<QString, QString> STAGE_FILL_COLOR = {
    {"Draft", "#64748b"}, {"Sent", "#a16207"},    {"Awaiting payment", "#c2410c"},
    {"Paid", "#7c3aed"},  {"Shipped", "#0891b2"}, {"Received", "#16a34a"}};

// Has the same four keys as POSTURE_LABEL; a new posture needs an entry in both.
const std::map<QString, QString> POSTURE_COLOR = {
    {"reorder", "#b91c1c"}, {"below_par", "#a16207"}, {"ok", "#15803d"}, {"idle", "#64748b"}};

const std::map<QString, QString> POSTURE_LABEL = {
    {"reorder", "reorder now"}, {"below_par", "below par"}, {"ok", "ok"}, {"idle", "idle"}};

// Close to URGENCY_COLOR but with other keys: "today" takes the place of "due_now" and "later"
// that of "ok", so a key from one map may be absent from the other.
const std::map<QString, QString> AGENDA_URGENCY_COLOR = {
    {"overdue", "#b91c1c"}, {"today", "#c2410c"}, {"soon", "#a16207"}, {"later", "#334155"}};

// The label is not always the key in capitals: "prospect" is shown as "Pipeline".
const std::map<QString, QString> AGENDA_KIND_LABEL = {
    {"reorder", "Reorder"}, {"delivery", "Delivery"}, {"group_buy", "Group buy"},
    {"promo", "Promo"},     {"prospect", "Pipeline"}, {"supply", "Supply"}};

// Only tiers 1 to 3 have a label; a lookup for another number has to handle finding nothing.
const std::map<int, QString> TIER_LABEL = {{1, "Primary"}, {2, "Offered"}, {3, "Occasional"}};


}  // namespace cw::ui
