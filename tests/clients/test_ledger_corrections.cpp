// The operator's corrections of the stock ledger: an event recorded by hand, what is owed
// cancelled without a hand-over, and an event deleted with the sale booked for it.
#include "app/clients/franchisee.h"
#include "app/clients/sales.h"
#include "app/stock/ledger.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace ledger_corrections_tests {

using namespace cw;
using test::insert_row;
using Id = std::int64_t;

namespace {

// Every test gets a fresh fixture, and with it a database of its own holding one active product
// and one client. The test bodies then share `c`, the product id and the person id.
class CorrectionsTest : public ::testing::Test {
protected:
    test::TempDb db;
    // Bound to the connection inside `db`, so `db` has to stay declared above it: members are
    // built in declaration order.
    db::Connection& c = db.conn();
    Id product = 0, person = 0;

    void SetUp() override {
        product = insert_row(c, "product", {{"code", "BPC"}, {"name", "Bepro"}, {"strength_mg", 10.0}, {"active", 1}});
        person = insert_row(c, "person", {{"name", "Ana"}, {"stage", "active"}, {"product_id", product}});
        c.commit();
    }
    // What such a row still owes is reserved minus released, so reservation(3, 1, ...) owes 2.
    // Passing nullopt for the status or the notes stores NULL, which is a different case from an
    // empty text.
    Id reservation(double reserved, double released, std::optional<QString> status,
                   std::optional<QString> notes = QString("owed")) {
        const Id id = insert_row(c, "inventory_event", {{"event_date", "2026-02-01"}, {"product_id", product},
                                                        {"movement_type", "reserve_owed"}, {"person_id", person},
                                                        {"qty_reserved", reserved}, {"qty_released", released},
                                                        {"status", status}, {"notes", notes}});
        c.commit();
        return id;
    }
    // The result is dereferenced unchecked, so this is only for a row that exists. The tests that
    // expect a deleted row ask with `c.scalar` instead.
    db::Row row(Id id) { return *c.query_one("SELECT * FROM inventory_event WHERE id = ?", {id}); }
};

}  // namespace

TEST_F(CorrectionsTest, CancellingOwedClosesEveryOutstandingReservation) {
    const Id three = reservation(3, 1, QString("Open"));
    const Id two = reservation(2, 0, std::nullopt, std::nullopt);  // no status: open
    const Id done = reservation(2, 2, QString("Open"));              // fully released: left alone
    const Id closed = reservation(4, 0, QString("Closed"));
    // Two vials remain on the first reservation (3 - 1) and two on the second (2 - 0), which makes
    // 4. The fully released one adds nothing, and the closed one is not counted although 4 - 0 is
    // outstanding on it.
    EXPECT_DOUBLE_EQ(sales::cancel_owed(c, person, product), 4.0);
    for (Id id : {three, two}) {
        const db::Row r = row(id);
        EXPECT_EQ(r.text("status"), QString("Closed"));
        // Cancelling raises the released quantity to the reserved one, here from 1 to 3 and from 0
        // to 2, so a sum of reserved minus released gives zero even where the status is not looked
        // at.
        EXPECT_DOUBLE_EQ(r.real("qty_released"), r.real("qty_reserved"));
    }
    // The mark is appended to the operator's own note, never put in its place. A NULL note counts
    // as empty text, which is why the second result begins with a space.
    EXPECT_EQ(row(three).text("notes"), QString("owed \u00b7 cancelled"));
    EXPECT_EQ(row(two).text("notes"), QString(" \u00b7 cancelled"));
    EXPECT_EQ(row(done).text("status"), QString("Open"));
    EXPECT_EQ(row(done).text("notes"), QString("owed"));
    // A reservation closed earlier keeps its quantities: the status decides before reserved and
    // released are compared.
    EXPECT_DOUBLE_EQ(row(closed).real("qty_released"), 0.0);
    EXPECT_TRUE(franchisee::owed_to_people(c).empty());
    // The cancellation commits its own work; a caller has nothing left to finish.
    EXPECT_FALSE(c.in_transaction());

    // With the earlier rows closed, only this one counts, so the result is 2.5 and not 6.5. The
    // optional reason goes in brackets after the mark.
    const Id again = reservation(2.5, 0, QString("Open"));
    EXPECT_DOUBLE_EQ(sales::cancel_owed(c, person, product, QString("comp written off")), 2.5);
    EXPECT_EQ(row(again).text("notes"), QString("owed \u00b7 cancelled (comp written off)"));
}

TEST_F(CorrectionsTest, CancellingOwedIsOneUnit) {
    reservation(3, 0, QString("Open"));
    reservation(2, 0, QString("Open"));
    // The second matching update fails, when one reservation has already been closed. Two open
    // reservations are therefore needed: with a single one the failure would never be reached and
    // nothing would be thrown.
    test::FailAt fail(c, "UPDATE inventory_event", 2);
    test::expect_throws_unchanged<test::InjectedFailure>(db, [&] { sales::cancel_owed(c, person, product); });
}

TEST_F(CorrectionsTest, DeletingAPaidDeliveryTakesItsSaleAndARestockNone) {
    const auto sale = sales::deliver(c, {.person_id = person, .product_id = product, .vials = 2, .unit_price = 40.0,
                                         .txn_date = "2026-03-01"});
    ASSERT_TRUE(sale.txn_id);
    // `txns` counts the finance rows removed along with the event: one for a paid delivery, zero
    // for the restock further down, which never had a sale.
    EXPECT_EQ(sales::delete_event(c, sale.event_id).txns, 1);
    EXPECT_FALSE(c.scalar("SELECT 1 FROM inventory_event WHERE id = ?", {sale.event_id}));
    EXPECT_FALSE(c.scalar("SELECT 1 FROM finance_txn WHERE id = ?", {*sale.txn_id}));
    EXPECT_FALSE(c.in_transaction());

    const Id restock = ledger::add_event(c, {.event_date = "2026-03-02", .product_id = product,
                                             .movement_type = "restock", .qty_in = 10, .status = "Closed"});
    EXPECT_EQ(sales::delete_event(c, restock).txns, 0);
    EXPECT_FALSE(c.scalar("SELECT 1 FROM inventory_event WHERE id = ?", {restock}));
}

TEST_F(CorrectionsTest, ABtcLotOnTheSaleRefusesTheDeleteWhole) {
    const auto sale = sales::deliver(c, {.person_id = person, .product_id = product, .vials = 2, .unit_price = 40.0,
                                         .txn_date = "2026-03-01", .method = "BTC"});
    // The lot points at the sale through `txn_id`, so the sale's row cannot be deleted while the
    // lot exists. Its cost is the sale's amount, 2 vials at 40.
    insert_row(c, "btc_lot", {{"acquired_date", "2026-03-01"}, {"btc_amount", 0.001}, {"usd_cost", 80.0},
                              {"txn_id", *sale.txn_id}});
    c.commit();
    // The delete covers both the event and its sale, so a refusal on the sale must also leave the
    // event in place. The foreign key error reaches the caller as it is, and a screen can tell it
    // from other database errors.
    const auto refused = test::expect_throws_unchanged<db::Error>(db, [&] { sales::delete_event(c, sale.event_id); });
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->is_foreign_key());
}

TEST_F(CorrectionsTest, AManualEventIsOneRowAsGiven) {
    // The blanks around the texts are deliberate: a label of blanks only is stored as NULL, while
    // the note is trimmed to "comp". Quantities left out are stored as 0, not NULL.
    const Id id = ledger::add_event(c, {.event_date = "2026-03-05", .product_id = product,
                                        .movement_type = "reserve_owed", .person_id = person,
                                        .source_label = "  ", .qty_reserved = 1.5, .due_date = "2026-04-01",
                                        .status = "Open", .borrowable = true, .notes = "  comp  "});
    const db::Row r = row(id);
    EXPECT_EQ(r.text("event_date"), QString("2026-03-05"));
    EXPECT_TRUE(r.is_null("source_label"));
    EXPECT_DOUBLE_EQ(r.real("qty_reserved"), 1.5);
    EXPECT_DOUBLE_EQ(r.real("qty_in"), 0.0);
    EXPECT_DOUBLE_EQ(r.real("qty_released"), 0.0);
    EXPECT_EQ(r.text("due_date"), QString("2026-04-01"));
    EXPECT_EQ(r.integer("borrowable"), 1);
    EXPECT_EQ(r.text("notes"), QString("comp"));
    // Open, it is owed; closed, it is not.
    ASSERT_EQ(franchisee::owed_to_people(c).size(), 1u);
    EXPECT_DOUBLE_EQ(franchisee::owed_to_people(c).front().qty, 1.5);
    // Only the status changes here. The 1.5 reserved is still unreleased, yet the person is owed
    // nothing any more, so the status alone takes a reservation off the owed list.
    c.exec("UPDATE inventory_event SET status = 'Closed' WHERE id = ?", {id});
    c.commit();
    EXPECT_TRUE(franchisee::owed_to_people(c).empty());

    // Each event has a single fault: a day that February does not have, a quantity that is NaN,
    // and a due date that is no date. All are refused before anything is written.
    for (ledger::ManualEvent bad : {ledger::ManualEvent{.event_date = "2026-02-30", .product_id = product},
                                    ledger::ManualEvent{.event_date = "2026-02-01", .product_id = product,
                                                        .qty_out = std::nan("")},
                                    ledger::ManualEvent{.event_date = "2026-02-01", .product_id = product,
                                                        .due_date = "soon"}})
        test::expect_throws_unchanged<std::invalid_argument>(db, [&] { ledger::add_event(c, bad); });
}

TEST_F(CorrectionsTest, ALotsSourceAndBatchAreWrittenOnItsInEvent) {
    const Id supplier = insert_row(c, "supplier", {{"name", "Northwind"}});
    c.commit();
    const Id lot = ledger::add_event(c, {.event_date = "2026-03-05", .product_id = product,
                                         .movement_type = "starting_balance", .qty_in = 10, .status = "Closed"});
    ledger::set_lot_source(c, lot, supplier, QString("  B-7 "));
    EXPECT_EQ(row(lot).integer("source_supplier_id"), supplier);
    EXPECT_EQ(row(lot).text("batch_lot"), QString("B-7"));
    // Both columns are written on every call, so leaving out the supplier clears it and does not
    // keep the old one. A batch of blanks only becomes NULL, as an empty field on a form would.
    ledger::set_lot_source(c, lot, std::nullopt, QString(" "));
    EXPECT_TRUE(row(lot).is_null("source_supplier_id"));
    EXPECT_TRUE(row(lot).is_null("batch_lot"));
}

// SQLite stored a NaN quantity as NULL (a row that moves nothing) and infinity as given.
TEST_F(CorrectionsTest, AManualEventsQuantitiesAreCheckedAtTheDoor) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double qty;
        const char* sentence;  // none: stored
    };
    // Minus infinity gets the "not a number" sentence, so finiteness has to be tested before the
    // sign. There is no upper bound: 1e308 is finite and is stored.
    const Case cases[] = {{std::nan(""), "The quantity is not a number."},
                          {inf, "The quantity is not a number."},
                          {-inf, "The quantity is not a number."},
                          {-1, "The quantity cannot be negative."},
                          {1e308, nullptr}};
    // A pointer to member runs the same cases over each of the three quantity columns, so a check
    // missing on one column shows up.
    for (double ledger::ManualEvent::*column :
         {&ledger::ManualEvent::qty_in, &ledger::ManualEvent::qty_out, &ledger::ManualEvent::qty_reserved}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.qty);
            ledger::ManualEvent e{.event_date = "2026-03-05", .product_id = product, .movement_type = "adjustment_in",
                                  .status = "Closed"};
            e.*column = k.qty;
            if (!k.sentence) {
                const Id id = ledger::add_event(c, e);
                // Only one column was set and the other two are 0, so the sum equals the stored
                // value whichever column this pass is on.
                EXPECT_DOUBLE_EQ(row(id).real("qty_in") + row(id).real("qty_out") + row(id).real("qty_reserved"),
                                 1e308);
                continue;
            }
            const auto refused =
                test::expect_throws_unchanged<std::invalid_argument>(db, [&] { ledger::add_event(c, e); });
            ASSERT_TRUE(refused);
            EXPECT_STREQ(refused->what(), k.sentence);
        }
    }
}

}  // namespace ledger_corrections_tests
