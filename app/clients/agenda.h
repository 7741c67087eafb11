// The dated obligations of the coming days in one time-ordered list: client reorders,
// supplier deliveries on their way, the group-buy deadline, local promos that end, prospects
// about to start and consumable supplies to restock. Nothing here is computed anew: each
// kind comes from the engine that owns it, so its dates and figures match the page where the
// obligation is handled. Reads only.
#pragma once

#include "app/core/db.h"

#include <QDate>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace cw::agenda {

// One dated obligation.
struct AgendaItem {
    QString date{};          // 'YYYY-MM-DD'
    long long days_out = 0;  // whole days from today to `date`; negative once passed
    QString kind{};          // 'reorder', 'delivery', 'group_buy', 'promo', 'prospect' or 'supply'
    QString title{};
    QString detail{};
    QString urgency{};  // 'overdue' (before today), 'today', 'soon' (up to SOON_DAYS ahead) or 'later'
    QString nav_key{};  // the sidebar key or inner-tab label of the page that handles it

    bool operator==(const AgendaItem&) const = default;
};

// The last day out that is still 'soon'.
inline constexpr long long SOON_DAYS = 3;
// The urgencies in the order they sort within one day.
extern const std::map<QString, int> URGENCY_ORDER;

// The urgency band of an item `days_out` days away.
QString urgency_of(long long days_out);

// Every obligation dated on or before today + `horizon_days` (a negative horizon counts as
// 0), overdue ones included, by date, then urgency; items of one date keep the order of the
// kinds (reorder, delivery, group buy, promo, prospect, supply) and each kind's own order.
// Never fails on stored data: a kind whose reading fails (a stored date that is no date, a
// setting that is not a number, an engine that refuses) is left out and the others stay.
std::vector<AgendaItem> agenda_items(db::Connection& conn, const std::optional<QDate>& today = std::nullopt,
                                     int horizon_days = 14);

}  // namespace cw::agenda
