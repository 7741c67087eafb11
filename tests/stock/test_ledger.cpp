// Opening balances on a real database file: one replaced event per product that the stock
// replay nets in, and never a 'starting_balance' count under another label.
#include "app/stock/inventory.h"
#include "app/stock/ledger.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace ledger_tests {

using namespace cw;
using Id = std::int64_t;

namespace {

// A fixed day keeps the stock figures from moving with the clock. The events these tests store are
// all dated before it, so the replay takes them in.
const QDate TODAY(2026, 6, 1);

// Gives every test two products, the first already holding 7 imported vials. Its physical stock is
// therefore 7 plus whatever opening balance the test sets.
class OpeningBalanceTest : public ::testing::Test {
protected:
    // Must stay declared ahead of conn, which is bound to it during member initialisation.
    test::TempDb db;
    db::Connection& conn = db.conn();
    Id product = 0;
    Id other = 0;

    void SetUp() override {
        product = add_product("BPC", "BPC-157", 2);
        other = add_product("AAA", "Other", 1);
        // A count that some other writer labelled: it is stock, but no opening balance.
        conn.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, source_label, qty_in, status) "
                  "VALUES('2025-12-01', ?, 'starting_balance', 'Imported count', 7, 'Closed')",
                  {product});
        conn.commit();
    }
    // The tier matters to the list test, which expects tier order first and code order within a
    // tier.
    Id add_product(const QString& code, const QString& name, int tier) {
        conn.exec("INSERT INTO product(code, name, tier, active) VALUES(?, ?, ?, 1)", {code, name, tier});
        conn.commit();
        return conn.last_insert_id();
    }
    // Matches on the label as well as the movement type, so the imported count, also a
    // 'starting_balance', is left out.
    long long opening_events(Id p) {
        return conn.scalar("SELECT COUNT(*) FROM inventory_event WHERE product_id = ? AND movement_type = "
                           "'starting_balance' AND source_label = 'Opening balance'",
                           {p})
            ->as_integer()
            .value();
    }
    // Reads the count from the stock replay rather than from the event row, which proves that the
    // replay nets the opening balance in.
    double physical(Id p) { return inventory::compute_stock(conn, TODAY).at(p).physical; }
};

}  // namespace

TEST_F(OpeningBalanceTest, SettingTwiceLeavesOneEventWithTheSecondCountAndZeroClearsIt) {
    // The padded note checks trimming: it must come back as "shelf".
    const auto first = ledger::set_opening_balance(conn, product, 12.0, "2026-01-01", std::optional<QString>("  shelf  "));
    ASSERT_TRUE(first);
    const auto row = conn.query_one("SELECT * FROM inventory_event WHERE id = ?", {*first});
    EXPECT_EQ(row->text("movement_type"), QString("starting_balance"));
    EXPECT_EQ(row->text("source_label"), QString("Opening balance"));
    EXPECT_EQ(row->text("status"), QString("Closed"));
    EXPECT_EQ(row->text("notes"), QString("shelf"));
    EXPECT_TRUE(row->is_null("person_id"));
    EXPECT_EQ(row->real("qty_out"), 0.0);
    // 12 opening vials plus the 7 imported ones.
    EXPECT_EQ(physical(product), 19.0);

    // No note is passed this time, so the replacement must hold NULL and not inherit "shelf" from
    // the first event.
    const auto second = ledger::set_opening_balance(conn, product, 24.5, "2026-02-15");
    ASSERT_TRUE(second);
    EXPECT_EQ(opening_events(product), 1);
    EXPECT_EQ(ledger::opening_balance_for(conn, product), 24.5);
    EXPECT_EQ(conn.query_one("SELECT * FROM inventory_event WHERE id = ?", {*second})->text("event_date"),
              QString("2026-02-15"));
    EXPECT_TRUE(conn.query_one("SELECT * FROM inventory_event WHERE id = ?", {*second})->is_null("notes"));
    // 24.5 + 7: the first count of 12 is replaced, not added to, which would have given 43.5.
    EXPECT_EQ(physical(product), 31.5);

    // 0, a negative count and none each only clear; the other label's count stays throughout.
    for (std::optional<double> clearing : {std::optional(0.0), std::optional(-3.0), std::optional<double>()}) {
        // Set afresh on each pass, so that every clearing value has an event to remove.
        ledger::set_opening_balance(conn, product, 5.0, "2026-03-01");
        // An empty result tells the caller that no event was written.
        EXPECT_FALSE(ledger::set_opening_balance(conn, product, clearing, "2026-03-02"));
        EXPECT_EQ(opening_events(product), 0);
        EXPECT_EQ(ledger::opening_balance_for(conn, product), 0.0);
        EXPECT_EQ(physical(product), 7.0);
    }
    EXPECT_EQ(conn.scalar("SELECT COUNT(*) FROM inventory_event WHERE source_label = 'Imported count'")->as_integer(), 1);
}

TEST_F(OpeningBalanceTest, TheListHoldsOnlyOpeningBalancesByTierThenCode) {
    EXPECT_TRUE(ledger::opening_balances(conn).empty());
    EXPECT_EQ(ledger::opening_balance_for(conn, product), 0.0);  // the other label's 7 vials are not one
    // ZED shares tier 1 with AAA and gets its balance first, while BPC in tier 2 is set before
    // both. The expected AAA, ZED, BPC is thus neither the order of entry nor plain code order,
    // which would put BPC second.
    const Id third = add_product("ZED", "Zed", 1);
    ledger::set_opening_balance(conn, product, 3.0, "2026-01-05");
    ledger::set_opening_balance(conn, third, 1e6, "2026-01-06");
    ledger::set_opening_balance(conn, other, 2.5, "2026-01-07");
    const auto list = ledger::opening_balances(conn);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].code, QString("AAA"));
    EXPECT_EQ(list[1].code, QString("ZED"));
    EXPECT_EQ(list[2].code, QString("BPC"));
    EXPECT_EQ(list[2].name, QString("BPC-157"));
    EXPECT_EQ(list[2].product_id, product);
    EXPECT_EQ(list[2].vials, 3.0);
    EXPECT_EQ(list[2].event_date, QString("2026-01-05"));
}

TEST_F(OpeningBalanceTest, BadInputGivesASentenceAndWritesNothing) {
    // A balance already on file lets the check notice a call that removes the old event before it
    // rejects the input.
    ledger::set_opening_balance(conn, product, 4.0, "2026-01-01");
    struct Bad {
        Id product;
        std::optional<double> vials;
        const char* day;
        const char* sentence;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 2026-02-30 has the right shape but is no calendar day. The row with 0 vials and an empty day
    // shows that the date is checked even when the call would merely clear the balance.
    for (const Bad& b : {Bad{product, nan, "2026-01-02", "The on-hand count is not a number."},
                         Bad{product, inf, "2026-01-02", "The on-hand count is not a number."},
                         Bad{product, 2.0, "2026-02-30", "The as-of date is not a date."},
                         Bad{product, 0.0, "", "The as-of date is not a date."},
                         Bad{9999, 2.0, "2026-01-02", "The selected product no longer exists."}}) {
        SCOPED_TRACE(b.sentence);
        // The caught exception is handed back, so its exact sentence can be compared as well as
        // its type.
        const auto e = test::expect_throws_unchanged<std::invalid_argument>(
            db, [&] { ledger::set_opening_balance(conn, b.product, b.vials, b.day); });
        ASSERT_TRUE(e);
        EXPECT_EQ(QString(e->what()), QString(b.sentence));
    }
}

}  // namespace ledger_tests
