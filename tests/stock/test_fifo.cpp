// Cost of goods from received orders, and where the vials on the shelf came from.
#include "app/stock/coa.h"
#include "app/stock/fifo.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace fifo_tests {

using namespace cw;
using test::insert_row;
using Id = std::int64_t;

namespace {

// Gives each test a fresh database with two products and helpers that insert rows directly and
// commit them. The tests describe a history of orders and ledger events this way and then read it
// back through the fifo functions. Orders and their lines feed the cost figures; inventory events
// feed the deliveries and the source lots on the shelf.
class FifoTest : public ::testing::Test {
protected:
    test::TempDb db;
    // Refers into db, so db must stay declared above it.
    db::Connection& c = db.conn();
    // Set by SetUp for each test. The helpers event and deliver write to product; other is there
    // for lines that share an order's shipping.
    Id product = 0, other = 0;

    void SetUp() override {
        product = insert_row(c, "product", {{"code", "BPC"}, {"name", "Bepro"}, {"active", 1}});
        other = insert_row(c, "product", {{"code", "TB"}, {"name", "Tebo"}, {"active", 1}});
        c.commit();
    }
    // The delivered day comes before the ordered day in the arguments. An empty optional is stored
    // as NULL, and shipping is the cost of the whole order, to be shared out among its vials.
    Id order(const char* status, std::optional<QString> delivered, std::optional<QString> ordered, double shipping,
             std::optional<Id> supplier = std::nullopt, std::optional<QString> channel = std::nullopt) {
        const Id id = insert_row(c, "purchase_order", {{"status", status}, {"delivered_date", delivered},
                                                       {"ordered_date", ordered}, {"shipping_cost", shipping},
                                                       {"supplier_id", supplier}, {"channel", channel}});
        c.commit();
        return id;
    }
    // The total is the price of the whole line, not of a kit or a vial: 2 kits of 10 vials for 400
    // make 20 vials at 20 each.
    void line(Id order_id, Id product_id, double kits, std::optional<double> per_kit, double total) {
        insert_row(c, "order_line", {{"order_id", order_id}, {"product_id", product_id}, {"qty_kits", kits},
                                     {"vials_per_kit", per_kit}, {"line_total", total}});
        c.commit();
    }
    // Adds a ledger row for product and returns its id. Columns in extra are appended to the usual
    // ones.
    Id event(const char* day, const char* type, double in, double out, test::Columns extra = {}) {
        test::Columns cols = {{"event_date", day}, {"product_id", product}, {"movement_type", type},
                              {"qty_in", in}, {"qty_out", out}};
        cols.insert(cols.end(), extra.begin(), extra.end());
        // The status is filled in only when extra brings none; otherwise the column would be named
        // twice in the insert.
        if (std::none_of(extra.begin(), extra.end(), [](const auto& col) { return col.first == "status"; }))
            cols.emplace_back("status", "Closed");
        const Id id = insert_row(c, "inventory_event", cols);
        c.commit();
        return id;
    }
    // Dated after the lots of the tests that use it, so the vials are there to be drawn.
    void deliver(double vials) { event("2026-04-01", "deliver_use", 0, vials); }

    // Order A, delivered first: 20 vials of the product for $400 beside 20 of another, $90
    // shipping split evenly. Order B, later: 10 vials for $250 alone, $90 shipping.
    void two_orders() {
        const Id a = order("Received", "2026-02-01", "2026-01-10", 90);
        line(a, product, 2, 10, 400);
        line(a, other, 2, 10, 300);
        const Id b = order("Received", "2026-03-01", "2026-02-10", 90);
        line(b, product, 1, 10, 250);
    }
};

}  // namespace

// Lot A lands at (400 + 45) ÷ 20 = 22.25 a vial, lot B at (250 + 90) ÷ 10 = 34. A takes half of
// its order's shipping because half of that order's 40 vials are this product.
TEST_F(FifoTest, TwoReceivedOrdersCostTheDeliveriesOldestFirst) {
    two_orders();
    const auto lots = fifo::product_lots(c, product);
    ASSERT_EQ(lots.size(), 2u);
    EXPECT_DOUBLE_EQ(lots[0].ship_alloc, 45.0);
    EXPECT_DOUBLE_EQ(lots[0].landed_per_vial, 22.25);
    EXPECT_DOUBLE_EQ(lots[1].landed_per_vial, 34.0);
    EXPECT_EQ(lots[0].date, QString("2026-02-01"));

    deliver(25);
    const fifo::FifoCogs r = fifo::fifo_cogs(c, product);
    // 25 vials take all 20 of lot A and 5 of lot B: 20 × 22.25 + 5 × 34 = 445 + 170.
    EXPECT_DOUBLE_EQ(r.cogs, 615.0);
    EXPECT_DOUBLE_EQ(r.vials_consumed, 25.0);
    // 615 ÷ 25. What stays on hand is valued at its own lot's cost, 5 × 34 = 170, and not at this
    // average.
    EXPECT_EQ(r.avg_cogs_per_vial, 24.6);
    EXPECT_DOUBLE_EQ(r.on_hand_vials, 5.0);
    EXPECT_DOUBLE_EQ(r.on_hand_value, 170.0);
    EXPECT_EQ(r.on_hand_per_vial, 34.0);
    EXPECT_DOUBLE_EQ(r.short_vials, 0.0);
    EXPECT_DOUBLE_EQ(r.lots[0].remaining, 0.0);
    EXPECT_DOUBLE_EQ(r.lots[1].remaining, 5.0);
    // Once something was delivered, the booked cost is the average of the vials consumed, not that
    // of all lots.
    EXPECT_EQ(fifo::booked_landed_per_vial(c, product), 24.6);
}

TEST_F(FifoTest, WithoutDeliveriesTheBookedCostIsWhatTheLotsHold) {
    two_orders();
    EXPECT_EQ(fifo::booked_landed_per_vial(c, product), 26.1667);  // (445 + 340) ÷ 30
}

TEST_F(FifoTest, DeliveriesBeyondTheLotsAreShort) {
    two_orders();
    // The lots hold 30 vials. The 10 beyond them are reported as short and add no cost, so the
    // cost of goods stops at 445 + 340 = 785.
    deliver(40);
    const fifo::FifoCogs r = fifo::fifo_cogs(c, product);
    EXPECT_DOUBLE_EQ(r.cogs, 785.0);
    EXPECT_DOUBLE_EQ(r.vials_consumed, 30.0);
    EXPECT_DOUBLE_EQ(r.short_vials, 10.0);
    EXPECT_DOUBLE_EQ(r.on_hand_vials, 0.0);
    // With no vials left there is nothing to divide by, and the figure is empty and not zero.
    EXPECT_EQ(r.on_hand_per_vial, std::nullopt);
}

TEST_F(FifoTest, OnlyDeliveriesAreCostOfGoods) {
    two_orders();
    deliver(3);
    // These three also take vials off the shelf, 6 in all, and the reservation below holds 4 back;
    // none of that may be added to the 3 delivered.
    for (const char* type : {"adjustment_out", "borrowed_transfer", "fulfillment_use"}) event("2026-04-02", type, 0, 2);
    event("2026-04-03", "reserve_owed", 0, 0, {{"qty_reserved", 4.0}});
    EXPECT_DOUBLE_EQ(fifo::vials_consumed(c, product), 3.0);
}

TEST_F(FifoTest, AKitSizeOfZeroOrNoneCountsTenVialsAsReceivingDoes) {
    // Both lines of the product belong to one order and form one lot. Without a usable kit size
    // each counts 10 vials, so the order has 30 vials, the lot takes 60 × 20 ÷ 30 = 40 of the
    // shipping, and a vial lands at (400 + 40) ÷ 20 = 22.
    const Id o = order("Received", "2026-02-01", "2026-01-10", 60);
    line(o, product, 1, std::nullopt, 200);
    line(o, product, 1, 0.0, 200);
    line(o, other, 1, 10, 100);
    const auto lots = fifo::product_lots(c, product);
    ASSERT_EQ(lots.size(), 1u);
    EXPECT_DOUBLE_EQ(lots[0].vials, 20.0);
    EXPECT_DOUBLE_EQ(lots[0].ship_alloc, 40.0);  // 20 of the order's 30 vials
    EXPECT_DOUBLE_EQ(lots[0].landed_per_vial, 22.0);
}

TEST_F(FifoTest, WhichOrdersAreLotsAndInWhatOrder) {
    struct Case {
        const char* status;
        std::optional<QString> delivered, ordered;
        double shipping;
        bool has_line;
        bool productless_line = false;  // beside a line without a product, which takes no shipping share
    };
    // A lot is dated by its delivered day, else by its ordered day, and sorts first with neither.
    // The last case was ordered on 2026-01-02 but delivered in February, so sorting by the ordered
    // day would move it up.
    const Case cases[] = {
        {"Received", std::nullopt, "2026-01-20", 0, true},   // dated by its ordered day, no shipping share
        {"Received", "2026-01-05", "2025-12-20", 30, true, true},  // delivered earliest, the whole shipping
        {"Shipped", "2026-01-01", "2025-12-01", 30, true},   // not received
        {"Received", "2026-01-02", "2025-12-01", 30, false}, // none of the product
        {"Received", std::nullopt, std::nullopt, 10, true},  // neither day: first
        {"Received", "2026-02-01", "2026-01-02", 0.04, true}, // last; landed 10.004, below a cent
    };
    std::vector<Id> ids;
    for (const Case& k : cases) {
        const Id o = order(k.status, k.delivered, k.ordered, k.shipping);
        // 10 vials for 100 cost 10 each, so the shipping alone sets the lots apart: 30 ÷ 10 makes
        // 13 a vial, and 0.04 ÷ 10 makes 10.004.
        line(o, k.has_line ? product : other, 1, 10, 100);
        if (k.productless_line)
            insert_row(c, "order_line", {{"order_id", o}, {"qty_kits", 2.0}, {"vials_per_kit", 10.0}, {"line_total", 50.0}});
        // Kept in step with the cases, so ids[4] is the order of the fifth case.
        ids.push_back(o);
    }
    const auto lots = fifo::product_lots(c, product);
    // Six orders, less the one that was only shipped and the one without a line of the product.
    ASSERT_EQ(lots.size(), 4u);
    EXPECT_EQ(lots[0].order_id, ids[4]);
    EXPECT_EQ(lots[0].date, std::nullopt);
    EXPECT_EQ(lots[1].order_id, ids[1]);
    EXPECT_EQ(lots[2].order_id, ids[0]);
    EXPECT_EQ(lots[2].date, QString("2026-01-20"));
    EXPECT_DOUBLE_EQ(lots[2].ship_alloc, 0.0);
    // The line without a product has 20 vials. Had it taken a share, only 10 of the 30 would be
    // left here.
    EXPECT_DOUBLE_EQ(lots[1].ship_alloc, 30.0);
    EXPECT_EQ(lots[3].order_id, ids[5]);

    // 10 × 11 + 10 × 13 + 10 × 10 + 1 × 10.004: the cost of goods in cents, the average in
    // four decimals.
    deliver(31);
    const fifo::FifoCogs cogs = fifo::fifo_cogs(c, product);
    // The sum is 350.004 and is rounded to cents. The average is taken from the unrounded sum: 350
    // ÷ 31 would give 11.2903.
    EXPECT_EQ(cogs.cogs, 350.0);
    EXPECT_EQ(cogs.avg_cogs_per_vial, 11.2905);  // 350.004 ÷ 31
}

TEST_F(FifoTest, NoReceivedOrderMeansNoBookedCostWhateverTheShelf) {
    // Both events put vials on the shelf, but no order gives them a price, so the booked cost is
    // empty and not zero.
    event("2026-01-01", "starting_balance", 10, 0, {{"source_label", "Opening balance"}});
    event("2026-01-02", "restock", 20, 0);
    EXPECT_EQ(fifo::booked_landed_per_vial(c, product), std::nullopt);
}

// The outflows add up to 12 + 1 + 2 = 15 vials. The oldest lot gives its 10 and is gone, the
// restock of 20 gives 5 and keeps 15. An owed reservation moves nothing, so it draws nothing.
TEST_F(FifoTest, SourceLotsDrawEveryOutflowFromTheOldestAndKeepTheirStory) {
    const Id supplier = insert_row(c, "supplier", {{"name", "Northwind"}});
    const Id opening = event("2026-03-01", "starting_balance", 10, 0, {{"source_label", "Opening balance"}});
    const Id restock = event("2026-03-05", "restock", 20, 0, {{"source_label", "Supplier"}});
    event("2026-03-06", "deliver_use", 0, 12);
    event("2026-03-07", "fulfillment_use", 0, 1);
    event("2026-03-08", "adjustment_out", 0, 2);
    event("2026-03-09", "reserve_owed", 0, 0, {{"qty_reserved", 5.0}, {"status", "Open"}});
    // Without a source label, so it is named as a manual restock. Its pending status does not keep
    // it out of the source lots.
    const Id pending = event("2026-03-10", "restock", 30, 0, {{"status", "Pending"}});
    const Id order12 = order("Received", "2026-03-12", "2026-03-01", 0, supplier, QString("China Warehouse"));
    const Id from_order = event("2026-03-12", "restock", 10, 0, {{"order_id", order12}, {"notes", "order #12"}});
    // Two results for the same order and product: the lot must take its batch from the one with
    // the later test date.
    coa::upsert_coa(c, {.product_id = product, .order_id = order12, .batch_lot = "OLD", .test_date = "2026-03-01"});
    coa::upsert_coa(c, {.product_id = product, .order_id = order12, .batch_lot = "B-12", .test_date = "2026-03-11"});

    auto lots = fifo::on_hand_source_lots(c, product);
    ASSERT_EQ(lots.size(), 3u);  // the opening count is used up; the reservation drew nothing
    EXPECT_EQ(lots[0].event_id, restock);
    EXPECT_DOUBLE_EQ(lots[0].vials, 15.0);
    EXPECT_EQ(lots[0].source, QString("Supplier"));
    EXPECT_EQ(lots[1].event_id, pending);
    EXPECT_EQ(lots[1].source, QString("Manual restock"));
    EXPECT_DOUBLE_EQ(lots[1].vials, 30.0);
    EXPECT_EQ(lots[2].event_id, from_order);
    // Built from the order's supplier, its channel and its real id; the number written in the
    // event's notes plays no part.
    EXPECT_EQ(lots[2].source, QString("Northwind \u00b7 China Warehouse (order #%1)").arg(order12));
    EXPECT_EQ(lots[2].batch, QString("B-12"));
    EXPECT_EQ(lots[2].order_id, order12);
    // This field reports a supplier set on the event itself. The one known through the order
    // appears in the source text only.
    EXPECT_EQ(lots[2].supplier_id, std::nullopt);

    // An opening count given a supplier and a batch leads with them.
    c.exec("DELETE FROM inventory_event WHERE movement_type = 'deliver_use'");
    c.exec("UPDATE inventory_event SET source_supplier_id = ?, batch_lot = 'L-1' WHERE id = ?", {supplier, opening});
    c.commit();
    lots = fifo::on_hand_source_lots(c, product);
    ASSERT_EQ(lots.front().event_id, opening);
    EXPECT_EQ(lots.front().source, QString("Northwind \u00b7 Opening balance"));
    EXPECT_EQ(lots.front().batch, QString("L-1"));
    EXPECT_EQ(lots.front().supplier_id, supplier);
    c.exec("UPDATE inventory_event SET source_supplier_id = NULL, batch_lot = NULL WHERE id = ?", {opening});
    c.commit();
    // With neither supplier nor batch the stored label, "Opening balance", is replaced by this
    // wording.
    EXPECT_EQ(fifo::on_hand_source_lots(c, product).front().source, QString("Opening count"));
}

TEST_F(FifoTest, ProvenanceFallsBackWhenItsRowsAreGone) {
    // This order exists but names no supplier and no channel, so its source falls back to the
    // plain word "Order".
    const Id gone_order = order("Received", "2026-01-01", "2026-01-01", 0);
    event("2026-01-01", "restock", 5, 0, {{"order_id", gone_order}});
    // No order 999 exists; the event's own label stands in front of the number. Likewise supplier
    // 777 in the next event has no row, and a general wording takes the place of its name.
    event("2026-01-02", "restock", 5, 0, {{"order_id", 999}, {"source_label", "Warehouse"}});
    event("2026-01-03", "adjustment_in", 5, 0, {{"source_supplier_id", 777}, {"source_label", "Found"}});
    const auto lots = fifo::on_hand_source_lots(c, product);
    ASSERT_EQ(lots.size(), 3u);
    EXPECT_EQ(lots[0].source, QString("Order (order #%1)").arg(gone_order));
    // Neither the event nor a lab result of the order gives a batch.
    EXPECT_EQ(lots[0].batch, std::nullopt);
    EXPECT_EQ(lots[1].source, QString("Warehouse (order #999)"));
    EXPECT_EQ(lots[2].source, QString("Assigned supplier \u00b7 Found"));
}

TEST_F(FifoTest, ALotEnteredLateTakesItsPlaceByItsDay) {
    const Id later = event("2026-03-05", "restock", 10, 0, {{"source_label", "Later"}});
    const Id earlier = event("2026-03-01", "restock", 10, 0, {{"source_label", "Earlier"}});  // entered after
    const Id undated = event("2026-03-09", "adjustment_in", 2, 0);
    // The helper needs a day, so it is removed afterwards. A lot without a day counts as the
    // oldest.
    c.exec("UPDATE inventory_event SET event_date = NULL WHERE id = ?", {undated});
    c.commit();
    // The 7 vials use up the undated 2 and take 5 from the first of March, although the lot of the
    // fifth has the lower id.
    event("2026-03-06", "deliver_use", 0, 7);
    const auto lots = fifo::on_hand_source_lots(c, product);
    ASSERT_EQ(lots.size(), 2u);  // the undated 2 and then 5 of the earlier day went first
    EXPECT_EQ(lots[0].event_id, earlier);
    EXPECT_DOUBLE_EQ(lots[0].vials, 5.0);
    EXPECT_EQ(lots[0].source, QString("Earlier"));
    EXPECT_EQ(lots[1].event_id, later);
    EXPECT_DOUBLE_EQ(lots[1].vials, 10.0);
    EXPECT_EQ(lots[1].source, QString("Later"));
}

// The reads keep their statements prepared on the connection between calls: each call still
// sees the rows as they stand, leaves no read lock behind, runs through the connection's
// statement hook and is refused on another thread, as any statement of the connection is.
TEST_F(FifoTest, ReadsOnOneConnectionFollowEveryWriteAndHoldNoLock) {
    // The orders feed the cost figures, the two events after them feed the source lots; the
    // delivery of 25 draws on both.
    two_orders();
    event("2026-01-01", "starting_balance", 10, 0);
    event("2026-01-02", "restock", 20, 0);
    deliver(25);
    QStringList seen;
    c.before_statement = [&](const QString& sql) { seen << sql; };
    EXPECT_DOUBLE_EQ(fifo::fifo_cogs(c, product).cogs, 615.0);
    // 25 vials take the opening 10 and 15 of the restock's 20.
    ASSERT_EQ(fifo::on_hand_source_lots(c, product).size(), 1u);  // 5 vials of the restock
    EXPECT_GE(seen.size(), 3);
    // The hook refers to the local list seen, while the connection belongs to the fixture and
    // outlives it.
    c.before_statement = nullptr;

    // A second connection to the same database; the name hides the fixture's product id for the
    // rest of this test.
    auto other = db.reopen();
    sqlite3_busy_timeout(other->handle(), 0);  // a lock still held would fail at once
    other->exec("INSERT INTO inventory_event (event_date, product_id, movement_type, qty_in, qty_out, status) "
                "VALUES ('2026-04-02', ?, 'deliver_use', 0, 5, 'Closed')",
                {product});
    EXPECT_NO_THROW(other->commit());
    EXPECT_DOUBLE_EQ(fifo::fifo_cogs(c, product).cogs, 785.0);  // 5 more of order B at $34
    // The other connection's 5 vials took the last of the restock.
    EXPECT_TRUE(fifo::on_hand_source_lots(c, product).empty());
    // Matches just the row added above, since the first delivery has 25, and so puts the 5 vials
    // back on the shelf.
    other->exec("DELETE FROM inventory_event WHERE qty_out = 5");
    EXPECT_NO_THROW(other->commit());
    EXPECT_EQ(fifo::on_hand_source_lots(c, product).size(), 1u);

    std::atomic<int> refused = 0;
    std::thread([&] {
        // Each read has its own try, so a refusal of the first does not skip the second.
        for (int i = 0; i < 2; ++i) try {
                if (i == 0) fifo::on_hand_source_lots(c, product);
                else fifo::fifo_cogs(c, product);
            } catch (const std::logic_error& e) {
                // Counts only a refusal that speaks of the thread; another logic error would leave
                // the count short of 2.
                if (std::string(e.what()).find("thread") != std::string::npos) ++refused;
            }
    }).join();
    // Read after the join, when the other thread has finished.
    EXPECT_EQ(refused, 2);
}

}  // namespace fifo_tests
