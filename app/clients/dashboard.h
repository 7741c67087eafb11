// What the Dashboard shows, read in one go: the run-rate cards, the agenda, the rolling
// inventory with the replay behind it, and the briefing; and the supplier order its one action
// starts, prefilled with everything below par. Reads only.
#pragma once

#include "app/clients/agenda.h"
#include "app/clients/franchisee.h"
#include "app/core/db.h"
#include "app/stock/inventory.h"

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace cw::dashboard {

struct Overview {
    franchisee::MoneySummary summary{};
    double owed_vials = 0.0;      // every open owed quantity
    int supplies_to_reorder = 0;  // supplies at or under their reorder point
    std::vector<agenda::AgendaItem> agenda{};
    std::map<std::int64_t, inventory::StockState> stock{};  // the replay the postures stand on
    std::vector<franchisee::StockPosture> postures{};        // every rolling-inventory row, in its order
    std::vector<QString> briefing{};
};

// The page's whole read, the agenda over `horizon_days`. Throws what its engines throw (a
// stored day that is no date in the ledger or an order), the agenda excepted, which leaves
// out a kind it cannot read.
Overview overview(db::Connection& conn, int horizon_days);

// Whether the reorder table lists a rolling-inventory row: below par, or addressed by orders
// in flight.
bool needs_reorder(const franchisee::StockPosture& posture);

// A supplier order of everything the rolling inventory suggests buying.
struct SuggestedOrder {
    struct Line {
        std::int64_t product_id = 0;
        double kits = 0;
        std::int64_t vials_per_kit = 10;
        double unit_cost = 0;  // per kit: the built-in catalogue's price, 0 without one
    };
    QString channel{};     // the latest order's channel, else "China Warehouse"
    double shipping = 0;  // the setting ship_cost_per_order; 90 when missing or 0
    std::vector<Line> lines{};
};

// Throws what rolling_inventory throws.
SuggestedOrder suggested_order(db::Connection& conn);

}  // namespace cw::dashboard
