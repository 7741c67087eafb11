/*
 * Gathers the dashboard's figures from the other modules, handing on what one step has read to the
 * next: the owed items serve both the vial sum and the briefing, and the stock replay feeds the
 * rolling inventory. suggested_order runs the rolling inventory afresh and turns its suggested
 * kits into order lines.
 */
#include "app/clients/dashboard.h"

#include "app/clients/briefing.h"
#include "app/clients/groupbuy.h"
#include "app/core/settings.h"
#include "app/stock/catalog.h"
#include "app/stock/supplies.h"

namespace cw::dashboard {

namespace {

constexpr double DEFAULT_SHIPPING = 90.0;
const QString DEFAULT_CHANNEL = QStringLiteral("China Warehouse");

}  // namespace

Overview overview(db::Connection& conn, int horizon_days) {
    Overview o{.summary = franchisee::money_summary(conn)};
    const std::vector<franchisee::OwedItem> owed = franchisee::owed_to_people(conn);
    for (const franchisee::OwedItem& item : owed) o.owed_vials += item.qty;
    o.supplies_to_reorder = static_cast<int>(supplies::low_stock(conn).size());
    o.agenda = agenda::agenda_items(conn, std::nullopt, horizon_days);
    o.stock = inventory::compute_stock(conn);
    // Needs o.stock filled by the line before.
    o.postures = franchisee::rolling_inventory(conn, o.stock);
    o.briefing = briefing::briefing(conn, owed);
    return o;
}

bool needs_reorder(const franchisee::StockPosture& posture) {
    return posture.status == QLatin1String("reorder") || posture.status == QLatin1String("below_par") || posture.addressed;
}

SuggestedOrder suggested_order(db::Connection& conn) {
    SuggestedOrder order{.channel = DEFAULT_CHANNEL};
    // Blank channels are passed over, so a newest order without one does not hide the channel of
    // an earlier order.
    if (const auto latest = conn.query_one(QStringLiteral("SELECT channel FROM purchase_order "
                                                          "WHERE channel IS NOT NULL AND TRIM(channel) <> '' "
                                                          "ORDER BY id DESC LIMIT 1")))
        order.channel = latest->text("channel");
    const double shipping = settings::get_real(conn, QStringLiteral("ship_cost_per_order"), DEFAULT_SHIPPING);
    // The default above covers a missing setting; this covers a stored 0.
    order.shipping = shipping != 0.0 ? shipping : DEFAULT_SHIPPING;
    const std::int64_t per_kit = groupbuy::vials_per_kit(conn);
    for (const franchisee::StockPosture& p : franchisee::rolling_inventory(conn)) {
        if (p.suggested_kits <= 0) continue;
        const double kits = static_cast<double>(p.suggested_kits);
        // The price depends on channel and quantity, so the channel must be settled before this
        // loop.
        order.lines.push_back({.product_id = p.product_id, .kits = kits, .vials_per_kit = per_kit,
                               .unit_cost = catalog::kit_price(order.channel, p.code, kits).value_or(0.0)});
    }
    return order;
}

}  // namespace cw::dashboard
