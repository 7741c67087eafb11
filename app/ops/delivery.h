// The Deliver / Sell workflow as one call: the sale, the packet of supplies drawn for it and the
// packing slip, in that order of commits. What the dialog collected goes in; what it shows (the
// sale, the lot to label, the packet's shortfalls, the slip) comes out.
#pragma once

#include "app/clients/documents.h"
#include "app/clients/fulfillment.h"
#include "app/clients/sales.h"
#include "app/core/db.h"
#include "app/stock/fifo.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace cw::delivery {

struct Request {
    sales::DeliverOptions sale{};
    // The lot a label follow-up names: the oldest on the shelf before this delivery draws.
    bool want_lot = false;
    // Supplies packed with a delivery from stock; empty: none drawn.
    std::vector<fulfillment::KitLine> packet{};
    QString person_name{};  // the packet's ledger label and the slip's ship-to
    // The packing slip's product line (the packet's lines follow it); none: no slip.
    std::optional<documents::DocumentLineInput> slip_line{};
};

struct Outcome {
    sales::DeliverResult sale{};
    std::optional<fifo::SourceLot> lot{};
    std::vector<fulfillment::Shortfall> shortfalls{};  // of the packet
    std::optional<std::int64_t> slip_id{};
};

// The sale was recorded and a later step (the packet, the slip) failed: the sale stands, and
// what() says what failed. `done` is what was done before it: the sale, the lot to label and,
// when the slip failed, the packet's shortfalls.
class AfterSale : public std::runtime_error {
public:
    enum class Step { Packet, Slip };
    AfterSale(const std::string& what, Step failed_step, Outcome done_so_far)
        : std::runtime_error(what), failed(failed_step), done(std::move(done_so_far)) {}
    Step failed;
    Outcome done;
};

// Records the sale (sales::deliver: refused with its own errors, sales::DuplicateDelivery
// among them, before anything is written), then draws the packet and saves the slip, each of
// those a unit of its own after the sale's; their failure is AfterSale. Every unit joins a
// caller's.
Outcome deliver(db::Connection& conn, const Request& request);

}  // namespace cw::delivery
