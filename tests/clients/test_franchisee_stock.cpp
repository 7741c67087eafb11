/*
 * Checks the stock figures computed for each product: how on-hand and incoming vials compare with
 * the reorder point and par, how many kits to suggest, and how the rows are sorted. Shelf puts the
 * database in dose-free mode, so demand follows from the monthly rate a test gives its product,
 * and its helpers add stock and open orders. A call to postures recomputes the rows from the saved
 * data for one fixed day, so a test can change a setting or a row and ask again. The last two
 * tests use a bare database for vials owed to people and for the tracked products.
 */
#include "app/clients/franchisee.h"
#include "app/core/settings.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <QDate>

#include <optional>
#include <set>
#include <vector>

namespace franchisee_stock_tests {

using namespace cw;
using std::nullopt;

namespace {

using Id = std::int64_t;
using test::insert_row;

const QDate TODAY(2026, 3, 2);

// Dose-free on flat planning rates, so a product's monthly demand is its rate while one
// active client uses it; lead and buffer are the default 14 days, kits hold 10 vials.
struct Shelf {
    test::TempDb db;
    Shelf() { settings::set_setting(db.conn(), "dosing_safe", "1"); }
    Id product(const char* code, double monthly, int active = 1) {
        auto& conn = db.conn();
        const Id p = insert_row(conn, "product", {{"code", code}, {"name", QString(code) + " name"},
                                                  {"typical_vials_per_month", monthly}, {"active", active}});
        // Demand comes from this active client, so a rate of 0 leaves the product without one. The
        // client is added for an inactive product too, so that only its own flag can keep it off
        // the list.
        if (monthly > 0) insert_row(conn, "person", {{"name", "C"}, {"stage", "active"}, {"product_id", p}});
        conn.commit();
        return p;
    }
    void on_hand(Id product, double vials, const char* status = "Closed", const char* type = "starting_balance") {
        insert_row(db.conn(), "inventory_event", {{"event_date", "2026-01-01"}, {"product_id", product},
                                                  {"movement_type", type}, {"qty_in", vials}, {"status", status}});
        db.conn().commit();
    }
    void open_order(Id product, double kits) {
        const Id o = insert_row(db.conn(), "purchase_order",
                                {{"status", "Sent"}, {"ordered_date", "2026-02-20"}, {"sent_date", "2026-02-20"}});
        insert_row(db.conn(), "order_line",
                   {{"order_id", o}, {"product_id", product}, {"qty_kits", kits}, {"vials_per_kit", 10.0}});
        db.conn().commit();
    }
    std::vector<franchisee::StockPosture> postures() { return franchisee::rolling_inventory(db.conn(), TODAY); }
};

}  // namespace

TEST(FranchiseeStock, PostureAgainstReorderPointAndPar) {
    struct Case {
        const char* what;
        double on_hand;
        double pending;     // a 'Pending' restock
        double order_kits;  // on an open order
        const char* status;
        double gap;
        long long kits;
        // True where the open order is what lifts a product from below par to par: 5 on hand plus
        // 20 on order. It stays false when a pending restock gets there by itself, 5 + 7 = 12,
        // even with an order open.
        bool addressed;
        int orders;
    };
    // 13 vials a month: 3 a week, reorder point 6, par 12.
    const std::vector<Case> cases = {
        {"5 on hand", 5, 0, 0, "reorder", 7, 1, false, 0},
        {"exactly at the reorder point", 6, 0, 0, "reorder", 6, 1, false, 0},
        {"7 on hand", 7, 0, 0, "below_par", 5, 1, false, 0},
        {"12 on hand", 12, 0, 0, "ok", 0, 0, false, 0},
        {"5 on hand and 20 on order", 5, 0, 2, "ok", 0, 0, true, 1},
        {"5 on hand and 4 pending", 5, 4, 0, "below_par", 3, 1, false, 0},
        {"a pending restock reaching par needs no order", 5, 7, 1, "ok", 0, 0, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh shelf for each case, since stock rows add up.
        Shelf s;
        const Id p = s.product("P", 13.0);
        s.on_hand(p, c.on_hand);
        if (c.pending > 0) s.on_hand(p, c.pending, "Pending", "restock");
        if (c.order_kits > 0) s.open_order(p, c.order_kits);
        const auto rows = s.postures();
        ASSERT_EQ(rows.size(), 1u);
        const auto& r = rows[0];
        EXPECT_EQ(r.product_id, p);
        EXPECT_EQ(r.code, QStringLiteral("P"));
        EXPECT_EQ(r.name, QStringLiteral("P name"));
        EXPECT_NEAR(r.monthly_demand, 13.0, 1e-9);
        EXPECT_NEAR(r.weekly_demand, 3.0, 1e-9);
        // 13 a month is 13 × 12 ÷ 52 = 3 a week. The default lead of 14 days is 2 weeks, 2 × 3 =
        // 6, and the buffer of 14 days adds another 6 to make par.
        EXPECT_NEAR(r.reorder_point, 6.0, 1e-9);
        EXPECT_NEAR(r.par_target, 12.0, 1e-9);
        EXPECT_NEAR(r.on_hand, c.on_hand, 1e-9);
        EXPECT_NEAR(r.incoming, c.pending + 10 * c.order_kits, 1e-9);
        EXPECT_NEAR(r.position, c.on_hand + c.pending + 10 * c.order_kits, 1e-9);
        EXPECT_EQ(r.status, QString(c.status));
        EXPECT_NEAR(r.gap, c.gap, 1e-9);
        // The gap is rounded up to whole kits, so 7 vials short gives 1 kit of 10 and the
        // suggested vials are 10, not 7.
        EXPECT_EQ(r.suggested_kits, c.kits);
        EXPECT_NEAR(r.suggested_vials, 10.0 * c.kits, 1e-9);
        EXPECT_EQ(r.addressed, c.addressed);
        EXPECT_EQ(r.incoming_orders, c.orders);
        // Nothing learned yet: the estimate is the sent day, already past, so it counts as 0 days.
        if (c.orders > 0)
            EXPECT_EQ(r.inflight_eta_days, std::optional<long long>(0));
        else
            EXPECT_FALSE(r.inflight_eta_days.has_value());
        ASSERT_TRUE(r.weeks_of_cover.has_value());
        // Cover counts only what is on hand: 5 vials last 5 ÷ 3 weeks even with 20 more on order.
        EXPECT_NEAR(*r.weeks_of_cover, c.on_hand / 3.0, 1e-9);
    }
}

TEST(FranchiseeStock, SettingsAndTinyGaps) {
    Shelf s;
    auto& conn = s.db.conn();
    const Id p = s.product("P", 13.0);
    s.on_hand(p, 5);
    settings::set_setting(conn, "default_kit_vial_count", "4");
    settings::set_setting(conn, "reorder_buffer_days", "0");  // 0 means 14
    auto r = s.postures().at(0);
    // The gap is 12 − 5 = 7, so kits of 4 round up to 2. A buffer really taken as 0 would put par
    // at 6, the gap at 1 and the kits at 1.
    EXPECT_EQ(r.suggested_kits, 2);
    EXPECT_NEAR(r.suggested_vials, 8.0, 1e-9);
    settings::set_setting(conn, "default_kit_vial_count", "0");  // 0 means 10
    settings::set_setting(conn, "reorder_buffer_days", "28");
    // The product's own lead time wins over the default. One week of lead gives 3, the 28-day
    // buffer adds 4 × 3 = 12 for a par of 15, and the gap of 10 is exactly one kit of the fallback
    // size.
    conn.exec("UPDATE product SET reorder_lead_days = 7 WHERE id = ?", {p});
    conn.commit();
    r = s.postures().at(0);
    EXPECT_NEAR(r.reorder_point, 3.0, 1e-9);
    EXPECT_NEAR(r.par_target, 15.0, 1e-9);
    EXPECT_EQ(r.suggested_kits, 1);

    // A gap of 1e-10 vials is noise.
    conn.exec("UPDATE inventory_event SET qty_in = ? WHERE product_id = ?", {15.0 - 1e-10, p});
    conn.commit();
    r = s.postures().at(0);
    // The gap is still reported as it is; only the rounding up to kits ignores it, where a plain
    // ceiling would order a whole kit.
    EXPECT_GT(r.gap, 0.0);
    EXPECT_EQ(r.suggested_kits, 0);
    EXPECT_EQ(r.suggested_vials, 0.0);
}

TEST(FranchiseeStock, IdleAbsentAndSortOrder) {
    Shelf s;
    const Id idle = s.product("IDLE", 0.0);
    s.on_hand(idle, 3);
    s.product("NONE", 0.0);                       // no demand, no stock: left out
    const Id inactive = s.product("OFF", 13.0, 0);  // never listed
    s.on_hand(inactive, 1);
    const Id ok = s.product("OK", 13.0);
    s.on_hand(ok, 30);
    const Id slow = s.product("SLOW", 13.0);
    s.on_hand(slow, 6);   // reorder, 2 weeks of cover
    const Id fast = s.product("FAST", 13.0);
    s.on_hand(fast, 1.5);  // reorder, half a week
    const Id par = s.product("PAR", 13.0);
    s.on_hand(par, 9);

    const auto rows = s.postures();
    std::vector<QString> codes;
    for (const auto& r : rows) codes.push_back(r.code);
    // Status decides first and weeks of cover second: FAST with 0.5 comes before SLOW with 2. The
    // products were added in another order, so insertion order can't give this result.
    EXPECT_EQ(codes, (std::vector<QString>{"FAST", "SLOW", "PAR", "OK", "IDLE"}));
    const auto& i = rows.back();
    EXPECT_EQ(i.status, QStringLiteral("idle"));
    EXPECT_EQ(i.weekly_demand, 0.0);
    EXPECT_EQ(i.monthly_demand, 0.0);
    EXPECT_NEAR(i.on_hand, 3.0, 1e-9);
    EXPECT_NEAR(i.position, 3.0, 1e-9);
    // With no demand there is nothing to divide by, so the cover is absent instead of 0 or
    // infinite.
    EXPECT_FALSE(i.weeks_of_cover.has_value());
    EXPECT_EQ(i.par_target, 0.0);
    EXPECT_EQ(i.suggested_kits, 0);
    EXPECT_FALSE(i.addressed);
    EXPECT_EQ(franchisee::STATUS_RANK.at("idle"), 3);
}

TEST(FranchiseeStock, ReadsEachTableOncePerComputation) {
    auto count = [](int products) {
        Shelf s;
        for (int i = 0; i < products; ++i) {
            const Id p = s.product("P", 13.0);
            s.on_hand(p, 2);
            s.open_order(p, 1);
        }
        int n = 0;
        s.db.conn().before_statement = [&](const QString&) { ++n; };
        EXPECT_EQ(s.postures().size(), std::size_t(products));
        // The hook holds a reference to n, which is declared after s and so is destroyed before
        // it; without the reset a statement run while s is torn down could write to a dead
        // variable.
        s.db.conn().before_statement = nullptr;
        return n;
    };
    // Equal counts for 1 and 5 products mean that no statement is run once per product.
    EXPECT_EQ(count(1), count(5));
}

// ---------------------------------------------------------------- owed product and tracking

TEST(FranchiseeStock, OwedToPeople) {
    test::TempDb db;
    auto& conn = db.conn();
    const Id p = insert_row(conn, "product", {{"code", "P"}});
    const Id q = insert_row(conn, "product", {{"code", "Q"}});
    const Id ann = insert_row(conn, "person", {{"name", "Ann"}});
    const Id bob = insert_row(conn, "person", {{"name", "Bob"}});
    // Takes plain database values so that a quantity or status can be left null. What is owed is
    // reserved less released, summed over a person and a product.
    auto owed = [&](Id person, Id product, db::Value reserved, db::Value released, db::Value status,
                    const char* type = "reserve_owed") {
        insert_row(conn, "inventory_event", {{"event_date", "2026-01-01"}, {"product_id", product},
                                             {"movement_type", type}, {"person_id", person},
                                             {"qty_reserved", reserved}, {"qty_released", released}, {"status", status}});
    };
    owed(ann, p, 3.0, 1.0, "Open");
    owed(ann, p, 2.0, db::Value(), db::Value());  // no status: still open
    owed(ann, p, 9.0, 0.0, "Closed");             // ignored
    owed(ann, q, 2.0, 2.0, "Open");               // fully released: none
    owed(bob, q, 5.0, 0.0, "Partial");
    owed(bob, p, 7.0, 0.0, "Open", "reserve");    // not an owed reservation
    owed(bob, p, 1.0, 0.0, "Open");
    conn.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, qty_reserved, status) "
              "VALUES('2026-01-01', ?, 'reserve_owed', 8, 'Open')",
              {p});  // no person
    conn.commit();

    const auto items = franchisee::owed_to_people(conn);
    ASSERT_EQ(items.size(), 3u);
    // Largest quantity first: Bob's Q at 5, Ann's P at (3 − 1) + 2 = 4, then Bob's P at 1. Bob has
    // two items because products are kept apart.
    EXPECT_EQ(items[0].person_id, bob);
    EXPECT_EQ(items[0].name, QStringLiteral("Bob"));
    EXPECT_EQ(items[0].product_code, QStringLiteral("Q"));
    EXPECT_EQ(items[0].product_id, q);
    EXPECT_DOUBLE_EQ(items[0].qty, 5.0);
    EXPECT_EQ(items[1].person_id, ann);
    EXPECT_EQ(items[1].product_code, QStringLiteral("P"));
    EXPECT_DOUBLE_EQ(items[1].qty, 4.0);
    EXPECT_EQ(items[2].person_id, bob);
    EXPECT_DOUBLE_EQ(items[2].qty, 1.0);

    // A person who is gone drops out.
    conn.exec("DELETE FROM person WHERE id = ?", {bob});
    conn.commit();
    ASSERT_EQ(franchisee::owed_to_people(conn).size(), 1u);
}

TEST(FranchiseeStock, TrackedProductIds) {
    test::TempDb db;
    auto& conn = db.conn();
    std::vector<Id> p;
    for (int i = 0; i < 7; ++i) p.push_back(insert_row(conn, "product", {{"code", QString("P%1").arg(i)}}));
    insert_row(conn, "person", {{"stage", "active"}, {"product_id", p[0]}});
    insert_row(conn, "person", {{"stage", "paused"}, {"product_id", p[1]}});
    insert_row(conn, "person", {{"stage", "prospect"}, {"product_id", p[2]}});   // not tracked
    insert_row(conn, "person", {{"stage", "archived"}, {"product_id", p[3]}});   // not tracked
    insert_row(conn, "person", {{"stage", "active"}, {"product_id", db::Value()}});
    // A draft order is enough to track its product; nothing has to be sent.
    const Id o = insert_row(conn, "purchase_order", {{"status", "Draft"}});
    insert_row(conn, "order_line", {{"order_id", o}, {"product_id", p[4]}});
    insert_row(conn, "order_line", {{"order_id", o}, {"product_id", db::Value()}});
    insert_row(conn, "inventory_event", {{"product_id", p[5]}, {"movement_type", "adjust"}});
    // p[0] is reached by a client and by an event, and the set holds it once. p[6] is left unused
    // and so must be missing from the result.
    insert_row(conn, "inventory_event", {{"product_id", p[0]}, {"movement_type", "adjust"}});
    conn.commit();
    EXPECT_EQ(franchisee::tracked_product_ids(conn), (std::set<Id>{p[0], p[1], p[4], p[5]}));
}

}  // namespace franchisee_stock_tests
