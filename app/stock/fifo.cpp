#include "app/stock/fifo.h"

#include "app/core/rounding.h"
#include "app/stock/coa.h"
#include "app/stock/orders.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <initializer_list>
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

// The statements of this file. Costing or tracing every product one after another runs each
// of them once per product; the connection keeps them prepared, so each call costs a reset
// and a bind instead of a parse and a plan.
enum Query {
    // Every line of every received order that carries the product: the product's lines make
    // the lot, all of the order's lines split its shipping.
    ORDER_LINES,
    DELIVERED,   // the product's vials delivered to clients
    MOVES,       // the product's rows with vials in or out, in ledger order (the product index)
    SHELF_ROW,   // one ledger row's story
    ORDER_ROW,   // an order's supplier and channel
    SUPPLIER,    // a supplier's name
    CERTIFIED,   // whether the product has an active certificate for the order
    QUERIES
};

const std::array<QString, QUERIES> SQL = {
    QStringLiteral(
        "SELECT o.id, COALESCE(NULLIF(o.delivered_date, ''), NULLIF(o.ordered_date, '')) AS day, o.shipping_cost, "
        "l.product_id, l.qty_kits, l.vials_per_kit, l.line_total "
        "FROM purchase_order o JOIN order_line l ON l.order_id = o.id "
        "WHERE o.status = 'Received' AND o.id IN (SELECT order_id FROM order_line WHERE product_id = ?) "
        "ORDER BY day, o.id, l.id"),
    QStringLiteral("SELECT TOTAL(qty_out) FROM inventory_event WHERE product_id = ? AND movement_type = 'deliver_use'"),
    QStringLiteral("SELECT id, qty_in, qty_out FROM inventory_event WHERE product_id = ? ORDER BY event_date, id"),
    QStringLiteral("SELECT event_date, movement_type, source_label, order_id, batch_lot, source_supplier_id "
                   "FROM inventory_event WHERE id = ?"),
    QStringLiteral("SELECT supplier_id, channel FROM purchase_order WHERE id = ?"),
    QStringLiteral("SELECT name FROM supplier WHERE id = ?"),
    QStringLiteral("SELECT 1 FROM coa WHERE product_id = ? AND order_id = ? AND active <> 0 LIMIT 1"),
};

// One run of a statement of this file, its parameters bound.
struct Read : db::Statement {
    Read(db::Connection& conn, Query query, std::initializer_list<std::int64_t> params)
        : db::Statement(conn, SQL[query], db::Params(params.begin(), params.end())) {}
    // The column as a Row holds it: number() for a number, row_text() for its text.
    db::Value number(int col) const { return value(col); }
    std::optional<QString> row_text(int col) const { return value(col).as_text(); }
};

// The reads of one call inside one transaction: outside one, every statement takes and drops
// the file's lock and looks for a hot journal, which costs more than the few rows most of
// them read; and what the call reads then comes from one state of the file. Inside the
// caller's transaction it is a savepoint. Nothing is written, so how it ends changes nothing.
template <typename F>
auto in_one_read(db::Connection& conn, F&& reads) {
    db::UnitOfWork unit(conn);
    auto out = reads();
    unit.commit();
    return out;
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
    enum { ORDER, DAY, SHIPPING, PRODUCT, KITS, PER_KIT, TOTAL };
    Read line(conn, ORDER_LINES, {product_id});
    std::vector<CostLot> lots;
    bool more = line.step();
    while (more) {
        const std::int64_t order_id = line.integer(ORDER);
        CostLot lot{.order_id = order_id, .date = line.row_text(DAY)};
        const double shipping = line.number(SHIPPING).as_real().value_or(0.0);
        double order_vials = 0.0;    // of every product, lines with vials only
        double product_share = 0.0;  // this product's vials in the split
        for (; more && line.integer(ORDER) == order_id; more = line.step()) {
            const std::optional<std::int64_t> line_product = line.number(PRODUCT).as_integer();
            // Kits (missing as 0) × the kit size (0 or missing: 10).
            const double vials =
                line.number(KITS).as_real().value_or(0.0) * orders::vials_per_kit(line.number(PER_KIT));
            if (line_product && vials > 0.0) {
                order_vials += vials;
                if (*line_product == product_id) product_share += vials;
            }
            if (line_product == product_id) {
                lot.vials += vials;
                lot.kit_cost += line.number(TOTAL).as_real().value_or(0.0);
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
    Read total(conn, DELIVERED, {product_id});
    return total.step() ? total.number(0).as_real().value_or(0.0) : 0.0;
}

FifoCogs fifo_cogs(db::Connection& conn, std::int64_t product_id) {
    auto [lots, consumed] = in_one_read(conn, [&] {
        return std::pair(product_lots(conn, product_id), vials_consumed(conn, product_id));
    });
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
    QString date{};
    QString movement_type{};
    std::optional<QString> source_label{};
    std::optional<std::int64_t> order_id{};
    std::optional<QString> batch_lot{};
    std::optional<std::int64_t> supplier_id{};
    double remaining = 0.0;
};

// The rows a lot's story names, read once per computation however many lots name them.
class Names {
public:
    explicit Names(db::Connection& conn, std::int64_t product_id) : conn_(conn), product_id_(product_id) {}

    // The supplier's name (empty when it has none); none for a supplier that is gone.
    std::optional<QString> supplier(std::int64_t id) {
        auto it = suppliers_.find(id);
        if (it != suppliers_.end()) return it->second;
        std::optional<QString> name;
        Read row(conn_, SUPPLIER, {id});
        if (row.step()) name = row.row_text(0).value_or(QString());
        return suppliers_.emplace(id, name).first->second;
    }

    // The order's supplier name and channel, each only when set; empty for an order that is gone.
    const QStringList& order_parts(std::int64_t id) {
        auto it = orders_.find(id);
        if (it != orders_.end()) return it->second;
        QStringList parts;
        std::optional<std::int64_t> supplier_id;
        std::optional<QString> channel;
        {
            Read order(conn_, ORDER_ROW, {id});
            if (order.step()) {
                supplier_id = order.number(0).as_integer();
                channel = order.row_text(1);
            }
        }
        if (supplier_id)
            if (const auto name = set_text(supplier(*supplier_id))) parts << *name;
        if (const auto set = set_text(channel)) parts << *set;
        return orders_.emplace(id, parts).first->second;
    }

    // The batch of the first of the product's active certificates for the order, newest first.
    // The product's certificates are read once, at the first order that has one.
    std::optional<QString> certificate_batch(std::int64_t order_id) {
        if (!Read(conn_, CERTIFIED, {product_id_, order_id}).step()) return std::nullopt;
        if (!certificates_) certificates_ = coa::list_coas(conn_, {.product_id = product_id_});
        for (const coa::CoaListing& certificate : *certificates_)
            if (certificate.order_id == order_id) return set_text(certificate.batch_lot);
        return std::nullopt;
    }

private:
    db::Connection& conn_;
    std::int64_t product_id_;
    std::map<std::int64_t, std::optional<QString>> suppliers_;
    std::map<std::int64_t, QStringList> orders_;
    std::optional<std::vector<coa::CoaListing>> certificates_;  // newest first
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

std::vector<SourceLot> shelf_lots(db::Connection& conn, std::int64_t product_id) {
    // The draw needs only the quantities, which the product index carries; the story of a lot
    // is read only for the few lots that are left.
    struct Lot {
        std::int64_t event_id = 0;
        double remaining = 0.0;
    };
    std::vector<Lot> lots;
    double consumed = 0.0;
    {
        Read move(conn, MOVES, {product_id});
        while (move.step()) {
            const double in = move.real(1);  // NULL reads 0
            const double out = move.real(2);
            if (out > 0.0) consumed += out;
            if (in > 0.0) lots.push_back({move.integer(0), in});
        }
    }
    draw(lots, consumed, [](const Lot&, double) {});

    std::vector<SourceLot> out;
    Names names(conn, product_id);
    for (const Lot& left : lots) {
        if (left.remaining <= TOLERANCE) continue;
        ShelfLot lot{.event_id = left.event_id, .remaining = left.remaining};
        {
            Read row(conn, SHELF_ROW, {left.event_id});
            if (!row.step()) continue;  // deleted by another connection since
            lot.date = row.text(0);
            lot.movement_type = row.text(1);
            lot.source_label = row.row_text(2);
            lot.order_id = row.number(3).as_integer();
            lot.batch_lot = row.row_text(4);
            lot.supplier_id = row.number(5).as_integer();
        }
        auto [source, batch] = provenance(names, lot);
        out.push_back({.event_id = lot.event_id,
                       .date = lot.date,
                       .movement_type = lot.movement_type,
                       .source = std::move(source),
                       .batch = std::move(batch),
                       .order_id = lot.order_id,
                       .supplier_id = lot.supplier_id,
                       .vials = lot.remaining});
    }
    return out;
}

}  // namespace

std::vector<SourceLot> on_hand_source_lots(db::Connection& conn, std::int64_t product_id) {
    return in_one_read(conn, [&] { return shelf_lots(conn, product_id); });
}

}  // namespace cw::fifo
