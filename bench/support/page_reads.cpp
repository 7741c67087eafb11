#include "support/page_reads.h"

#include "support/dataset.h"

namespace cw::bench {

Scans joined(std::initializer_list<Scans> groups) {
    Scans out;
    for (const Scans& g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
}

void bare_scans(db::Connection& conn, const Scans& scans) {
    for (const Scan& s : scans) bare_scan(conn, s.sql, s.texts, s.params);
}

namespace reads {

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

const Scans& reorder_alerts() {
    static const Scans scans = {
        {"SELECT * FROM person WHERE stage = 'active' ORDER BY id", {1, 2}},
        {"SELECT person_id, product_id, event_date, COALESCE(qty_out, 0) FROM inventory_event "
         "WHERE movement_type = 'deliver_use' AND event_date IS NOT NULL AND event_date <> ''",
         {2}}};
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

Scans books(const finance::Period& period) {
    const auto [where, params] = period.sql(QStringLiteral("t.txn_date"));
    return joined({{{"SELECT t.kind, t.category, t.amount_usd FROM finance_txn t WHERE " + where, {0, 1}, params},
                    {"SELECT t.id, t.txn_date, t.kind, t.amount_usd, t.method, t.category, t.person_id, p.name, "
                     "t.order_id, t.doc_path, t.ext_ref, t.notes FROM finance_txn t LEFT JOIN person p "
                     "ON p.id = t.person_id WHERE " + where,
                     {1, 2, 4, 5, 7, 9, 10, 11},
                     params}},
                   orders()});
}

}  // namespace reads

}  // namespace cw::bench
