/*
 * Fixed style sheets: the two status strings differ only in colour, blue against red, while the
 * preview box's selector limits its border to labels.
 */
#include "app/ui/kit/label_styles.h"

namespace cw::ui::label_style {

const QString STATUS_PROGRESS = QStringLiteral("font-size: 12px; font-weight: 600; color: #0369a1;");
const QString STATUS_ERROR = QStringLiteral("font-size: 12px; font-weight: 600; color: #b91c1c;");
const QString PREVIEW_BOX = QStringLiteral("QLabel { background: #ffffff; border: 1px solid #cbd5e1; }");
const QString PREVIEW_CAPTION = QStringLiteral("font-size: 12px; font-weight: 600; color: #475569;");

}  // namespace cw::ui::label_style
