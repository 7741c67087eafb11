// First-in-first-out views of recorded history, recomputed on every call and never stored:
// the cost of goods of the vials delivered, drawn from received purchase orders in date order,
// and the provenance of the vials still on the shelf, drawn from every ledger row that brought
// vials in. Read-only.
#pragma once

#include "app/core/db.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cw::fifo {

// One received order's stock of one product.
struct CostLot {
    std::int64_t order_id = 0;
    std::optional<QString> date{};  // the order's delivered day, else its ordered day
    double vials = 0.0;             // kits × vials per kit (0 or NULL kit size: 10)
    double kit_cost = 0.0;          // the lines' totals, dollars
    double ship_alloc = 0.0;        // the product's share of the order's shipping, dollars
    double landed_per_vial = 0.0;   // (kit cost + shipping share) ÷ vials
    double remaining = 0.0;         // vials not drawn yet
};

// The cost of goods of a product's deliveries against its cost lots.
struct FifoCogs {
    double cogs = 0.0;                               // dollars, 2 decimals
    double vials_consumed = 0.0;                     // vials drawn from the lots (not rounded)
    std::optional<double> avg_cogs_per_vial{};       // 4 decimals; none when nothing was drawn
    double on_hand_vials = 0.0;                      // vials left in the lots
    double on_hand_value = 0.0;                      // dollars, 2 decimals
    std::optional<double> on_hand_per_vial{};        // 4 decimals; none when nothing is left
    double short_vials = 0.0;                        // delivered beyond the lots, 4 decimals, never below 0
    std::vector<CostLot> lots{};                     // each with its remaining vials after the draw
};

// One lot of vials still on the shelf.
struct SourceLot {
    std::int64_t event_id = 0;               // the ledger row that brought the vials in
    QString date{};                          // that row's day
    QString movement_type{};
    QString source{};                        // where the vials came from, as the operator reads it
    std::optional<QString> batch{};          // batch or lot number
    std::optional<std::int64_t> order_id{};  // the row's purchase order
    std::optional<std::int64_t> supplier_id{};  // the supplier assigned to the row (not the order's)
    double vials = 0.0;                      // still on the shelf, above 0
};

// The product's received orders as cost lots, oldest first (delivered day, else ordered day,
// as text, an order with neither first; then id).
std::vector<CostLot> product_lots(db::Connection& conn, std::int64_t product_id);
// The vials delivered to clients: qty_out of every 'deliver_use' row of the product.
double vials_consumed(db::Connection& conn, std::int64_t product_id);
// The deliveries drawn from the cost lots oldest first.
FifoCogs fifo_cogs(db::Connection& conn, std::int64_t product_id);
// The average cost of the vials drawn, else the cost per vial of what the lots hold; none
// without a received order of the product.
std::optional<double> booked_landed_per_vial(db::Connection& conn, std::int64_t product_id);
// Every row with vials in is a lot, whatever its type or status (a 'Pending' restock is on
// the shelf here); every row with vials out draws from the oldest lots (reservations do not).
// The lots with vials left, oldest first (day, then id), each with its provenance.
std::vector<SourceLot> on_hand_source_lots(db::Connection& conn, std::int64_t product_id);

}  // namespace cw::fifo
