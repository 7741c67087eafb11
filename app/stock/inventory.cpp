#include "app/stock/inventory.h"

#include "app/core/dates.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cw::inventory {

namespace {

using namespace std::string_view_literals;

// Product id to its slot in the replay's accumulators: a plain array when the ids are
// dense (the usual case), a hash otherwise. The replay looks one up for every event.
class ProductSlots {
public:
    explicit ProductSlots(const std::vector<std::int64_t>& ids) {
        std::int64_t max_id = 0;
        bool dense = true;
        for (auto id : ids) {
            if (id < 0) dense = false;
            max_id = std::max(max_id, id);
        }
        dense = dense && max_id <= 4 * static_cast<std::int64_t>(ids.size()) + 4096;
        if (dense) {
            table_.assign(static_cast<std::size_t>(max_id) + 1, -1);
            for (std::size_t i = 0; i < ids.size(); ++i) table_[static_cast<std::size_t>(ids[i])] = int(i);
        } else {
            for (std::size_t i = 0; i < ids.size(); ++i) hash_.emplace(ids[i], int(i));
        }
    }

    int find(std::int64_t id) const {
        if (!table_.empty() || hash_.empty()) {
            if (id < 0 || id >= static_cast<std::int64_t>(table_.size())) return -1;
            return table_[static_cast<std::size_t>(id)];
        }
        auto it = hash_.find(id);
        return it == hash_.end() ? -1 : it->second;
    }

private:
    std::vector<int> table_;
    std::unordered_map<std::int64_t, int> hash_;
};

using Stock = std::map<std::int64_t, StockState>;

// The whole ledger, event by event, as of `day`.
Stock replay(db::Connection& conn, const QDate& day) {
    std::vector<StockState> states;
    std::vector<std::int64_t> ids;
    {
        db::Statement products(conn, "SELECT id, code FROM product ORDER BY id");
        while (products.step()) {
            StockState s;
            s.product_id = products.integer(0);
            s.product_code = products.text(1);
            ids.push_back(s.product_id);
            states.push_back(std::move(s));
        }
    }
    const ProductSlots slot_of(ids);

    // Column positions of the ledger query below.
    enum { PRODUCT, TYPE, STATUS, QTY_IN, QTY_OUT, QTY_RESERVED, QTY_RELEASED, BORROWABLE, DUE_DATE };
    db::Statement events(conn,
                         "SELECT product_id, movement_type, status, qty_in, qty_out, qty_reserved, qty_released, "
                         "borrowable, due_date FROM inventory_event ORDER BY event_date, id");
    while (events.step()) {
        if (events.is_null(PRODUCT)) continue;
        const int slot = slot_of.find(events.integer(PRODUCT));
        if (slot < 0) continue;  // a product that no longer exists
        StockState& s = states[static_cast<std::size_t>(slot)];
        // A NULL status reads as 'Open': neither held back nor closed. NULL quantities read 0.
        const std::string_view status = events.text_view(STATUS);
        if (status == "Pending"sv && events.text_view(TYPE) == "restock"sv) {
            s.incoming += events.real(QTY_IN);
            continue;
        }
        s.physical += events.real(QTY_IN) - events.real(QTY_OUT);
        if (status == "Closed"sv) continue;
        const double net = events.real(QTY_RESERVED) - events.real(QTY_RELEASED);
        s.reserved += net;
        if (events.real(BORROWABLE) != 0.0) {
            const auto due = dates::to_date(events.text(DUE_DATE));  // NULL reads as the empty text
            if (!due || *due > day) s.borrowable += net;
        }
    }

    Stock out;
    for (auto& s : states) {
        s.available_now = s.physical - std::max(s.reserved, 0.0);
        s.available_if_borrowed = s.available_now + std::max(s.borrowable, 0.0);
        const std::int64_t id = s.product_id;
        out.emplace(id, std::move(s));
    }
    return out;
}

const char KEPT_REPLAY = 0;  // its address names the connection's slot for the replay

}  // namespace

Stock compute_stock(db::Connection& conn, std::optional<QDate> today) {
    const QDate day = dates::today_or(today);
    return db::keep_derived(conn, &KEPT_REPLAY, {"product", "inventory_event"}, day, [&] { return replay(conn, day); });
}

}  // namespace cw::inventory
