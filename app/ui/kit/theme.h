// The interface's whole look in one place: every colour, the style sheets built from them,
// the application palette, the page margin, the labels and colours of the shared
// vocabularies, and the dose-free test every page asks. No page or dialog names a colour: the
// purchase-order screens' styles sit beside this file in `order_styles`.
#pragma once

#include "app/core/db.h"
#include "app/core/settings.h"

#include <QColor>
#include <QPalette>
#include <QString>

#include <map>

namespace cw::ui {

// Palette.
extern const QString NAVY;   // dark text and headers
extern const QString BRASS;  // accent

// Surfaces and text of the light theme.
extern const QString WINDOW_BG;     // the window and scroll-wrapper background
extern const QString SURFACE;       // cards, tables, the selected tab
extern const QString SURFACE_ALT;   // alternate table rows
extern const QString BORDER;        // hairlines, card and table borders, unselected tabs
extern const QString INK;           // body text
extern const QString INK_SOFT;      // secondary text (unselected tabs)
extern const QString MUTED;         // captions, headings of the sidebar groups
extern const QString DISABLED_INK;  // text of a disabled control
extern const QString ERROR_INK;     // a row or text the operator must fix; an error in a status line
extern const QString CAUTION_INK;   // what will create something new; a milder disagreement

// The ring around the control that has the keyboard focus.
extern const QString FOCUS_RING;

// Margin between a page's edge and its content, on every side; slot tab bars line up with it.
constexpr int PAGE_MARGIN = 24;

// Style sheets that pages and dialogs apply to their own widgets.
extern const QString BTN_PRIMARY;     // a page's or dialog's main action
extern const QString BTN_SECONDARY;   // a secondary action
extern const QString SECTION_HEADER;  // a label heading a section of a page

// Style sheets of the kit's and the shell's own widgets.
extern const QString STAT_CARD_STYLE;   // the StatCard frame (object name "StatCard")
extern const QString STAT_TITLE_STYLE;  // its title
QString stat_value_style(const QColor& colour);  // its value, drawn in `colour`
extern const QString TABLE_STYLE;       // the standard read-only table
extern const QString ACTION_BAR_STYLE;  // the action bar (object name "ActionBar")
extern const QString SCROLL_WRAPPER_STYLE;  // the scroll wrapper (object name "scroll_wrapper")
extern const QString SIDEBAR_STYLE;     // the main window's sidebar, its scroll bar included
extern const QString SLOT_TAB_STYLE;    // the tab bars of the slots and the Configure page
extern const QString PAGE_TITLE_STYLE;  // a page's own title
extern const QString PAGE_BODY_STYLE;   // a paragraph of a page's own text
extern const QString PAGE_NOTE_STYLE;   // a muted line
extern const QString ERROR_NOTE_STYLE;  // a sentence in place of content that could not be read
extern const QString STOCK_PANEL_LABEL_STYLE;  // the stock panel's "Peptide:" label
extern const QString PAGE_CARD_STYLE;   // a white card on the page (object name "card")
extern const QString BANNER_STYLE;           // a dark banner across a page's top (object name "banner")
extern const QString BANNER_TITLE_STYLE;     // its title
extern const QString BANNER_SUBTITLE_STYLE;  // its explanatory line

// Text colours that carry a meaning (with ERROR_INK and CAUTION_INK above), and the styles
// of the client screens.
extern const QString SUCCESS_INK;  // agreement
extern const QString NOTICE_INK;   // a confirmation in a status line
extern const QString FLAG_INK;     // a warning flag beside a figure
extern const QString HINT_INK;     // a dialog's explanatory paragraph
extern const QString PAGE_HINT_STYLE;     // the hint line under a page's title
extern const QString FORM_SECTION_STYLE;  // a small capitalised heading between a form's rows
extern const QString NOTES_EDIT_STYLE;    // a multi-line notes field inside a form
extern const QString FORM_TABLE_STYLE;    // a small table inside a dialog
extern const QString FORM_LIST_STYLE;     // a list of names beside it
extern const QString BTN_COMPACT;         // a secondary action inside a form row
extern const QString BTN_CONVERT;         // the pipeline's conversion action
extern const QString BTN_DARK;            // a dark action beside it

// The stock pages and their dialogs.
extern const QString BTN_GREY;                 // a quiet grey action beside a primary one
extern const QString SUBSECTION_HEADING_STYLE;  // a heading inside a page (14 px semibold)
extern const QString DIALOG_HINT_STYLE;        // a dialog's explanatory paragraph
extern const QString FINE_PRINT_STYLE;         // a small pale note under a form
extern const QString ALERT_COUNTER_STYLE;      // a count of things needing attention
extern const QString STRONG_TEXT_STYLE;        // a bold dark line (a table's caption)
extern const QString ALERT_INK;                // text of a row that needs attention
extern const QString NEUTRAL_STATUS_INK;       // a status without a colour of its own
// Figures judged against a target, and the best figure of a comparison.
extern const QString GOOD_INK;   // on target (a margin at or above it, the Primary tier)
extern const QString BAD_INK;    // below target
extern const QString BEST_FILL;  // the cell holding the best figure of a column
extern const QString BEST_INK;   // its text
extern const QString NOTE_INK;   // a line of figures under a form (the product editor's margins)
extern const QString BTN_SMALL;  // a small flat button beside a field
extern const QString DOCUMENT_TOTALS_STYLE;  // the document editor's live totals line

// The colour of a sidebar group heading.
QColor sidebar_heading_colour();
// The light palette the application runs under whatever the system's appearance: every role of
// every colour group set, so none is taken from the desktop's palette.
QPalette light_palette();
// The window background as a colour, for widgets that fill through their palette.
QColor window_background();

// The window icon's two colours: the badge and the mark on it.
QColor icon_badge_colour();
QColor icon_mark_colour();

// Colours (#rrggbb) and labels of the shared vocabularies, by their stored keys.
extern const std::map<QString, QString> URGENCY_COLOR;         // reorder urgency
extern const std::map<QString, QString> STAGE_COLOR;           // prospect status
extern const std::map<QString, QString> STAGE_FILL_COLOR;      // purchase-order fulfilment stage
extern const std::map<QString, QString> POSTURE_COLOR;         // stock posture status
extern const std::map<QString, QString> POSTURE_LABEL;
extern const std::map<QString, QString> AGENDA_URGENCY_COLOR;  // dashboard agenda urgency
extern const std::map<QString, QString> AGENDA_KIND_LABEL;     // dashboard agenda kind
extern const std::map<int, QString> TIER_LABEL;                // product tier 1..3

// Whether dose-free mode is on (read afresh each call).
using settings::dose_free;

}  // namespace cw::ui
