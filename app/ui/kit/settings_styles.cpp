#include "app/ui/kit/settings_styles.h"

#include "app/ui/kit/theme.h"

namespace cw::ui::settings_style {

const QString CARD = QStringLiteral("QFrame#settings_card { background: %1; border: 1px solid %2; border-radius: 12px; }")
                         .arg(SURFACE, BORDER);
const QString CARD_HEADING = QStringLiteral("font-size: 16px; font-weight: bold; color: %1;").arg(INK);
const QString CARD_TEXT = QStringLiteral("font-size: 13px; color: %1;").arg(MUTED);
const QString CARD_NOTE = QStringLiteral("font-size: 12px; color: %1;").arg(DISABLED_INK);
const QString VERSION_LINE = QStringLiteral("font-size: 12px; color: %1;").arg(MUTED);
const QString STRONG_CHECK = QStringLiteral("QCheckBox { font-weight: bold; color: %1; }").arg(INK);
const QString SCALE_CAPTION =
    QStringLiteral("font-size: 11px; font-weight: bold; color: %1; letter-spacing: 0.5px; margin-top: 4px;")
        .arg(DISABLED_INK);
const QString REFERENCE_BOX = QStringLiteral(
    "QLabel { background: #f0f9ff; border: 1px solid #bae6fd; border-radius: 10px; padding: 12px;"
    " font-size: 13px; color: #0c4a6e; }");
const QString IMPACT_BOX = QStringLiteral(
    "QLabel { background: %1; border: 1px solid %2; border-radius: 10px; padding: 12px;"
    " font-size: 13px; color: #1e293b; }")
                               .arg(SURFACE_ALT, BORDER);
const QString SAFETY_NET_BOX = QStringLiteral(
    "QLabel { background: #f0fdf4; border: 1px solid #bbf7d0; border-radius: 8px; padding: 8px 10px;"
    " font-size: 12px; color: #14532d; }");
const QString BUTTON_LIGHT = BTN_GREY + QStringLiteral("QPushButton { padding: 6px 12px; }");
const QString BUTTON_GREY = BTN_GREY;

}  // namespace cw::ui::settings_style
