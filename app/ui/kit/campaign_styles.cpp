#include "app/ui/kit/campaign_styles.h"

#include <QtGlobal>

// The kit's images live in a library linked statically, so they are registered by hand.
static void init_kit_resources() { Q_INIT_RESOURCE(kit_resources); }

namespace cw::ui::campaign_style {

// Written out rather than built from the theme's colours: those are constants of another file,
// whose initialisation need not come first.
const QString CAPTION = QStringLiteral("font-size: 13px; color: #64748b;");
QString picker() {
    // The arrows come from the kit's own images: a style sheet that shapes a control's buttons
    // takes away the arrows the style would draw on them.
    static const bool registered = [] {
        init_kit_resources();
        return true;
    }();
    (void)registered;
    return QStringLiteral(
        "QComboBox, QSpinBox { background: #f8fafc; border: 1px solid #e2e8f0; border-radius: 8px;"
        " padding: 4px 8px; color: #0f172a; min-height: 20px; }"
        "QComboBox { padding-right: 24px; }"
        "QSpinBox { padding-right: 22px; }"
        "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 22px;"
        " border: none; background: transparent; }"
        "QSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 20px;"
        " border: none; background: transparent; }"
        "QSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 20px;"
        " border: none; background: transparent; }"
        "QComboBox::down-arrow, QSpinBox::down-arrow { image: url(:/kit/arrow_down.png); width: 10px; height: 6px; }"
        "QSpinBox::up-arrow { image: url(:/kit/arrow_up.png); width: 10px; height: 6px; }");
}

const QString CARD =
    QStringLiteral("QFrame#message_card { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 12px; }");
const QString CARD_CAPTION =
    QStringLiteral("font-size: 11px; font-weight: bold; color: #94a3b8; letter-spacing: 0.5px;");
const QString EDITOR = QStringLiteral(
    "QPlainTextEdit { background: #f8fafc; border: 1px solid #e2e8f0; border-radius: 8px; padding: 4px;"
    " font-size: 13px; color: #0f172a; }");
const QString TOKEN_HINT = QStringLiteral("font-size: 12px; color: #94a3b8;");
const QString PREVIEW = QStringLiteral(
    "QLabel { background: #f0fdf4; border: 1px solid #bbf7d0; border-radius: 8px; padding: 10px;"
    " font-size: 13px; color: #14532d; }");
const QString PREVIEW_PROBLEM = QStringLiteral(
    "QLabel { background: #fffbeb; border: 1px solid #fde68a; border-radius: 8px; padding: 10px;"
    " font-size: 13px; color: #92400e; }");
const QString STATUS = QStringLiteral("font-size: 13px; color: #64748b;");
const QString STATUS_FAILED = QStringLiteral("font-size: 13px; color: #b91c1c;");
const QString MISSING_FILL = QStringLiteral("#fee2e2");

}  // namespace cw::ui::campaign_style
