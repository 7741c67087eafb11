#include "app/stock/fifo.h"

#include "app/core/rounding.h"
#include "app/stock/coa.h"
#include "app/stock/orders.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <utility>

namespace cw::fifo {

namespace {

// Below this a lot counts as drawn out, so rounding dust of fractional vials never shows
// as a lot of 0.000000001 vials.
constexpr double TOLERANCE = 1e-9;

const QString SEPARATOR = QStringLiteral(" \u00b7 ");

std::optional<QString> set_text(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    return text;
}

// A line's vials: kits (missing as 0) × the kit size (0 or missing: 10).
double line_vials(const db::Row& line) {
    return line.opt_real("qty_kits").value_or(0.0) * orders::vials_per_kit(line.value("vials_per_kit"));
}

// Draws `wanted` vials from the lots oldest first; returns the vials drawn and, through
// `take`, what each draw cost.
template <typename Lot, typename Take>
double draw(std::vector<Lot>& lots, double wanted, Take&& take) {
    double drawn = 0.0;
    for (Lot& lot : lots) {
        if (drawn >= wanted) break;
        const double t = std::min(lot.remaining, wanted - drawn);
        if (t <= 0.0) continue;
        take(lot, t);
        lot.remaining -= t;
        drawn += t;
    }
    return drawn;
}

}  // namespace

std::vector<CostLot> product_lots(db::Connection& conn, std::int64_t product_id) {
    // Every line of every received order that carries the product: the product's lines make
    // the lot, all of the order's lines split its shipping.
    const auto rows = conn.query(
        "SELECT o.id AS order_id, COALESCE(NULLIF(o.delivered_date, ''), NULLIF(o.ordered_date, '')) AS day, "
        "o.shipping_cost, l.product_id, l.qty_kits, l.vials_per_kit, l.line_total "
        "FROM purchase_order o JOIN order_line l ON l.order_id = o.id "
        "WHERE o.status = 'Received' AND o.id IN (SELECT order_id FROM order_line WHERE product_id = ?) "
        "ORDER BY day, o.id, l.id",
        {product_id});

    std::vector<CostLot> lots;
    std::size_t i = 0;
    while (i < rows.size()) {
        const std::int64_t order_id = rows[i].integer("order_id");
        CostLot lot{.order_id = order_id, .date = rows[i].opt_text("day")};
        const double shipping = rows[i].opt_real("shipping_cost").value_or(0.0);
        double order_vials = 0.0;    // of every product, lines with vials only
        double product_share = 0.0;  // this product's vials in the split
        for (; i < rows.size() && rows[i].integer("order_id") == order_id; ++i) {
            const db::Row& line = rows[i];
            const std::optional<std::int64_t> line_product = line.opt_integer("product_id");
            const double vials = line_vials(line);
            if (line_product && vials > 0.0) {
                order_vials += vials;
                if (*line_product == product_id) product_share += vials;
            }
            if (line_product == product_id) {
                lot.vials += vials;
                lot.kit_cost += line.opt_real("line_total").value_or(0.0);
            }
        }
        if (lot.vials <= 0.0) continue;
        lot.ship_alloc = order_vials > 0.0 && shipping != 0.0 ? shipping * product_share / order_vials : 0.0;
        lot.landed_per_vial = (lot.kit_cost + lot.ship_alloc) / lot.vials;
        lot.remaining = lot.vials;
        lots.push_back(std::move(lot));
    }
    return lots;
}

double vials_consumed(db::Connection& conn, std::int64_t product_id) {
    const auto v = conn.scalar("SELECT TOTAL(qty_out) FROM inventory_event "
                               "WHERE product_id = ? AND movement_type = 'deliver_use'",
                               {product_id});
    return v ? v->as_real().value_or(0.0) : 0.0;
}

FifoCogs fifo_cogs(db::Connection& conn, std::int64_t product_id) {
    std::vector<CostLot> lots = product_lots(conn, product_id);
    const double consumed = vials_consumed(conn, product_id);
    double cost = 0.0;
    const double drawn =
        draw(lots, consumed, [&](const CostLot& lot, double take) { cost += take * lot.landed_per_vial; });

    FifoCogs out;
    double left = 0.0, value = 0.0;
    for (const CostLot& lot : lots) {
        left += lot.remaining;
        value += lot.remaining * lot.landed_per_vial;
    }
    out.cogs = round_half_even(cost, 2);
    out.vials_consumed = drawn;
    if (drawn > 0.0) out.avg_cogs_per_vial = round_half_even(cost / drawn, 4);
    out.on_hand_vials = left;
    out.on_hand_value = round_half_even(value, 2);
    if (left > 0.0) out.on_hand_per_vial = round_half_even(value / left, 4);
    out.short_vials = round_half_even(std::max(0.0, consumed - drawn), 4);
    out.lots = std::move(lots);
    return out;
}

std::optional<double> booked_landed_per_vial(db::Connection& conn, std::int64_t product_id) {
    const FifoCogs c = fifo_cogs(conn, product_id);
    return c.avg_cogs_per_vial ? c.avg_cogs_per_vial : c.on_hand_per_vial;
}

namespace {

struct ShelfLot {
    std::int64_t event_id = 0;
    QString date;
    QString movement_type;
    std::optional<QString> source_label;
    std::optional<std::int64_t> order_id;
    std::optional<QString> batch_lot;
    std::optional<std::int64_t> supplier_id;
    double remaining = 0.0;
};

std::optional<QString> opt_text(const db::Statement& s, int col) {
    if (s.is_null(col)) return std::nullopt;
    return s.text(col);
}

std::optional<std::int64_t> opt_integer(const db::Statement& s, int col) {
    if (s.is_null(col)) return std::nullopt;
    return s.integer(col);
}

// The rows a lot's story names, read once per computation however many lots name them.
class Names {
public:
    explicit Names(db::Connection& conn, std::int64_t product_id) : conn_(conn), product_id_(product_id) {}

    std::optional<QString> supplier(std::int64_t id) {
        if (!suppliers_) {
            suppliers_.emplace();
            for (const db::Row& r : conn_.query("SELECT id, name FROM supplier"))
                suppliers_->emplace(r.integer("id"), r.text_or_empty("name"));
        }
        const auto it = suppliers_->find(id);
        if (it == suppliers_->end()) return std::nullopt;
        return it->second;
    }

    // The order's supplier name and channel, each only when set; empty for an order that is gone.
    const QStringList& order_parts(std::int64_t id) {
        auto it = orders_.find(id);
        if (it != orders_.end()) return it->second;
        QStringList parts;
        if (const auto order = conn_.query_one("SELECT supplier_id, channel FROM purchase_order WHERE id = ?", {id})) {
            if (const auto sid = order->opt_integer("supplier_id"))
                if (const auto name = set_text(supplier(*sid))) parts << *name;
            if (const auto channel = set_text(order->opt_text("channel"))) parts << *channel;
        }
        return orders_.emplace(id, parts).first->second;
    }

    // The batch of the first of the product's active certificates for the order, newest first.
    std::optional<QString> certificate_batch(std::int64_t order_id) {
        auto it = batches_.find(order_id);
        if (it != batches_.end()) return it->second;
        std::optional<QString> batch;
        const auto certificates = coa::list_coas(conn_, {.product_id = product_id_, .order_id = order_id});
        if (!certificates.empty()) batch = set_text(certificates.front().batch_lot);
        return batches_.emplace(order_id, batch).first->second;
    }

private:
    db::Connection& conn_;
    std::int64_t product_id_;
    std::optional<std::map<std::int64_t, QString>> suppliers_;
    std::map<std::int64_t, QStringList> orders_;
    std::map<std::int64_t, std::optional<QString>> batches_;
};

// Where a lot came from and its batch, the first rule that applies: a supplier assigned to
// the row, the row's purchase order, an opening count, else the row's own label.
std::pair<QString, std::optional<QString>> provenance(Names& names, const ShelfLot& lot) {
    const std::optional<QString> label = set_text(lot.source_label);
    const std::optional<QString> batch = set_text(lot.batch_lot);
    if (lot.supplier_id) {
        QString source = names.supplier(*lot.supplier_id).value_or(QStringLiteral("Assigned supplier"));
        if (label) source += SEPARATOR + *label;
        return {source, batch};
    }
    if (lot.order_id) {
        const QStringList& parts = names.order_parts(*lot.order_id);
        QString source = parts.isEmpty() ? label.value_or(QStringLiteral("Order")) : parts.join(SEPARATOR);
        source += QStringLiteral(" (order #%1)").arg(*lot.order_id);
        return {source, batch ? batch : names.certificate_batch(*lot.order_id)};
    }
    if (lot.movement_type == QLatin1String("starting_balance")) return {QStringLiteral("Opening count"), batch};
    return {label.value_or(QStringLiteral("Manual restock")), batch};
}

}  // namespace

std::vector<SourceLot> on_hand_source_lots(db::Connection& conn, std::int64_t product_id) {
    // The draw needs only the quantities, which the product index carries; the story of a lot
    // is read only for the few lots that are left.
    struct Lot {
        std::int64_t event_id = 0;
        double remaining = 0.0;
        std::optional<QString> date{};
    };
    std::vector<Lot> lots;
    double consumed = 0.0;
    {
        db::Statement s(conn,
                        "SELECT id, qty_in, qty_out, event_date FROM inventory_event WHERE product_id = ? "
                        "AND (qty_in > 0 OR qty_out > 0) ORDER BY event_date, id",
                        {product_id});
        while (s.step()) {
            const double in = s.is_null(1) ? 0.0 : s.real(1);
            const double out = s.is_null(2) ? 0.0 : s.real(2);
            if (out > 0.0) consumed += out;
            if (in > 0.0) lots.push_back({s.integer(0), in, opt_text(s, 3)});
        }
    }
    draw(lots, consumed, [](const Lot&, double) {});

    // The lots' own columns in one walk over the product's in-rows, in the same order.
    std::vector<SourceLot> out;
    Names names(conn, product_id);
    std::size_t next = 0;
    while (next < lots.size() && lots[next].remaining <= TOLERANCE) ++next;
    if (next == lots.size()) return out;
    // Rows dated before the first lot left are spent; a lot without a date sorts first.
    const std::optional<QString>& from = lots[next].date;
    db::Statement s(conn,
                    QStringLiteral("SELECT id, event_date, movement_type, source_label, order_id, batch_lot, "
                                   "source_supplier_id FROM inventory_event WHERE product_id = ? AND qty_in > 0 ") +
                        (from ? QStringLiteral("AND event_date >= ? ") : QString()) +
                        QStringLiteral("ORDER BY event_date, id"),
                    from ? db::Params{product_id, *from} : db::Params{product_id});
    while (next < lots.size() && s.step()) {
        if (s.integer(0) != lots[next].event_id) continue;
        const ShelfLot lot{.event_id = lots[next].event_id,
                           .date = s.is_null(1) ? QString() : s.text(1),
                           .movement_type = s.is_null(2) ? QString() : s.text(2),
                           .source_label = opt_text(s, 3),
                           .order_id = opt_integer(s, 4),
                           .batch_lot = opt_text(s, 5),
                           .supplier_id = opt_integer(s, 6),
                           .remaining = lots[next].remaining};
        auto [source, batch] = provenance(names, lot);
        out.push_back({.event_id = lot.event_id,
                       .date = lot.date,
                       .movement_type = lot.movement_type,
                       .source = std::move(source),
                       .batch = std::move(batch),
                       .order_id = lot.order_id,
                       .supplier_id = lot.supplier_id,
                       .vials = lot.remaining});
        do ++next;
        while (next < lots.size() && lots[next].remaining <= TOLERANCE);
    }
    return out;
}

}  // namespace cw::fifo
