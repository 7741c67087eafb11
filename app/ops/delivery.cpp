/*
 * Carries one delivery through in a fixed order on the caller's connection: look up the lot to
 * label, record the sale, draw the packet, save the slip. A single Outcome is filled along the
 * way. Errors from the lot lookup or the sale pass through unchanged, while a std::exception from
 * a later step becomes AfterSale carrying a copy of that Outcome.
 */
#include "app/ops/delivery.h"

namespace cw::delivery {

Outcome deliver(db::Connection& conn, const Request& request) {
    const sales::DeliverOptions& sale = request.sale;
    Outcome out;
    if (request.want_lot && sale.deliver_now) {
        // Must run before the sale: if the oldest lot holds 2 vials and the sale takes both, a
        // later lookup would name the next lot.
        const auto lots = fifo::on_hand_source_lots(conn, sale.product_id);
        if (!lots.empty()) out.lot = lots.front();
    }
    out.sale = sales::deliver(conn, sale);

    // The sale stands alone: the vials were handed over and the money booked, so a packet that
    // cannot be drawn or a slip that cannot be saved is reported, never a reason to take the
    // delivery back.
    const bool drawing = sale.deliver_now && !request.packet.empty();
    try {
        if (drawing)
            out.shortfalls = fulfillment::consume_packet(conn, sale.product_id, sale.vials,
                                                         {.person_id = sale.person_id,
                                                          .lines = request.packet,
                                                          .label = QStringLiteral("Packet for ") + request.person_name,
                                                          .when = sale.txn_date.isEmpty()
                                                                      ? std::nullopt
                                                                      : std::optional<QString>(sale.txn_date)})
                                 .shortfalls;
    } catch (const std::exception& e) {
        // The slip is not attempted after this, and `out.shortfalls` is still empty because the
        // failed call assigned nothing.
        throw AfterSale(e.what(), AfterSale::Step::Packet, out);
    }
    try {
        if (request.slip_line) {
            std::vector<documents::DocumentLineInput> lines{*request.slip_line};
            // Packet lines are listed only when drawn, at price zero: three supplies make a
            // four-line slip, or one line when the sale is not delivered now.
            if (drawing)
                for (const fulfillment::KitLine& line : request.packet)
                    lines.push_back({.description = line.name, .sku = {}, .qty = line.qty, .unit_price = 0.0});
            out.slip_id = documents::save_document(conn, {.kind = QStringLiteral("packing_slip"),
                                                          .person_id = sale.person_id,
                                                          .ship_to = request.person_name,
                                                          .lines = std::move(lines)});
        }
    } catch (const std::exception& e) {
        throw AfterSale(e.what(), AfterSale::Step::Slip, out);
    }
    return out;
}

}  // namespace cw::delivery
