#include "app/ui/kit/group_buy_styles.h"

namespace cw::ui::group_buy_style {

// Written out rather than built from the theme's colours: those are constants of another file,
// whose initialisation need not come first.
// The fields keep the application style's own frames and arrows (a style sheet on them would
// have to redraw every arrow); they take their fill from the card's palette.
const QString FORM_CARD = QStringLiteral(
    "QFrame#group_buy_form { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 12px; }"
    "QFrame#group_buy_form QLabel { font-size: 13px; color: #334155; }");
const QString FIELD_FILL = QStringLiteral("#f8fafc");
const QString SUMMARY_BOX = QStringLiteral(
    "QLabel { background: #f0fdf4; border: 1px solid #bbf7d0; border-radius: 10px; padding: 12px;"
    " font-size: 13px; color: #14532d; }");
const QString TABLE_HEADING = QStringLiteral("font-size: 15px; font-weight: bold; color: #0f172a;");

}  // namespace cw::ui::group_buy_style
