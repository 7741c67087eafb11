// The page reads an engine keeps on its connection: a repeat on an unchanged database runs no
// statement, and a commit by another connection (a window's write seen from a worker) is read.
#include "app/clients/people.h"
#include "app/clients/position.h"
#include "app/stock/orders.h"
#include "app/stock/suppliers.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace cw;

TEST(KeptReads, ARepeatReadsNothingAndAnotherConnectionsCommitIsRead) {
    struct Case {
        const char* name;
        std::function<std::size_t(db::Connection&)> read;  // the number of entries read
    };
    const std::vector<Case> cases = {
        {"pipeline", [](db::Connection& c) { return people::pipeline(c).size(); }},
        {"products overview", [](db::Connection& c) { return suppliers::products_overview(c).products.size(); }},
        {"orders with totals", [](db::Connection& c) { return orders::orders_with_totals(c).size(); }},
        {"demand sources",
         [](db::Connection& c) { return position::load_demand_sources(c).histories.size(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDb db;
        db::Connection& conn = db.conn();
        const std::size_t before = c.read(conn);
        EXPECT_EQ(test::statements_during(conn, [&] { EXPECT_EQ(c.read(conn), before); }), 0);

        auto other = db.reopen();
        const auto product = test::insert_row(*other, "product", {{"code", "KR01"}, {"name", "Kept"}, {"active", 1}});
        const auto person = test::insert_row(*other, "person", {{"name", "Ari"}, {"stage", "prospect"}, {"product_id", product}});
        test::insert_row(*other, "inventory_event", {{"product_id", product}, {"person_id", person},
                                                      {"movement_type", "deliver_use"}, {"event_date", "2026-12-01"},
                                                      {"qty_out", 1}});
        test::insert_row(*other, "purchase_order", {{"channel", "W"}, {"status", "Ordered"}, {"ordered_date", "2026-12-02"}});
        other->commit();
        std::size_t after = 0;
        EXPECT_GT(test::statements_during(conn, [&] { after = c.read(conn); }), 0);
        EXPECT_EQ(after, before + 1);
    }
}
