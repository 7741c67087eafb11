// The page reads an engine keeps on its connection: a repeat on an unchanged database runs no
// statement, and a commit by another connection (a window's write seen from a worker) is read.
#include "app/clients/customers.h"
#include "app/clients/people.h"
#include "app/clients/position.h"
#include "app/stock/orders.h"
#include "app/stock/sourcing_comparison.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kept_reads_tests {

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
         [](db::Connection& c) { return position::load_demand_sources(c)->histories.size(); }},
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

// The customer list keeps every client's row and asks again only which persons match: another
// filter on the same connection picks from the kept rows, and a commit by another connection
// (a new client, a client's new name) is read.
TEST(KeptReads, TheCustomerListPicksFromItsKeptClientsUntilAnotherConnectionCommits) {
    test::TempDb db;
    db::Connection& conn = db.conn();
    test::insert_row(conn, "person", {{"name", "Bea"}, {"stage", "active"}});
    test::insert_row(conn, "person", {{"name", "Cy"}, {"stage", "paused"}});
    conn.commit();
    const auto names = [&](const customers::Filters& f) {
        std::vector<QString> out;
        for (const customers::CustomerRow& r : customers::customer_list(conn, f).rows) out.push_back(r.name);
        return out;
    };
    EXPECT_EQ(names({}), (std::vector<QString>{"Bea", "Cy"}));
    EXPECT_EQ(names({.stage = "paused"}), std::vector<QString>{"Cy"});

    auto other = db.reopen();
    test::insert_row(*other, "person", {{"name", "Ari"}, {"stage", "active"}});
    other->exec("UPDATE person SET name = 'Cyd' WHERE name = 'Cy'");
    other->commit();
    EXPECT_EQ(names({}), (std::vector<QString>{"Ari", "Bea", "Cyd"}));
    EXPECT_EQ(names({.search = "cy"}), std::vector<QString>{"Cyd"});
}

}  // namespace kept_reads_tests
