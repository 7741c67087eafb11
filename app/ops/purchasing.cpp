/*
 * Records what buying does to two ledgers at once, the stock events and the finance transactions.
 * Receiving runs through write_restocks and then book_receipt, whether it starts in
 * ensure_restocked, receive_order or save_order, and restock events already present are the sign
 * that the stock has been counted. save_order checks the draft, stores the order and receives it
 * in one unit, then updates the books in a second unit whose failure becomes text in the result.
 * record_invoice first settles which supply belongs to which line, then books the expenses and
 * receives the units by the same index.
 */
#include "app/ops/purchasing.h"

#include "app/books/btc.h"
#include "app/books/finance.h"
#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/core/rounding.h"
#include "app/core/settings.h"
#include "app/core/text.h"
#include "app/stock/orders.h"
#include "app/stock/supplies.h"

#include <cmath>
#include <stdexcept>

namespace cw::purchasing {

namespace {

// Gives nothing when the id is unknown, which both receiving functions answer with 0 events
// instead of an error.
std::optional<db::Row> order_row(db::Connection& conn, std::int64_t order_id) {
    return conn.query_one("SELECT * FROM purchase_order WHERE id = ?", {order_id});
}

// One restock event per line with a product and vials above 0; a step of its caller's unit.
int write_restocks(db::Connection& conn, std::int64_t order_id, const db::Row& order, const QDate& day) {
    const QString channel = order.text_or_empty("channel");
    // Trimming only decides whether the channel counts as blank; a channel with text goes into the
    // event as stored, and a blank one is replaced by 'Supplier'.
    const QString source = channel.trimmed().isEmpty() ? QStringLiteral("Supplier") : channel;
    // delete_order finds these events again by this exact note, so both places must take the text
    // from orders::restock_note.
    const QString note = orders::restock_note(order_id);
    int written = 0;
    for (const auto& line : conn.query("SELECT product_id, qty_kits, vials_per_kit FROM order_line "
                                       "WHERE order_id = ? ORDER BY id",
                                       {order_id})) {
        if (line.is_null("product_id")) continue;
        // A null kit count is read as 0 and dropped by the test below. With 2.5 kits and a kit
        // size that comes out as 10, the event brings 25 vials in.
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
    // An absent day passes, since the callers then choose a stored day or today themselves; only a
    // day that was given is tested.
    if (day && !dates::in_iso_range(*day))
        throw std::invalid_argument("The delivered date is not a valid calendar date.");
}

// The purchase of a received order, created when missing and otherwise left alone.
void book_receipt(db::Connection& conn, std::int64_t order_id) { finance::record_purchase_for_order(conn, order_id); }

}  // namespace

// Receiving writes stock and books its cost in one unit, so an order is never received
// without its purchase (a later ensure_restocked would not retry the booking).
int ensure_restocked(db::Connection& conn, std::int64_t order_id, std::optional<QDate> delivered_date) {
    check_day(delivered_date);
    // save_order gets here on each save of a received order, after its lines have been replaced.
    // Events from the first time end the call, so editing the lines later does not count stock a
    // second time.
    if (orders::has_restocks(conn, order_id)) return 0;
    const auto order = order_row(conn, order_id);
    if (!order) return 0;
    // The stored day is read only when the caller gave none, and before the unit opens, so stored
    // text that is not a date stops the call while nothing has been written.
    if (!delivered_date) delivered_date = dates::to_date(order->opt_text("delivered_date"));
    const QDate day = dates::today_or(delivered_date);

    db::UnitOfWork unit(conn);
    const int written = write_restocks(conn, order_id, *order, day);
    book_receipt(conn, order_id);
    // An exception from either step above leaves the function before this line, which is how a
    // failed booking takes the new stock events back with it.
    unit.commit();
    return written;
}

int receive_order(db::Connection& conn, std::int64_t order_id, std::optional<QDate> delivered_date) {
    check_day(delivered_date);
    const auto order = order_row(conn, order_id);
    // Stopping here for a received order also protects its delivered date, which the UPDATE below
    // would otherwise overwrite with the day of the second call.
    if (!order || order->text_or_empty("status") == QLatin1String("Received")) return 0;
    const QDate day = dates::today_or(delivered_date);

    db::UnitOfWork unit(conn);
    // Events can exist while the status is not yet 'Received', because ensure_restocked leaves the
    // status alone. They then stand as they are, and the function returns 0 although it still
    // changes the status.
    const int written = orders::has_restocks(conn, order_id) ? 0 : write_restocks(conn, order_id, *order, day);
    // The order takes the same day as the events written just above; events from an earlier
    // ensure_restocked keep the day they had.
    conn.exec("UPDATE purchase_order SET status = 'Received', delivered_date = ? WHERE id = ?",
              {dates::iso(day), order_id});
    book_receipt(conn, order_id);
    unit.commit();
    return written;
}

namespace {

// Every refusal of a draft, before its first write.
void check_draft(db::Connection& conn, const OrderDraft& d, const std::optional<QString>& delivered) {
    // An UPDATE that matches no row is not an error in SQL, so without this test an edit of a
    // deleted order would go on to insert lines for an order that is gone.
    if (d.order_id && !orders::load_order(conn, *d.order_id))
        throw std::invalid_argument(QStringLiteral("Order #%1 no longer exists.").arg(*d.order_id).toStdString());
    numbers::checked(d.shipping_cost, QStringLiteral("The shipping"));
    for (std::size_t i = 0; i < d.lines.size(); ++i) {
        const OrderLineDraft& l = d.lines[i];
        const auto what = [i](const char* figure) { return QStringLiteral("The %1 of line %2").arg(figure).arg(i + 1); };
        numbers::checked(l.qty_kits, what("kit count"));
        numbers::checked(l.vials_per_kit, what("kit size"));
        numbers::checked(l.unit_cost, what("cost per kit"));
        numbers::checked(l.line_total, what("line total"));
    }
    numbers::checked(d.books.btc_amount, QStringLiteral("The crypto amount"));
    numbers::checked(d.books.amount_usd, QStringLiteral("The USD value"));
    const orders::OrderArtifacts& a = d.artifacts;
    // The list takes the delivered day as save_order settled it, not the one in the artifacts, and
    // the purchase date only when a purchase is to be recorded, so a leftover date in unused book
    // fields does not block the save.
    for (const auto& day : {std::optional(d.ordered_date), a.sent_date, a.paid_date, a.expected_ship_date, delivered,
                            d.books.record ? std::optional(d.books.txn_date) : std::nullopt})
        if (const auto parsed = dates::to_date(day); parsed && !dates::in_iso_range(*parsed))
            throw std::invalid_argument(QStringLiteral("Invalid date: '%1'").arg(*day).toStdString());
}

// The order's columns and its lines replacing the stored ones; a step of its caller's unit.
std::int64_t write_order(db::Connection& conn, const OrderDraft& d, const QString& status,
                         const std::optional<QString>& delivered) {
    const orders::OrderArtifacts& a = d.artifacts;
    // One list serves both statements below. Its order has to match the SET columns of the UPDATE
    // and the column list of the INSERT, and the UPDATE adds the id at the end for its WHERE; a
    // new column must go into the same place in all three.
    db::Params values = {d.channel,
                         status,
                         d.ordered_date,
                         db::Value(delivered),
                         d.shipping_cost,
                         db::Value(text::trimmed_or_none(d.notes.value_or(QString()))),
                         db::Value(a.sent_date),
                         db::Value(a.wallet_address),
                         db::Value(a.payment_hash),
                         db::Value(a.paid_date),
                         db::Value(a.expected_ship_date),
                         db::Value(a.tracking_number),
                         a.payment_asset,
                         db::Value(d.supplier_id)};
    std::int64_t id = 0;
    if (d.order_id) {
        id = *d.order_id;
        values.push_back(id);
        conn.exec("UPDATE purchase_order SET channel = ?, status = ?, ordered_date = ?, delivered_date = ?, "
                  "shipping_cost = ?, notes = ?, sent_date = ?, wallet_address = ?, payment_hash = ?, paid_date = ?, "
                  "expected_ship_date = ?, tracking_number = ?, payment_asset = ?, supplier_id = ? WHERE id = ?",
                  values);
        // The lines of an edited order are deleted and inserted again, not matched one by one, so
        // the id of an order_line row is no lasting reference across saves.
        conn.exec("DELETE FROM order_line WHERE order_id = ?", {id});
    } else {
        conn.exec("INSERT INTO purchase_order (channel, status, ordered_date, delivered_date, shipping_cost, notes, "
                  "sent_date, wallet_address, payment_hash, paid_date, expected_ship_date, tracking_number, "
                  "payment_asset, supplier_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  values);
        // Has to be read before the line inserts below, which would replace the last inserted id
        // with that of a line.
        id = conn.last_insert_id();
    }
    for (const OrderLineDraft& l : d.lines)
        conn.exec("INSERT INTO order_line (order_id, product_id, qty_kits, vials_per_kit, unit_cost, line_total) "
                  "VALUES (?, ?, ?, ?, ?, ?)",
                  {id, db::Value(l.product_id), l.qty_kits, l.vials_per_kit, l.unit_cost, l.line_total});
    return id;
}

// The books kept in step with the draft; a unit of its own.
void keep_books(db::Connection& conn, std::int64_t id, const OrderDraft& d) {
    db::UnitOfWork unit(conn);
    if (d.books.record) {
        const double btc = d.books.btc_amount;
        const auto txn = finance::record_purchase_for_order(conn, id,
                                                            {.txn_date = d.books.txn_date,
                                                             .sync = true,
                                                             .btc_amount = btc,
                                                             .amount_usd = d.books.amount_usd,
                                                             .payment_asset = d.artifacts.payment_asset});
        // If an order was first saved with 0.01 BTC and is now saved with 0, the import is not run
        // and the disposals tied to its transaction are deleted by that transaction's id.
        if (btc > 0) btc::import_from_books(conn);
        else if (txn) conn.exec("DELETE FROM btc_disposal WHERE txn_id = ?", {*txn});
    } else {
        finance::delete_purchase_for_order(conn, id);
    }
    unit.commit();
}

}  // namespace

// The order, its lines and its receipt commit together: a 'Received' order is never stored
// without the stock it brought and the purchase receiving books, which the Orders page could
// not add later (it refuses to receive an order twice). The books' own step may fail on its
// own and leaves the order saved.
SaveResult save_order(db::Connection& conn, const OrderDraft& d) {
    SaveResult out;
    out.status = orders::status_for_stage(orders::fulfillment_stage(d.status_at_opening, d.artifacts));
    const bool received = out.status == QLatin1String("Received");
    std::optional<QString> delivered = d.artifacts.delivered_date;
    // Settled once, before the checks, so that the check, the stored column and the date of the
    // restock events share one day even if midnight passes during the save.
    if (received && !delivered) delivered = dates::iso(dates::today());
    check_draft(conn, d, delivered);

    {
        db::UnitOfWork unit(conn);
        out.order_id = write_order(conn, d, out.status, delivered);
        // ensure_restocked reads the order and its lines back from the database, so it must run
        // after write_order to see the channel and quantities just saved. Its unit sits inside
        // this one.
        if (received) out.restocks = ensure_restocked(conn, out.order_id, dates::to_date(delivered));
        unit.commit();
    }
    // The order's own unit has ended before this begins, so an exception from the books is turned
    // into a sentence for the caller and does not undo the order.
    try {
        keep_books(conn, out.order_id, d);
    } catch (const std::exception& e) {
        out.books_error = QStringLiteral("Order #%1 is saved, but its books entry was not updated: %2")
                              .arg(out.order_id)
                              .arg(QString::fromUtf8(e.what()));
    }
    // Asked of the database after both steps, because receiving may have created the purchase and
    // keep_books may have created or removed it.
    out.has_purchase = order_purchase(conn, out.order_id).has_value();
    return out;
}

std::optional<OrderPurchase> order_purchase(db::Connection& conn, std::int64_t order_id) {
    const auto r = conn.query_one("SELECT txn_date, btc_amount, amount_usd FROM finance_txn WHERE kind = 'purchase' "
                                  "AND order_id = ? ORDER BY id LIMIT 1",
                                  {order_id});
    if (!r) return std::nullopt;
    // The amounts stay optional, so a NULL column can be told from a stored 0.
    return OrderPurchase{.txn_date = r->text_or_empty("txn_date"),
                         .btc_amount = r->opt_real("btc_amount"),
                         .amount_usd = r->opt_real("amount_usd")};
}

// Rows that point at the order are deleted first and the order last, so the lines, events and
// purchases made for it do not stand in the way of its own DELETE. The two changes() counts are
// read straight after their statements, since the next DELETE would replace them.
OrderDeletion delete_order(db::Connection& conn, std::int64_t order_id) {
    OrderDeletion removed;
    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM order_line WHERE order_id = ?", {order_id});
    removed.lines = conn.changes();
    conn.exec("DELETE FROM inventory_event WHERE movement_type = 'restock' AND notes = ?", {orders::restock_note(order_id)});
    removed.restocks = conn.changes();
    removed.txns = finance::delete_purchase_for_order(conn, order_id);
    conn.exec("DELETE FROM purchase_order WHERE id = ?", {order_id});
    unit.commit();
    return removed;
}

namespace {

// The longest name a supply made from an invoice line gets.
constexpr qsizetype MAX_SUPPLY_NAME = 120;

// An absent figure passes, because the invoice's line figures are optional and record_invoice
// reads a missing quantity or cost as 0.
bool finite(const std::optional<double>& v) { return !v || std::isfinite(*v); }

// Every refusal comes before the first write, so a bad invoice leaves nothing behind.
// Returns the invoice's day, 'YYYY-MM-DD'.
QString check_invoice(const Invoice& inv) {
    if (!text::non_blank(inv.txn_date)) throw std::invalid_argument("Enter the invoice date.");
    const QString day = dates::iso(*dates::to_date(inv.txn_date));
    for (std::size_t i = 0; i < inv.lines.size(); ++i) {
        const InvoiceLine& line = inv.lines[i];
        // refuse throws, so the operator sees the first bad figure of the first bad line, with
        // lines counted from 1. Negative figures pass; NaN and infinities are what these tests
        // stop.
        const auto refuse = [i](const char* what) {
            throw std::invalid_argument(QStringLiteral("Line %1: the %2 is not a number.").arg(i + 1).arg(what).toStdString());
        };
        if (!finite(line.qty)) refuse("quantity");
        if (!finite(line.unit_cost)) refuse("unit cost");
        if (!finite(line.amount)) refuse("amount");
    }
    if (!std::isfinite(inv.tax)) throw std::invalid_argument("The tax is not a number.");
    if (!std::isfinite(inv.shipping)) throw std::invalid_argument("The shipping is not a number.");
    return day;
}

// "<source> · <text>", trimmed; none when nothing is left.
std::optional<QString> invoice_note(const std::optional<QString>& source, const QString& text) {
    // Source 'Shop' and text 'tape' give 'Shop · tape'; without a source the note is 'tape' alone.
    QString note = (source ? *source + QStringLiteral(" · ") : QString()) + text;
    note = note.trimmed();
    if (note.isEmpty()) return std::nullopt;
    return note;
}

}  // namespace

InvoiceBooking record_invoice(db::Connection& conn, const Invoice& inv) {
    const QString day = check_invoice(inv);
    const auto source = text::non_blank(inv.source);
    const auto ext_ref = text::non_blank(inv.ext_ref);
    const QString ref_text = ext_ref.value_or(QString());

    InvoiceBooking out;
    double sum = 0.0;
    // Rounds first and adds the rounded amount to the sum, so the total matches the stored rows:
    // three lines of 0.333 book 0.33 each and total 0.99, where adding first would give 1.00.
    const auto book = [&](double amount, const std::optional<QString>& category, const std::optional<QString>& notes,
                          std::optional<std::int64_t> supply_id) {
        const double cents = round_cents(amount);
        out.txn_ids.push_back(finance::insert_txn(conn, {.txn_date = day,
                                                         .kind = QStringLiteral("expense"),
                                                         .amount_usd = cents,
                                                         .method = inv.method,
                                                         .category = category,
                                                         .notes = notes,
                                                         .doc_path = inv.doc_path,
                                                         .ext_ref = ext_ref,
                                                         .supply_id = supply_id}));
        sum += cents;
    };

    db::UnitOfWork unit(conn);
    // Holds one entry per invoice line, empty where the line has no supply. Both branches below
    // push exactly one, which is what lets the next loop use the same index for lines and
    // supplies.
    std::vector<std::optional<std::int64_t>> supply_of;
    for (const InvoiceLine& line : inv.lines) {
        if (!line.create_supply) {
            supply_of.push_back(line.supply_id);
            continue;
        }
        // A line that asks for a new supply gets one even if it also names a supply_id. Lines are
        // not compared with one another, so two of them with the same description lead to two
        // add_supply calls.
        const auto name = text::non_blank(line.description);
        supply_of.push_back(supplies::add_supply(
            conn, {.name = name ? name->trimmed().left(MAX_SUPPLY_NAME) : QStringLiteral("Supply"),
                   .category = line.category,
                   .source = source}));
    }
    for (std::size_t i = 0; i < inv.lines.size(); ++i) {
        const InvoiceLine& line = inv.lines[i];
        const std::optional<std::int64_t> supply_id = supply_of[i];
        // An amount on the line wins over the product: 3 at 2.50 books 7.50 when no amount is
        // given, but 7.00 when the amount says 7.00.
        const double amount = line.amount ? *line.amount : line.qty.value_or(0.0) * line.unit_cost.value_or(0.0);
        const QString description = line.description.value_or(QString());
        // The test uses the rounded amount, so 0.004 counts as 0. A line with a description is
        // booked even at 0, and a skipped line receives no stock either.
        if (round_cents(amount) <= 0 && description.trimmed().isEmpty()) continue;
        book(amount, line.category, invoice_note(source, description), supply_id);
        // Quantity and unit cost are passed on as entered, absent ones included; the booked amount
        // plays no part in the stock.
        if (supply_id) supplies::receive_stock(conn, *supply_id, line.qty, line.unit_cost);
    }
    // Tax and shipping are not spread over the lines: they become expenses of their own without a
    // supply, and their notes carry the invoice number, as in 'Shop · sales tax 1042'.
    if (inv.tax > 0) book(inv.tax, inv.tax_category, invoice_note(source, "sales tax " + ref_text), std::nullopt);
    if (inv.shipping > 0)
        book(inv.shipping, inv.shipping_category, invoice_note(source, "shipping " + ref_text), std::nullopt);
    unit.commit();
    // Adding cents as doubles can leave a small error, as in 0.1 + 0.2 = 0.30000000000000004, and
    // this last rounding removes it.
    out.total = round_cents(sum);
    return out;
}

InvoiceForm invoice_form(db::Connection& conn) {
    InvoiceForm out;
    for (const db::Row& s : supplies::list_supplies(conn)) out.supplies.push_back({s.integer("id"), s.text_or_empty("name")});
    out.categories = supplies::category_choices(conn);
    out.documents_dir = settings::get_text(conn, QStringLiteral("documents_dir")).trimmed();
    return out;
}

}  // namespace cw::purchasing
