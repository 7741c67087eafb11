/*
 * Reads and writes lab results, each optionally tied to a product, a supplier and a purchase
 * order, and offers orders to pick from. Every read of a result goes through one row reader, and
 * the latest result is simply the first row of the filtered listing, so both follow the same
 * order. Saving checks the date and link first, then inserts or updates inside a unit of work that
 * is committed only when a row was written.
 */
#include "app/stock/coa.h"

#include "app/core/dates.h"
#include "app/core/links.h"
#include "app/core/text.h"

#include <QDate>

#include <stdexcept>
#include <utility>

namespace cw::coa {

namespace {

// The left joins keep results whose product or supplier is absent. The aliases are the names
// listing_of reads, kept apart from the columns c.* brings.
const QString LISTING_SELECT = QStringLiteral(
    "SELECT c.*, p.code AS product_code, p.name AS product_name, s.name AS supplier_name FROM coa c "
    "LEFT JOIN product p ON p.id = c.product_id LEFT JOIN supplier s ON s.id = c.supplier_id");
// A result without a test date takes its place by the day it was recorded.
const QString NEWEST_FIRST = QStringLiteral(" ORDER BY COALESCE(c.test_date, c.created_at) DESC, c.id DESC");

// The text columns of a row, in the editor's order.
const std::pair<const char*, std::optional<QString> Coa::*> TEXTS[] = {
    {"batch_lot", &Coa::batch_lot}, {"test_date", &Coa::test_date}, {"purity", &Coa::purity},
    {"lab", &Coa::lab},             {"result", &Coa::result},       {"doc_url", &Coa::doc_url},
    {"doc_path", &Coa::doc_path},   {"notes", &Coa::notes},
};

// Fills the part that a plain result and a listing share, so the query must return every coa
// column under its own name. A NULL active reads as inactive, as it does in the SQL test active <>
// 0.
void read_row(const db::Row& row, Coa& c) {
    c.id = row.integer("id");
    c.product_id = row.opt_integer("product_id");
    c.supplier_id = row.opt_integer("supplier_id");
    c.order_id = row.opt_integer("order_id");
    for (const auto& [column, member] : TEXTS) c.*member = row.opt_text(QString::fromLatin1(column));
    c.active = row.opt_integer("active").value_or(0) != 0;
    c.created_at = row.text_or_empty("created_at");
}

// Ends in a space because callers append their WHERE or ORDER BY directly.
const QString ORDER_SELECT = QStringLiteral(
    "SELECT o.id, o.ordered_date, s.name AS supplier_name FROM purchase_order o "
    "LEFT JOIN supplier s ON s.id = o.supplier_id ");

OrderChoice order_of(const db::Row& row) {
    return {.id = row.integer("id"),
            .ordered_date = row.opt_text("ordered_date"),
            .supplier_name = row.opt_text("supplier_name")};
}

CoaListing listing_of(const db::Row& row) {
    CoaListing l;
    read_row(row, l);
    l.product_code = row.opt_text("product_code");
    l.product_name = row.opt_text("product_name");
    l.supplier_name = row.opt_text("supplier_name");
    return l;
}

}  // namespace

std::vector<CoaListing> list_coas(db::Connection& conn, const CoaFilter& filter) {
    QStringList where;
    db::Params params;
    if (filter.active_only) where << QStringLiteral("c.active <> 0");
    // Adds a condition and its value together, keeping placeholders and parameters in step:
    // product 5 and order 9 add two conditions and the values 5 and 9, in that order.
    const auto narrow = [&](const char* condition, const std::optional<std::int64_t>& id) {
        if (!id) return;
        where << QString::fromLatin1(condition);
        params.push_back(*id);
    };
    narrow("c.product_id = ?", filter.product_id);
    narrow("c.supplier_id = ?", filter.supplier_id);
    narrow("c.order_id = ?", filter.order_id);
    QString sql = LISTING_SELECT;
    if (!where.isEmpty()) sql += " WHERE " + where.join(" AND ");
    std::vector<CoaListing> out;
    for (const db::Row& row : conn.query(sql + NEWEST_FIRST, params)) out.push_back(listing_of(row));
    return out;
}

std::optional<Coa> get_coa(db::Connection& conn, std::int64_t coa_id) {
    const auto row = conn.query_one("SELECT * FROM coa WHERE id = ?", {coa_id});
    if (!row) return std::nullopt;
    Coa c;
    read_row(*row, c);
    return c;
}

std::optional<CoaListing> latest_coa(db::Connection& conn, std::int64_t product_id,
                                     std::optional<std::int64_t> supplier_id) {
    // Relies on the listing being newest first. Without a supplier, results from any supplier
    // compete; active_only keeps its default.
    auto rows = list_coas(conn, {.product_id = product_id, .supplier_id = supplier_id});
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::int64_t coa_count(db::Connection& conn, std::int64_t product_id, std::optional<std::int64_t> supplier_id) {
    QString sql = QStringLiteral("SELECT COUNT(*) FROM coa WHERE active <> 0 AND product_id = ?");
    db::Params params{product_id};
    if (supplier_id) {
        sql += " AND supplier_id = ?";
        params.push_back(*supplier_id);
    }
    // COUNT yields a row even when nothing matches, so the result can be dereferenced.
    return conn.scalar(sql, params)->as_integer().value_or(0);
}

std::int64_t upsert_coa(db::Connection& conn, const CoaFields& f) {
    // A blank date becomes NULL, not empty text; otherwise COALESCE in the sort order would not
    // fall back to the recording day.
    const auto test_date = text::non_blank(f.test_date);
    if (test_date) {
        const QDate day = QDate::fromString(*test_date, QStringLiteral("yyyy-MM-dd"));
        // Writing the parsed day back and comparing lets through only text already in the stored
        // form, which keeps the sort by date meaningful.
        if (!dates::in_iso_range(day) || dates::iso(day) != *test_date)
            throw std::invalid_argument(
                QStringLiteral("The test date '%1' is not a day written as YYYY-MM-DD; the lab result was not saved.")
                    .arg(*test_date)
                    .toStdString());
    }
    const auto doc_url = text::non_blank(f.doc_url);
    if (doc_url && !links::is_web_link(*doc_url))
        throw std::invalid_argument(
            QStringLiteral("The verification link '%1' is not a web address (http or https); the lab result was not "
                           "saved.")
                .arg(*doc_url)
                .toStdString());
    // Both statements below take these twelve values in this order; the update adds the id as a
    // thirteenth.
    const db::Params values{f.product_id,
                            f.supplier_id,
                            f.order_id,
                            text::non_blank(f.batch_lot),
                            test_date,
                            text::non_blank(f.purity),
                            text::non_blank(f.lab),
                            text::non_blank(f.result),
                            doc_url,
                            text::non_blank(f.doc_path),
                            text::non_blank(f.notes),
                            f.active ? 1 : 0};
    db::UnitOfWork unit(conn);
    std::int64_t id = 0;
    // No id and an id of 0 both mean a new result.
    if (f.coa_id && *f.coa_id != 0) {
        id = *f.coa_id;
        db::Params params = values;
        params.push_back(id);
        conn.exec("UPDATE coa SET product_id = ?, supplier_id = ?, order_id = ?, batch_lot = ?, test_date = ?, "
                  "purity = ?, lab = ?, result = ?, doc_url = ?, doc_path = ?, notes = ?, active = ? WHERE id = ?",
                  params);
        // Saving over a result deleted meanwhile must not look like a save.
        if (conn.changes() == 0)
            throw std::out_of_range(
                QStringLiteral("Lab result #%1 no longer exists; nothing was saved.").arg(id).toStdString());
    } else {
        conn.exec("INSERT INTO coa (product_id, supplier_id, order_id, batch_lot, test_date, purity, lab, result, "
                  "doc_url, doc_path, notes, active) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  values);
        id = conn.last_insert_id();
    }
    unit.commit();
    return id;
}

// Deleting an id that does not exist is not reported and changes nothing.
void delete_coa(db::Connection& conn, std::int64_t coa_id) {
    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM coa WHERE id = ?", {coa_id});
    unit.commit();
}

// Orders without an ordered date are placed by their creation time, and ties go to the higher id,
// so the limit cuts off at a definite place.
std::vector<OrderChoice> recent_orders(db::Connection& conn, int limit) {
    std::vector<OrderChoice> out;
    for (const db::Row& row :
         conn.query(ORDER_SELECT + "ORDER BY COALESCE(o.ordered_date, o.created_at) DESC, o.id DESC LIMIT ?", {limit}))
        out.push_back(order_of(row));
    return out;
}

// Finds an order by id whatever its age, including one beyond the limit of recent_orders.
std::optional<OrderChoice> order_choice(db::Connection& conn, std::int64_t order_id) {
    const auto row = conn.query_one(ORDER_SELECT + "WHERE o.id = ?", {order_id});
    if (!row) return std::nullopt;
    return order_of(*row);
}

}  // namespace cw::coa
