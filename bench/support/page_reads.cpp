/*
 * Supplies the queries whose bare scan a page's figures are set beside, each paired with the
 * positions of its text columns. Most lists are written by hand and built once, on first use;
 * books() is put together for the period asked, and customers() is recorded by tracing the real
 * work. Whatever their source, bare_scans() steps them in list order on the caller's connection.
 */
#include "support/page_reads.h"

#include "support/dataset.h"

#include "app/clients/customers.h"

#include <sqlite3.h>

#include <set>
#include <string_view>

namespace cw::bench {

namespace {

// The positions of the columns that hold text on the first rows `scan` returns.
std::vector<int> text_columns(db::Connection& conn, const Scan& scan) {
    // Judged from the values of at most 200 rows, since the columns of a recorded query are not
    // known beforehand. A column that is NULL in all of them, or a query without rows, yields no
    // position, and bare_scan then reads that column as a number. The set gives each position
    // once, in ascending order.
    std::set<int> texts;
    db::Statement rows(conn, scan.sql, scan.params);
    for (int n = 0; n < 200 && rows.step(); ++n)
        for (int c = 0; c < rows.column_count(); ++c)
            if (rows.value(c).is_text()) texts.insert(c);
    return {texts.begin(), texts.end()};
}

// Goes by the first keyword after leading white space, in either case, so inserts, updates and
// transaction statements are left out of the scans.
bool is_read(const QString& sql) {
    const QString head = sql.trimmed().left(6).toUpper();
    return head.startsWith(QLatin1String("SELECT")) || head.startsWith(QLatin1String("WITH"));
}

}  // namespace

Scans joined(std::initializer_list<Scans> groups) {
    Scans out;
    for (const Scans& g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
}

void bare_scans(db::Connection& conn, const Scans& scans) {
    for (const Scan& s : scans) bare_scan(conn, s.sql, s.texts, s.params);
}

// Runs `work` once for real, with whatever it writes, and returns its reads in the order they
// started. Repeats are kept: a query run three times gives three scans, so the reference pays for
// it as often as the work did.
Scans statements_run(db::Connection& conn, const std::function<void()>& work) {
    std::vector<QString> run;
    const auto on_statement = [](unsigned, void* context, void* statement, void* text) -> int {
        // A statement a trigger runs is reported with its text as an SQL comment.
        if (text && std::string_view(static_cast<const char*>(text)).substr(0, 2) == "--") return 0;
        // The expanded text has the bound values written in as literals, so the scan can run later
        // without parameters. SQLite allocates it and the caller must free it; when it returns
        // null the statement is skipped.
        if (char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement))) {
            static_cast<std::vector<QString>*>(context)->push_back(QString::fromUtf8(expanded));
            sqlite3_free(expanded);
        }
        return 0;
    };
    sqlite3_trace_v2(conn.handle(), SQLITE_TRACE_STMT, on_statement, &run);
    try {
        work();
    } catch (...) {
        // The hook holds the address of the local `run`, so it must be gone before the exception
        // leaves this function, or the connection's next statement would write through a dangling
        // pointer.
        sqlite3_trace_v2(conn.handle(), 0, nullptr, nullptr);
        throw;
    }
    sqlite3_trace_v2(conn.handle(), 0, nullptr, nullptr);
    // Tracing has to be off by now: text_columns steps each query again on this connection, and a
    // live hook would append to `run` while the loop walks it.
    Scans out;
    for (const QString& sql : run)
        if (is_read(sql)) {
            Scan scan{sql, {}};
            scan.texts = text_columns(conn, scan);
            out.push_back(std::move(scan));
        }
    return out;
}

namespace reads {

// The numbers after each query are zero-based places in its select list, here movement_type,
// status and due_date. They must be adjusted whenever a column is added or moved.
const Scans& ledger() {
    static const Scans scans = {{"SELECT product_id, movement_type, status, qty_in, qty_out, qty_reserved, qty_released, "
                                 "borrowable, due_date FROM inventory_event ORDER BY event_date, id",
                                 {1, 2, 8}}};
    return scans;
}

const Scans& client_book() {
    static const Scans scans = {
        {"SELECT * FROM person", {1, 2}},
        {"SELECT * FROM stack_item", {}},
        {"SELECT * FROM product", {1, 2}},
        {"SELECT id, supplier_id, product_id, channel, cost_per_vial, cost_full_kit FROM supplier_product", {3}},
        {"SELECT offering_id, id, min_kits, cost_per_kit FROM supplier_price_tier", {}},
        {"SELECT id, ship_cost, default_lead_days FROM supplier", {}},
        {"SELECT template_id, week_start, weekly_dose_mg FROM dose_step", {}}};
    return scans;
}

// The person query also selects a name, so its dates sit at 6 and 7 where the stack_item query has
// them at 5 and 6.
const Scans& reorder_alerts() {
    static const Scans scans = {
        {"SELECT key, value FROM setting", {0, 1}},
        {"SELECT id, code, strength_mg, reorder_lead_days, typical_vials_per_month, shelf_life_days, price_unit, "
         "price_half_kit, price_full_kit FROM product",
         {1}},
        {"SELECT template_id, week_start, weekly_dose_mg FROM dose_step", {}},
        {"SELECT person_id, product_id, current_vials, weekly_dose_mg, dose_template_id, titration_start_date, "
         "last_opened_date FROM stack_item",
         {5, 6}},
        {"SELECT id, name, product_id, current_vials, weekly_dose_mg, dose_template_id, titration_start_date, "
         "last_opened_date FROM person WHERE stage = 'active'",
         {1, 6, 7}}};
    return scans;
}

const Scans& owed() {
    static const Scans scans = {
        {"SELECT person_id, product_id, qty_reserved, qty_released, status FROM inventory_event "
         "WHERE movement_type = 'reserve_owed'",
         {4}},
        {"SELECT id, name FROM person", {1}},
        {"SELECT id, code FROM product", {1}}};
    return scans;
}

const Scans& forecast() {
    static const Scans scans = joined(
        {client_book(),
         {{"SELECT supplier_id, channel, ordered_date, delivered_date FROM purchase_order WHERE status = 'Received'",
           {1, 2, 3}},
          {"SELECT metric, target FROM goal", {0}}}});
    return scans;
}

// Recorded afresh on each call, since the expanded queries and their text columns depend on the
// data in `conn`.
Scans customers(db::Connection& conn) {
    return statements_run(conn, [&] { customers::customer_list(conn, {.stage = QStringLiteral("active")}); });
}

const Scans& products() {
    static const Scans scans = {
        {"SELECT * FROM product", {1, 2}},
        {"SELECT id, supplier_id, product_id, channel, cost_per_vial, cost_full_kit FROM supplier_product", {3}},
        {"SELECT id, name, ship_cost, default_lead_days FROM supplier", {1}},
        {"SELECT id, supplier_id, ordered_date, delivered_date, status FROM purchase_order", {2, 3, 4}}};
    return scans;
}

const Scans& orders() {
    static const Scans scans = {
        {"SELECT id, supplier_id, status, sent_date, paid_date, expected_ship_date, ordered_date, delivered_date "
         "FROM purchase_order",
         {2, 3, 4, 5, 6, 7}},
        {"SELECT order_id, product_id, qty_kits, vials_per_kit FROM order_line", {}}};
    return scans;
}

// The period's condition is appended to the query text, so its parameters must travel in the same
// Scan. The result differs by period and is therefore returned by value, not kept in a static.
Scans books(const finance::Period& period) {
    const auto [where, params] = period.sql(QStringLiteral("t.txn_date"));
    return joined({{{"SELECT id, name FROM person WHERE name <> ''", {1}},
                    {"SELECT t.id, t.txn_date, t.kind, t.amount_usd, t.method, t.category, t.person_id, t.order_id, "
                     "t.doc_path, t.ext_ref, t.notes FROM finance_txn t WHERE " + where,
                     {1, 2, 4, 5, 8, 9, 10},
                     params}},
                   orders()});
}

}  // namespace reads

}  // namespace cw::bench
