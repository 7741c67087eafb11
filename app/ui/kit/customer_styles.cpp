#include "app/ui/kit/customer_styles.h"

#include <QtGlobal>

#include <map>

// The kit's images live in a library linked statically, so they are registered by hand.
static void init_customer_kit_resources() { Q_INIT_RESOURCE(kit_resources); }

namespace cw::ui::customer_style {

// Written out rather than built from the theme's colours: those are constants of another file,
// whose initialisation need not come first.
const QString CAPTION = QStringLiteral("font-size: 13px; color: #64748b; margin-right: 4px;");

QString filter_field() {
    // A style sheet that shapes a combo box's button takes away the arrow the style would
    // draw, so the arrow is the kit's own image.
    static const bool registered = [] {
        init_customer_kit_resources();
        return true;
    }();
    (void)registered;
    return QStringLiteral(
        "QLineEdit, QComboBox { background: #f8fafc; border: 1px solid #e2e8f0; border-radius: 8px;"
        " padding: 6px 10px; color: #0f172a; }"
        "QComboBox { padding-right: 26px; }"
        "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 22px;"
        " border: none; background: transparent; }"
        "QComboBox::down-arrow { image: url(:/kit/arrow_down.png); width: 10px; height: 6px; }");
}

QString stage_ink(const QString& stage) {
    static const std::map<QString, QString> inks = {{QStringLiteral("active"), QStringLiteral("#15803d")},
                                                    {QStringLiteral("paused"), QStringLiteral("#a16207")},
                                                    {QStringLiteral("archived"), QStringLiteral("#64748b")}};
    const auto it = inks.find(stage);
    return it == inks.end() ? QStringLiteral("#334155") : it->second;
}

const QString DISTRIBUTOR_INK = QStringLiteral("#7c3aed");
const QString TOTAL_FILL = QStringLiteral("#f1f5f9");
const QString TOTAL_INK = QStringLiteral("#0f172a");

}  // namespace cw::ui::customer_style
