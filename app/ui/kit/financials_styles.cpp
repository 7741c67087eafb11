#include "app/ui/kit/financials_styles.h"

namespace cw::ui::financials_style {

// Written out rather than built from the theme's colours: those are constants of another file,
// whose initialisation need not come first.
const QString SYNC_BUTTON = QStringLiteral(
    "QPushButton { background: #0d9488; color: #ffffff; border: none; border-radius: 8px;"
    " padding: 8px 14px; font-weight: 600; }"
    "QPushButton:hover { background: #0f766e; }");
const QString BANNER = QStringLiteral(
    "QLabel { background: #fffbeb; border: 1px solid #fde68a; border-radius: 8px; padding: 10px 12px;"
    " font-size: 13px; color: #92400e; }");

QString kind_colour(const QString& kind) {
    if (kind == QLatin1String("sale")) return QStringLiteral("#16a34a");
    if (kind == QLatin1String("purchase")) return QStringLiteral("#b45309");
    if (kind == QLatin1String("expense")) return QStringLiteral("#b91c1c");
    return QStringLiteral("#0f172a");
}

}  // namespace cw::ui::financials_style
