#include "app/ui/kit/theme.h"

#include "app/core/settings.h"

namespace cw::ui {

const QString NAVY = QStringLiteral("#0C1322");
const QString BRASS = QStringLiteral("#D2A24C");

const QString BTN_PRIMARY = QStringLiteral(
    "QPushButton { background: %1; color: #22160A; border: none; border-radius: 8px;"
    " padding: 8px 16px; font-weight: 700; }"
    "QPushButton:hover { background: #E0B45E; }"
    "QPushButton:disabled { background: #e2e8f0; color: #94a3b8; }").arg(BRASS);

const QString BTN_SECONDARY = QStringLiteral(
    "QPushButton { background: #ffffff; color: %1; border: 1px solid #cbd5e1; border-radius: 8px;"
    " padding: 8px 16px; font-weight: 600; }"
    "QPushButton:hover { background: #f1f5f9; }"
    "QPushButton:disabled { color: #94a3b8; border-color: #e2e8f0; }").arg(NAVY);

const QString SECTION_HEADER = QStringLiteral(
    "font-size: 17px; font-weight: 700; color: %1; padding-bottom: 3px;"
    " border-bottom: 2px solid %2; margin-top: 12px;").arg(NAVY, BRASS);

const std::map<QString, QString> URGENCY_COLOR = {
    {"overdue", "#b91c1c"}, {"due_now", "#c2410c"}, {"soon", "#a16207"}, {"ok", "#15803d"}};

const std::map<QString, QString> STAGE_COLOR = {
    {"cold", "#64748b"}, {"warm", "#0891b2"}, {"hot", "#ea580c"}, {"closing", "#16a34a"}};

const std::map<QString, QString> STAGE_FILL_COLOR = {
    {"Draft", "#64748b"}, {"Sent", "#a16207"},    {"Awaiting payment", "#c2410c"},
    {"Paid", "#7c3aed"},  {"Shipped", "#0891b2"}, {"Received", "#16a34a"}};

const std::map<QString, QString> POSTURE_COLOR = {
    {"reorder", "#b91c1c"}, {"below_par", "#a16207"}, {"ok", "#15803d"}, {"idle", "#64748b"}};

const std::map<QString, QString> POSTURE_LABEL = {
    {"reorder", "reorder now"}, {"below_par", "below par"}, {"ok", "ok"}, {"idle", "idle"}};

const std::map<QString, QString> AGENDA_URGENCY_COLOR = {
    {"overdue", "#b91c1c"}, {"today", "#c2410c"}, {"soon", "#a16207"}, {"later", "#334155"}};

const std::map<QString, QString> AGENDA_KIND_LABEL = {
    {"reorder", "Reorder"}, {"delivery", "Delivery"}, {"group_buy", "Group buy"},
    {"promo", "Promo"},     {"prospect", "Pipeline"}, {"supply", "Supply"}};

const std::map<int, QString> TIER_LABEL = {{1, "Primary"}, {2, "Offered"}, {3, "Occasional"}};

const std::vector<std::pair<QString, QStringList>> NAV_GROUPS = {
    {"Overview", {"Dashboard", "Guide"}},
    {"Clients", {"Pipeline", "Customers", "Campaigns"}},
    {"Sourcing", {"Products", "Suppliers", "Lab Results"}},
    {"Inventory", {"Stock", "Supplies"}},
    {"Money", {"Financials", "Documents", "BTC Gains", "Forecast", "Reporting"}},
    {"Setup", {"Calculator", "Configure"}},
};

bool dose_free(db::Connection& conn) {
    const QString key = QStringLiteral("dosing_safe");
    const QVariant flag = settings::get_setting(conn, key, 0, settings::Cast::Integer);
    // A failed whole-number cast hands back the stored text.
    if (flag.typeId() != QMetaType::QString) return flag.toLongLong() != 0;
    if (flag.toString().trimmed().isEmpty()) return false;
    // "0.0" is what a real zero is stored as; it means off as much as "0" does.
    const QVariant number = settings::get_setting(conn, key, 0, settings::Cast::Real);
    if (number.typeId() != QMetaType::QString) return number.toDouble() != 0.0;
    return true;
}

}  // namespace cw::ui
