#include "app/ui/kit/dashboard_styles.h"

namespace cw::ui::dashboard_style {

// Written out rather than built from the theme's colours: those are constants of another file,
// whose initialisation need not come first.
const QString BRIEFING_BOX = QStringLiteral(
    "QLabel#briefing { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 12px; padding: 16px;"
    " font-size: 14px; color: #1e293b; }");
const QString INBOUND_INK = QStringLiteral("#0369a1");

}  // namespace cw::ui::dashboard_style
