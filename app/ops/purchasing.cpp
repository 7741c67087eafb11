#include "app/ops/purchasing.h"

#include "app/books/finance.h"
#include "app/core/dates.h"
#include "app/stock/orders.h"

#include <stdexcept>

namespace cw::purchasing {

namespace {

std::optional<db::Row> order_row(db::Connection& conn, std::int64_t order_id) {
    return conn.query_one("SELECT * FROM purchase_order WHERE id = ?", {order_id});
}

// One restock event per line with a product and vials above 0; a step of its caller's unit.
int write_restocks(db::Connection& conn, std::int64_t order_id, const db::Row& order, const QDate& day) {
    const QString channel = order.text_or_empty("channel");
    const QString source = channel.trimmed().isEmpty() ? QStringLiteral("Supplier") : channel;
    const QString note = orders::restock_note(order_id);
    int written = 0;
    for (const auto& line : conn.query("SELECT product_id, qty_kits, vials_per_kit FROM order_line "
                                       "WHERE order_id = ? ORDER BY id",
                                       {order_id})) {
        if (line.is_null("product_id")) continue;
        const double vials = line.opt_real("qty_kits").value_or(0.0) * orders::vials_per_kit(line.value("vials_per_kit"));
        if (vials <= 0) continue;
        conn.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, source_label, qty_in, status, "
                  "notes, order_id) VALUES(?, ?, 'restock', ?, ?, 'Closed', ?, ?)",
                  {dates::iso(day), line.value("product_id"), source, vials, note, order_id});
        ++written;
    }
    return written;
}

// A day the order and its restocks can carry: a null or impossible QDate, or one past the
// year 9999, would be written as empty text.
void check_day(const std::optional<QDate>& day) {
    if (day && !dates::in_iso_range(*day))
        throw std::invalid_argument("The delivered date is not a valid calendar date.");
}

// The purchase of a received order, created when missing and otherwise left alone.
void book_receipt(db::Connection& conn, std::int64_t order_id) {
    finance::record_purchase_for_order(conn, order_id, {.commit = false});
}

}  // namespace

// Receiving writes stock and books its cost in one unit, so an order is never received
// without its purchase (a later ensure_restocked would not retry the booking).
int ensure_restocked(db::Connection& conn, std::int64_t order_id, std::optional<QDate> delivered_date) {
    check_day(delivered_date);
    if (orders::has_restocks(conn, order_id)) return 0;
    const auto order = order_row(conn, order_id);
    if (!order) return 0;
    if (!delivered_date) delivered_date = dates::to_date(order->opt_text("delivered_date"));
    const QDate day = dates::today_or(delivered_date);

    db::Savepoint unit(conn, QStringLiteral("ensure_restocked"));
    const int written = write_restocks(conn, order_id, *order, day);
    book_receipt(conn, order_id);
    unit.release();
    conn.commit();
    return written;
}

int receive_order(db::Connection& conn, std::int64_t order_id, std::optional<QDate> delivered_date) {
    check_day(delivered_date);
    const auto order = order_row(conn, order_id);
    if (!order || order->text_or_empty("status") == QLatin1String("Received")) return 0;
    const QDate day = dates::today_or(delivered_date);

    db::Savepoint unit(conn, QStringLiteral("receive_order"));
    const int written = orders::has_restocks(conn, order_id) ? 0 : write_restocks(conn, order_id, *order, day);
    conn.exec("UPDATE purchase_order SET status = 'Received', delivered_date = ? WHERE id = ?",
              {dates::iso(day), order_id});
    book_receipt(conn, order_id);
    unit.release();
    conn.commit();
    return written;
}

OrderDeletion delete_order(db::Connection& conn, std::int64_t order_id) {
    OrderDeletion removed;
    db::Savepoint unit(conn, QStringLiteral("delete_order"));
    conn.exec("DELETE FROM order_line WHERE order_id = ?", {order_id});
    removed.lines = conn.changes();
    conn.exec("DELETE FROM inventory_event WHERE movement_type = 'restock' AND notes = ?", {orders::restock_note(order_id)});
    removed.restocks = conn.changes();
    removed.txns = finance::delete_purchase_for_order(conn, order_id, {.commit = false});
    conn.exec("DELETE FROM purchase_order WHERE id = ?", {order_id});
    unit.release();
    conn.commit();
    return removed;
}

}  // namespace cw::purchasing
