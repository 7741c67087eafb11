/*
 * Runs the purchase order engine on a temporary database and checks the rows it leaves behind for
 * orders, lines, restocks, purchases and disposals. Small helpers write the starting rows with
 * plain SQL and commit them; a test then calls the engine and reads the tables back, often through
 * a reopened connection that sees only committed work. Refusals and injected failures are checked
 * by comparing the database before and after the call. Many expected figures follow from two
 * examples, the Fixture order of 590 dollars and the editor draft of 470, so a change to either
 * has to be carried into the tests.
 */
#include "app/core/dates.h"
#include "app/ops/purchasing.h"
#include "app/stock/orders.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace purchasing_tests {

using namespace cw;
using Id = std::int64_t;

namespace {

// The day the engine is expected to use when it is given none, in the ISO form the tables store.
QString today() { return dates::iso(QDate::currentDate()); }

Id add_product(db::Connection& c, const char* code) {
    // The code doubles as the name. The commit does not change the last inserted id, so it can
    // still be read after it.
    c.exec("INSERT INTO product(code, name, active) VALUES(?, ?, 1)", {code, code});
    c.commit();
    return c.last_insert_id();
}

// The columns are db::Value and not plain types so that a test can store NULL as well as a text or
// a number. Designated initializers then name only what differs from an ordinary open order.
struct OrderCols {
    db::Value channel = "China Warehouse";
    db::Value status = "Ordered";
    db::Value delivered = db::Value();
    db::Value shipping = 0.0;
};

Id add_order(db::Connection& c, const OrderCols& o = {}) {
    c.exec("INSERT INTO purchase_order(channel, status, ordered_date, delivered_date, shipping_cost) "
           "VALUES(?, ?, '2026-02-01', ?, ?)",
           {o.channel, o.status, o.delivered, o.shipping});
    c.commit();
    return c.last_insert_id();
}

void add_line(db::Connection& c, Id order, db::Value product, db::Value kits, db::Value per_kit,
              db::Value total = 0.0) {
    // Kits and vials per kit may be NULL or 0 here, the shapes the vial count has to cope with.
    c.exec("INSERT INTO order_line(order_id, product_id, qty_kits, vials_per_kit, line_total) VALUES(?, ?, ?, ?, ?)",
           {order, product, kits, per_kit, total});
    c.commit();
}

// A restock entered by hand, with whatever note the operator typed.
void add_manual_restock(db::Connection& c, Id product, const QString& note) {
    // The row has no order_id, so the note is the only thing that can tie it to an order.
    c.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, qty_in, status, notes) "
           "VALUES('2026-01-05', ?, 'restock', 4, 'Closed', ?)",
           {product, note});
    c.commit();
}

std::vector<db::Row> restocks(db::Connection& c) {
    // Sorting by id gives the rows in the order they were written, which lets a test compare them
    // with the order lines one by one.
    return c.query("SELECT * FROM inventory_event WHERE movement_type = 'restock' ORDER BY id");
}

std::vector<db::Row> purchases(db::Connection& c, Id order) {
    return c.query("SELECT * FROM finance_txn WHERE kind = 'purchase' AND order_id = ? ORDER BY id", {order});
}

// An order of the three line shapes receiving must tell apart, and a line of 0 vials per kit.
struct Fixture {
    // The members depend on each other in this order: the connection needs the database, and the
    // products and the order need the connection. The lines follow in the constructor body, when
    // all ids are known.
    test::TempDb t;
    db::Connection& c = t.conn();
    Id a = add_product(c, "A");
    Id b = add_product(c, "B");
    Id d = add_product(c, "D");
    Id order = add_order(c, {.shipping = 90.0});
    Fixture() {
        // Line totals of 300 + 150 + 20 + 30 and shipping of 90 make the 590 that the tests
        // expect. The third line has no product, so it counts in the money but cannot enter the
        // stock of a product.
        add_line(c, order, a, 2.0, 10, 300.0);
        add_line(c, order, b, 1.5, db::Value(), 150.0);
        add_line(c, order, db::Value(), 3.0, 10, 20.0);
        add_line(c, order, d, 1.0, 0, 30.0);
    }
};

}  // namespace

TEST(PurchaseOrders, TotalsCountLineTotalsShippingAndTenVialsForAnUnsetKit) {
    Fixture f;
    EXPECT_DOUBLE_EQ(orders::order_total(f.c, f.order), 590.0);
    // 2 × 10, 1.5 × (NULL → 10), 3 × 10 without a product, 1 × (0 → 10)
    EXPECT_DOUBLE_EQ(orders::order_vials(f.c, f.order), 20.0 + 15.0 + 30.0 + 10.0);

    Id bare = add_order(f.c, {.shipping = db::Value()});
    add_line(f.c, bare, f.a, 1.0, 0, 300.0);
    add_line(f.c, bare, f.a, db::Value(), db::Value(), 150.0);
    EXPECT_DOUBLE_EQ(orders::order_total(f.c, bare), 450.0);  // empty shipping adds nothing
    EXPECT_DOUBLE_EQ(orders::order_vials(f.c, bare), 10.0);   // empty kits add nothing

    // An order without lines still costs its shipping, while an id that does not exist gives 0 and
    // no error.
    Id empty = add_order(f.c, {.shipping = 12.5});
    EXPECT_DOUBLE_EQ(orders::order_total(f.c, empty), 12.5);
    EXPECT_DOUBLE_EQ(orders::order_total(f.c, 999), 0.0);
    EXPECT_DOUBLE_EQ(orders::order_vials(f.c, 999), 0.0);
}

TEST(PurchaseOrders, ReceivingWritesOneClosedRestockPerStockedLineAndBooksOnce) {
    Fixture f;
    // Four lines give three restocks, because the line without a product is skipped. The return
    // value counts restocks, not lines.
    EXPECT_EQ(purchasing::receive_order(f.c, f.order, QDate(2026, 3, 1)), 3);

    auto events = restocks(f.c);
    ASSERT_EQ(events.size(), 3u);
    // Kits times vials per kit, with 10 for NULL or 0: 2 × 10, 1.5 × 10 and 1 × 10.
    const std::vector<std::pair<Id, double>> expected = {{f.a, 20.0}, {f.b, 15.0}, {f.d, 10.0}};
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& e = events[i];
        EXPECT_EQ(e.integer("product_id"), expected[i].first);
        EXPECT_DOUBLE_EQ(e.real("qty_in"), expected[i].second);
        EXPECT_EQ(e.text("event_date"), "2026-03-01");
        EXPECT_EQ(e.text("source_label"), "China Warehouse");
        EXPECT_EQ(e.text("status"), "Closed");
        EXPECT_EQ(e.text("notes"), orders::restock_note(f.order));
        EXPECT_EQ(e.integer("order_id"), f.order);
        EXPECT_DOUBLE_EQ(e.real("qty_out"), 0.0);
    }
    EXPECT_EQ(orders::restock_note(12), "order #12");
    // Read through a second connection, so the status and the day are known to be committed.
    auto order = f.t.reopen()->query_one("SELECT * FROM purchase_order WHERE id = ?", {f.order}).value();
    EXPECT_EQ(order.text("status"), "Received");
    EXPECT_EQ(order.text("delivered_date"), "2026-03-01");
    // The booked amount is the whole order total, shipping and the line without a product
    // included, although that line brought no stock.
    auto booked = purchases(f.c, f.order);
    ASSERT_EQ(booked.size(), 1u);
    EXPECT_DOUBLE_EQ(booked[0].real("amount_usd"), 590.0);

    // A second receive, and restocking a received order, write nothing at all.
    test::expect_unchanged(f.t, [&] {
        // A repeated call returns 0 because the restocks are already there. The new day, 9 March,
        // must not replace the first one.
        EXPECT_EQ(purchasing::receive_order(f.c, f.order, QDate(2026, 3, 9)), 0);
        EXPECT_EQ(purchasing::ensure_restocked(f.c, f.order), 0);
    });
}

TEST(PurchaseOrders, ReceivingStampsTodayWhileRestockingKeepsTheStoredDeliveredDay) {
    test::TempDb t;
    auto& c = t.conn();
    Id p = add_product(c, "A");
    // Three orders for the three sources of a day. The first has an old delivered day that
    // receiving replaces with today, the second is restocked on its stored day, and the third has
    // none and falls back to today.
    Id received = add_order(c, {.channel = "", .delivered = "2026-02-10"});
    Id restocked = add_order(c, {.channel = db::Value(), .status = "Received", .delivered = "2026-02-10"});
    Id undated = add_order(c, {.status = "Shipped"});
    for (Id o : {received, restocked, undated}) add_line(c, o, p, 1.0, 10);

    EXPECT_EQ(purchasing::receive_order(c, received), 1);
    EXPECT_EQ(purchasing::ensure_restocked(c, restocked), 1);
    EXPECT_EQ(purchasing::ensure_restocked(c, undated), 1);

    auto day_of = [&](Id order) {
        return c.scalar("SELECT event_date FROM inventory_event WHERE order_id = ?", {order})->as_text().value();
    };
    EXPECT_EQ(day_of(received), today());
    EXPECT_EQ(day_of(restocked), "2026-02-10");
    EXPECT_EQ(day_of(undated), today());
    // An empty or NULL channel reads 'Supplier'.
    for (Id o : {received, restocked})
        EXPECT_EQ(c.scalar("SELECT source_label FROM inventory_event WHERE order_id = ?", {o})->as_text(), "Supplier");
    // Restocking leaves the status and the delivered day as they were, but books the purchase.
    auto status = [&](Id o) { return c.query_one("SELECT * FROM purchase_order WHERE id = ?", {o}).value(); };
    EXPECT_EQ(status(received).text("delivered_date"), today());
    EXPECT_EQ(status(undated).text("status"), "Shipped");
    EXPECT_TRUE(status(undated).is_null("delivered_date"));
    // Each of the three is booked once, although only one of them went through receive_order.
    for (Id o : {received, restocked, undated}) EXPECT_EQ(purchases(c, o).size(), 1u);

    // Missing orders write nothing.
    test::expect_unchanged(t, [&] {
        EXPECT_EQ(purchasing::receive_order(c, 999), 0);
        EXPECT_EQ(purchasing::ensure_restocked(c, 999), 0);
    });
}

TEST(PurchaseOrders, TheNoteExactlyNamesAnOrdersRestocks) {
    test::TempDb t;
    auto& c = t.conn();
    Id p = add_product(c, "A");
    // Orders are added until one has the id 7, because the notes below need an id that is also the
    // beginning of a longer one.
    Id order = 0;
    while (order < 7) order = add_order(c);
    ASSERT_EQ(order, 7);
    add_line(c, order, p, 1.0, 10);
    // Two near misses: order #70 begins with the note of order 7, and the other has one blank too
    // many. A search by prefix or on trimmed text would wrongly take either for a restock of this
    // order.
    add_manual_restock(c, p, "order #70");
    add_manual_restock(c, p, "order #7 ");
    EXPECT_FALSE(orders::has_restocks(c, order));
    // This row has the exact note but is not a restock, so the movement type has to be checked as
    // well.
    c.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, qty_out, notes) "
           "VALUES('2026-01-05', ?, 'adjustment_out', 1, 'order #7')",
           {p});
    c.commit();
    EXPECT_FALSE(orders::has_restocks(c, order));

    // A hand-entered restock noted exactly "order #7" is the order's restock: restocking
    // writes none and books nothing.
    add_manual_restock(c, p, "order #7");
    EXPECT_TRUE(orders::has_restocks(c, order));
    test::expect_unchanged(t, [&] { EXPECT_EQ(purchasing::ensure_restocked(c, order, QDate(2026, 3, 1)), 0); });
    // Receiving still marks it received and books it, without a second restock.
    EXPECT_EQ(purchasing::receive_order(c, order, QDate(2026, 3, 1)), 0);
    // The three restocks are those entered by hand; receiving added none.
    EXPECT_EQ(restocks(c).size(), 3u);
    EXPECT_EQ(purchases(c, order).size(), 1u);

    // The delete finds the hand-entered restock by its note and removes it with the order, so
    // has_restocks and delete_order go by the same rule.
    const auto removed = purchasing::delete_order(c, order);
    EXPECT_EQ(removed.lines, 1);
    EXPECT_EQ(removed.restocks, 1);
    EXPECT_EQ(removed.txns, 1);
    QStringList left;
    for (const auto& e : restocks(c)) left << e.text("notes");
    EXPECT_EQ(left, QStringList({"order #70", "order #7 "}));
}

TEST(PurchaseOrders, DeleteRemovesLinesRestocksPurchaseAndItsDisposals) {
    Fixture f;
    // A second received order shows that the delete keeps to its own: one order, line, restock and
    // purchase must be left at the end.
    Id other = add_order(f.c);
    add_line(f.c, other, f.a, 1.0, 10, 50.0);
    purchasing::receive_order(f.c, f.order, QDate(2026, 3, 1));
    purchasing::receive_order(f.c, other, QDate(2026, 3, 2));
    const Id txn = purchases(f.c, f.order).at(0).integer("id");
    // The disposal points to the purchase, not to the order, so it can only be found through
    // txn_id.
    f.c.exec("INSERT INTO btc_disposal(disposed_date, btc_amount, usd_proceeds, txn_id) VALUES('2026-02-01', 0.01, 590, ?)",
             {txn});
    f.c.commit();

    const auto removed = purchasing::delete_order(f.c, f.order);
    EXPECT_EQ(removed.lines, 4);
    EXPECT_EQ(removed.restocks, 3);
    EXPECT_EQ(removed.txns, 1);
    auto after = f.t.reopen();
    // Counts on the reopened connection, so rows that were deleted but not committed would still
    // be counted.
    auto count = [&](const char* sql) { return after->scalar(sql)->as_integer().value(); };
    EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM order_line"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_event"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM finance_txn"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM btc_disposal"), 0);

    // Deleting an order that does not exist is no error and reports zero for each kind.
    const auto none = purchasing::delete_order(f.c, 999);
    EXPECT_EQ(none.lines + none.restocks + none.txns, 0);
}

TEST(PurchaseOrders, ACertificateNamingTheOrderMakesTheDeleteRemoveNothing) {
    Fixture f;
    purchasing::receive_order(f.c, f.order, QDate(2026, 3, 1));
    const Id txn = purchases(f.c, f.order).at(0).integer("id");
    f.c.exec("INSERT INTO btc_disposal(disposed_date, btc_amount, usd_proceeds, txn_id) VALUES('2026-02-01', 0.01, 590, ?)",
             {txn});
    // The certificate refers to the order through a foreign key, which stops the delete of the
    // order row. The lines, restocks, purchase and disposal that belong to it must all be there
    // afterwards.
    f.c.exec("INSERT INTO coa(product_id, order_id, batch_lot) VALUES(?, ?, 'B-1')", {f.a, f.order});
    f.c.commit();
    auto e = test::expect_throws_unchanged<db::Error>(f.t, [&] { purchasing::delete_order(f.c, f.order); });
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->is_foreign_key());
}

// A failure at any statement of a receive, a restock or a delete leaves the file as it was.
TEST(PurchaseOrders, AFailureMidWriteLeavesEverythingAsBefore) {
    // failing is the beginning of a statement and nth says which occurrence of it fails, so a
    // failure can be placed after some rows are already written.
    struct Case {
        const char* operation;
        const char* failing;
        int nth;
    };
    // The second insert of a receive and the third of a restock fail when earlier restocks are
    // already pending. The Fixture order has three stocked lines, so the third is also its last.
    const std::vector<Case> cases = {
        {"receive", "INSERT INTO inventory_event", 2}, {"receive", "UPDATE purchase_order", 1},
        {"receive", "INSERT INTO finance_txn", 1},     {"restock", "INSERT INTO inventory_event", 3},
        {"restock", "INSERT INTO finance_txn", 1},     {"delete", "DELETE FROM inventory_event", 1},
        {"delete", "DELETE FROM finance_txn", 1},      {"delete", "DELETE FROM purchase_order", 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.operation) + " at " + k.failing);
        Fixture f;
        // A delete needs something to remove, so the order is received first and its purchase gets
        // a disposal. The Fixture books a single purchase, so the SELECT adds one row.
        if (std::string_view(k.operation) == "delete") {
            purchasing::receive_order(f.c, f.order, QDate(2026, 3, 1));
            f.c.exec("INSERT INTO btc_disposal(disposed_date, btc_amount, usd_proceeds, txn_id) "
                     "SELECT '2026-02-01', 0.01, 590, id FROM finance_txn");
            f.c.commit();
        }
        // Set up after the preparation, so that the inserts above are neither counted nor made to
        // fail.
        test::FailAt failure(f.c, k.failing, k.nth);
        const std::string_view op = k.operation;
        test::expect_throws_unchanged<test::InjectedFailure>(f.t, [&] {
            // The branches return different types, a count and a struct, and the casts to void let
            // them stand in one conditional expression.
            op == "receive"   ? void(purchasing::receive_order(f.c, f.order, QDate(2026, 3, 1)))
            : op == "restock" ? void(purchasing::ensure_restocked(f.c, f.order, QDate(2026, 3, 1)))
                              : void(purchasing::delete_order(f.c, f.order));
        });
    }
}

TEST(PurchaseOrders, AStoredDeliveredDayThatIsNoDateIsRefusedBeforeAnyWrite) {
    test::TempDb t;
    auto& c = t.conn();
    // The stored day is a text that is no date. Restocking without a day would have to use it, so
    // it is refused; with a day passed in, the stored text does not stand in the way and one
    // restock is written.
    Id order = add_order(c, {.status = "Received", .delivered = "soon"});
    add_line(c, order, add_product(c, "A"), 1.0, 10);
    test::expect_throws_unchanged<std::invalid_argument>(t, [&] { purchasing::ensure_restocked(c, order); });
    EXPECT_EQ(purchasing::ensure_restocked(c, order, QDate(2026, 3, 1)), 1);
}

// A day that QDate holds but ISO text cannot write was stored as '' on the order and its restocks.
TEST(PurchaseOrders, AReceivingDayThatIsNoCalendarDayIsRefusedBeforeAnyWrite) {
    struct Case {
        QDate day;
        const char* why;
    };
    const Case cases[] = {
        {QDate(), "no date at all"},
        {QDate(2026, 2, 30), "the 30th of February"},
        {QDate(10000, 1, 1), "past the year 9999"},
        {QDate(-5, 3, 1), "before the year 1"},
    };
    // One Fixture serves all the cases, because a refused call must leave it as it was. The second
    // order is already Received, the state in which restocking is asked for.
    Fixture f;
    Id edited = add_order(f.c, {.status = "Received"});
    add_line(f.c, edited, f.a, 1.0, 10);
    // The full content before the first case. Each later dump is compared with this one, so a
    // change would also show in the cases after it.
    const QString before = test::dump(f.c);
    for (const Case& k : cases) {
        for (const char* op : {"receive", "restock"}) {
            SCOPED_TRACE(std::string(op) + ": " + k.why);
            try {
                if (std::string_view(op) == "receive") purchasing::receive_order(f.c, f.order, k.day);
                else purchasing::ensure_restocked(f.c, edited, k.day);
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "The delivered date is not a valid calendar date.");
            }
            // The refusal must not leave a transaction open on the connection, which the unchanged
            // dump alone would not show.
            EXPECT_FALSE(f.c.in_transaction());
            EXPECT_EQ(test::dump(f.c), before);
        }
    }
    // The last day ISO text can write is still a receiving day.
    EXPECT_EQ(purchasing::receive_order(f.c, f.order, QDate(9999, 12, 31)), 3);
    EXPECT_EQ(f.c.scalar("SELECT delivered_date FROM purchase_order WHERE id = ?", {f.order})->as_text(), "9999-12-31");
}

// ---------------------------------------------------------------- saving the order editor's draft

namespace {

// Four characters repeated 16 times give 64 hex digits, the length of a Bitcoin transaction hash.
const QString HASH = QString("ab12").repeated(16);

// A new order of two stocked lines, as the editor hands it over.
purchasing::OrderDraft two_line_draft(Id a, Id b) {
    // The first line leaves its vials per kit unset, so it stocks 2 × 10 = 20 vials, and the
    // second stocks 1 × 5. Lines of 300 and 80 with shipping of 90 make 470. There is no status,
    // payment or delivery, so the order is a Draft.
    return {.channel = "China Warehouse",
            .ordered_date = "2026-02-01",
            .shipping_cost = 90.0,
            .notes = "  first batch ",
            .lines = {{.product_id = a, .qty_kits = 2, .unit_cost = 150, .line_total = 300},
                      {.product_id = b, .qty_kits = 1, .vials_per_kit = 5, .unit_cost = 80, .line_total = 80}}};
}

// The same, delivered and in the books.
purchasing::OrderDraft received_draft(Id a, Id b) {
    auto draft = two_line_draft(a, b);
    // The delivered day is what makes the saved order Received; the draft itself names no status.
    // The booked amount repeats the order total of 470.
    draft.artifacts.delivered_date = "2026-03-04";
    draft.books = {.record = true, .txn_date = "2026-02-03", .amount_usd = 470.0};
    return draft;
}

Id count(db::Connection& c, const QString& sql, const db::Params& params = {}) {
    // A query without a number gives -1, which no count can be, so it does not pass for an empty
    // table.
    return c.scalar(sql, params)->as_integer().value_or(-1);
}

}  // namespace

TEST(SaveOrder, ANewOrderStoresItsColumnsAndLines) {
    Fixture f;
    const auto saved = purchasing::save_order(f.c, two_line_draft(f.a, f.b));
    EXPECT_EQ(saved.status, "Draft");
    EXPECT_EQ(saved.restocks, 0);
    EXPECT_FALSE(saved.has_purchase);
    EXPECT_FALSE(saved.books_error);
    // Loaded through a reopened connection, so the order and its lines have been committed by
    // save_order itself.
    const auto stored = orders::load_order(*f.t.reopen(), saved.order_id).value();
    EXPECT_EQ(stored.order.text("channel"), "China Warehouse");
    EXPECT_EQ(stored.order.text("status"), "Draft");
    // The notes were handed over with blanks around them and are stored trimmed.
    EXPECT_EQ(stored.order.text("notes"), "first batch");
    EXPECT_DOUBLE_EQ(stored.order.real("shipping_cost"), 90.0);
    EXPECT_TRUE(stored.order.is_null("payment_ref"));
    ASSERT_EQ(stored.lines.size(), 2u);
    EXPECT_EQ(stored.lines[0].code, QString("A"));
    EXPECT_DOUBLE_EQ(stored.lines[1].vials_per_kit, 5.0);
    EXPECT_DOUBLE_EQ(orders::order_total(f.c, saved.order_id), 470.0);
    EXPECT_TRUE(restocks(f.c).empty());
}

TEST(SaveOrder, AnEditReplacesTheLinesAndKeepsThePaymentReference) {
    Fixture f;
    // The payment reference is set by SQL because the draft does not carry it. An edit that
    // rewrote the whole row would lose it.
    f.c.exec("UPDATE purchase_order SET payment_ref = 'INV-7' WHERE id = ?", {f.order});
    f.c.commit();
    auto draft = two_line_draft(f.a, f.b);
    draft.order_id = f.order;
    draft.status_at_opening = "Ordered";
    // Notes of blanks alone are stored as NULL and not as empty text.
    draft.notes = "   ";
    // One line in the draft against four in the table: after the save there must be one, so lines
    // are replaced and not added or matched.
    draft.lines.pop_back();
    const auto saved = purchasing::save_order(f.c, draft);
    EXPECT_EQ(saved.order_id, f.order);
    EXPECT_EQ(saved.status, "Ordered");  // no artifacts: the stage of the status at opening
    const auto stored = orders::load_order(f.c, f.order).value();
    EXPECT_EQ(stored.order.text("payment_ref"), "INV-7");
    EXPECT_TRUE(stored.order.is_null("notes"));
    ASSERT_EQ(stored.lines.size(), 1u);
    // Still one order, so the id in the draft led to an update and not to a second row.
    EXPECT_EQ(count(f.c, "SELECT COUNT(*) FROM purchase_order"), 1);
}

TEST(SaveOrder, AReceivedOrderRestocksOnceAndKeepsOnePurchaseInStep) {
    Fixture f;
    // The delivered day makes one save do three things: store the order, write a restock for both
    // lines and book the purchase.
    auto draft = received_draft(f.a, f.b);
    const auto first = purchasing::save_order(f.c, draft);
    EXPECT_EQ(first.status, "Received");
    EXPECT_EQ(first.restocks, 2);
    EXPECT_TRUE(first.has_purchase);
    auto events = restocks(f.c);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text("event_date"), "2026-03-04");
    EXPECT_DOUBLE_EQ(events[0].real("qty_in"), 20.0);
    EXPECT_DOUBLE_EQ(events[1].real("qty_in"), 5.0);

    // Saved again with a new USD value and its delivered day cleared: still received, no
    // second restock, the one purchase rewritten.
    draft.order_id = first.order_id;
    draft.status_at_opening = "Received";
    // With the day gone only the status at opening still says Received, and that has to be enough.
    // The order is then stamped with today, while the restocks written for 4 March are not
    // repeated.
    draft.artifacts.delivered_date.reset();
    draft.books.amount_usd = 455.0;
    const auto again = purchasing::save_order(f.c, draft);
    EXPECT_EQ(again.status, "Received");
    EXPECT_EQ(again.restocks, 0);
    EXPECT_EQ(restocks(f.c).size(), 2u);
    const auto txns = purchases(f.c, first.order_id);
    ASSERT_EQ(txns.size(), 1u);
    EXPECT_DOUBLE_EQ(txns[0].real("amount_usd"), 455.0);
    // The books date was not changed in the draft, so the rewritten purchase keeps it although its
    // amount is new.
    EXPECT_EQ(txns[0].text("txn_date"), "2026-02-03");
    EXPECT_EQ(orders::load_order(f.c, first.order_id)->order.text("delivered_date"), today());

    // Received without "In books": the purchase receiving booked is removed again.
    auto unbooked = two_line_draft(f.a, f.b);
    // Receiving books a purchase by itself, as the receiving tests show. A draft with its books
    // left off must still end without one, so the save has to settle the books after the restocks.
    unbooked.artifacts.delivered_date = "2026-03-05";
    const auto plain = purchasing::save_order(f.c, unbooked);
    EXPECT_EQ(plain.restocks, 2);
    EXPECT_FALSE(plain.has_purchase);
    EXPECT_TRUE(purchases(f.c, plain.order_id).empty());
}

TEST(SaveOrder, AReopenedPaidOrderLosesItsPurchaseAndIsBookedOnceWhenPaidAgain) {
    Fixture f;
    auto draft = two_line_draft(f.a, f.b);
    // Address, hash and paid day make the order paid, and its stored status is Ordered; the status
    // alone does not tell a paid order from an unpaid one.
    draft.artifacts = {.wallet_address = "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq", .payment_hash = HASH,
                       .paid_date = "2026-02-02"};
    draft.books = {.record = true, .txn_date = "2026-02-02", .btc_amount = 0.01, .amount_usd = 470.0};
    const auto paid = purchasing::save_order(f.c, draft);
    EXPECT_EQ(paid.status, "Ordered");
    ASSERT_EQ(purchases(f.c, paid.order_id).size(), 1u);
    EXPECT_DOUBLE_EQ(purchases(f.c, paid.order_id)[0].real("btc_amount"), 0.01);

    // Reopened: the hash cleared and "In books" unticked.
    draft.order_id = paid.order_id;
    draft.status_at_opening = "Ordered";
    // Only the hash and the paid day are cleared. The wallet address stays, so the order goes back
    // to waiting for its payment and not to Draft.
    draft.artifacts.payment_hash.reset();
    draft.artifacts.paid_date.reset();
    // A new value replaces the books as a whole, so the date, the BTC amount and the USD value of
    // the first payment are gone from the draft too.
    draft.books = {.record = false};
    const auto reopened = purchasing::save_order(f.c, draft);
    EXPECT_EQ(reopened.status, "Ordered");  // 'Awaiting payment'
    EXPECT_FALSE(reopened.has_purchase);
    EXPECT_TRUE(purchases(f.c, paid.order_id).empty());

    // Paid again in a stable coin.
    draft.artifacts.payment_hash = HASH;
    draft.artifacts.paid_date = "2026-02-09";
    draft.artifacts.payment_asset = "USDC";
    draft.books = {.record = true, .txn_date = "2026-02-09", .amount_usd = 468.0};
    // Saved twice on purpose: the first save books the purchase again, the second must find it and
    // not add another.
    purchasing::save_order(f.c, draft);
    purchasing::save_order(f.c, draft);
    const auto txns = purchases(f.c, paid.order_id);
    ASSERT_EQ(txns.size(), 1u);
    EXPECT_DOUBLE_EQ(txns[0].real("amount_usd"), 468.0);
    EXPECT_EQ(txns[0].text("method"), "USDC");
    EXPECT_TRUE(txns[0].is_null("btc_amount"));
    // The two are the Fixture order and this one; none of the four saves with an id added a row.
    EXPECT_EQ(count(f.c, "SELECT COUNT(*) FROM purchase_order"), 2);
}

// The BTC spent on an order is a disposal of the cost basis, refreshed at each save and gone
// when the order leaves the books.
TEST(SaveOrder, AnOrderPaidInBitcoinKeepsItsDisposalInStep) {
    Fixture f;
    auto draft = two_line_draft(f.a, f.b);
    draft.artifacts = {.payment_hash = HASH, .paid_date = "2026-02-02", .payment_asset = "BTC"};
    draft.books = {.record = true, .txn_date = "2026-02-02", .btc_amount = 0.01, .amount_usd = 470.0};
    const auto paid = purchasing::save_order(f.c, draft);
    // The purchase id is taken once and used for the later lookups, so the next save has to keep
    // the disposal under that same id.
    const Id txn = purchases(f.c, paid.order_id).at(0).integer("id");
    // Opens the file again at each call, so it shows the committed disposal after the latest save.
    const auto disposal = [&] { return f.t.reopen()->query_one("SELECT * FROM btc_disposal WHERE txn_id = ?", {txn}); };
    ASSERT_TRUE(disposal());
    EXPECT_EQ(disposal()->text("disposed_date"), "2026-02-02");
    EXPECT_DOUBLE_EQ(disposal()->real("btc_amount"), 0.01);
    EXPECT_DOUBLE_EQ(disposal()->real("usd_proceeds"), 470.0);

    draft.order_id = paid.order_id;
    // A corrected amount, 0.012 for 0.01, must change the existing disposal. The count below would
    // be 2 if the save had added one beside it.
    draft.books.btc_amount = 0.012;
    purchasing::save_order(f.c, draft);
    EXPECT_DOUBLE_EQ(disposal()->real("btc_amount"), 0.012);
    EXPECT_EQ(count(f.c, "SELECT COUNT(*) FROM btc_disposal"), 1);

    // Taking the order out of the books removes the purchase, and the disposal that points to it
    // has to go as well.
    draft.books = {.record = false};
    purchasing::save_order(f.c, draft);
    EXPECT_EQ(count(f.c, "SELECT COUNT(*) FROM btc_disposal"), 0);
}

TEST(SaveOrder, AFailureBetweenTheLinesAndTheRestocksLeavesNothing) {
    // The draft is a delivered one, so its restocks and the purchase booked on receiving belong to
    // the same unit of work as the order. A failure in either has to take back the new order and
    // its lines too.
    Fixture f;
    auto draft = received_draft(f.a, f.b);
    for (const char* failing : {"INSERT INTO inventory_event", "INSERT INTO finance_txn"}) {
        SCOPED_TRACE(failing);
        // Lives for one pass of the loop, so each statement fails on its own and the next pass
        // starts without the earlier failure.
        test::FailAt failure(f.c, failing);
        test::expect_throws_unchanged<test::InjectedFailure>(f.t, [&] { purchasing::save_order(f.c, draft); });
    }
    // The edit replaces the four lines of the Fixture order and fails at the second new one. Those
    // four lines must all be back afterwards, not a mixture of old and new.
    auto edit = draft;
    edit.order_id = f.order;
    test::FailAt failure(f.c, "INSERT INTO order_line", 2);
    test::expect_throws_unchanged<test::InjectedFailure>(f.t, [&] { purchasing::save_order(f.c, edit); });
}

TEST(SaveOrder, ABooksFailureKeepsTheOrderAndSaysSo) {
    Fixture f;
    auto draft = two_line_draft(f.a, f.b);
    // Paid but not delivered, so nothing is received and the books entry is the only purchase to
    // write. That is the difference from the test above, where a failing purchase takes the whole
    // save back.
    draft.artifacts.payment_hash = HASH;
    draft.books = {.record = true, .txn_date = "2026-02-03", .amount_usd = 470.0};
    purchasing::SaveResult saved;
    {
        // The inner block ends the injected failure before the checks run. The result is declared
        // outside it for that reason.
        test::FailAt failure(f.c, "INSERT INTO finance_txn");
        saved = purchasing::save_order(f.c, draft);
    }
    ASSERT_TRUE(saved.books_error);
    EXPECT_EQ(*saved.books_error,
              QString("Order #%1 is saved, but its books entry was not updated: injected failure").arg(saved.order_id));
    EXPECT_FALSE(saved.has_purchase);
    // The connection must be usable again: the failed books entry is rolled back while the order
    // saved before it stays.
    EXPECT_FALSE(f.c.in_transaction());
    auto fresh = f.t.reopen();
    EXPECT_EQ(orders::load_order(*fresh, saved.order_id)->lines.size(), 2u);
    EXPECT_EQ(count(*fresh, "SELECT COUNT(*) FROM finance_txn"), 0);
}

TEST(SaveOrder, ImpossibleFiguresAndDaysAreRefusedBeforeAnyWrite) {
    Fixture f;
    // NaN compares false with everything, so a check for negative values alone would let it
    // through.
    const double nan = std::nan("");
    struct Case {
        const char* what;
        std::function<void(purchasing::OrderDraft&)> spoil;
        const char* sentence;
    };
    const Case cases[] = {
        {"shipping", [&](auto& d) { d.shipping_cost = nan; }, "The shipping is not a number."},
        {"kits", [&](auto& d) { d.lines[1].qty_kits = INFINITY; }, "The kit count of line 2 is not a number."},
        {"cost", [](auto& d) { d.lines[0].unit_cost = -5; }, "The cost per kit of line 1 cannot be negative."},
        {"usd", [&](auto& d) { d.books.amount_usd = nan; }, "The USD value is not a number."},
        {"delivered", [](auto& d) { d.artifacts.delivered_date = "2026-02-30"; }, "Invalid date: '2026-02-30'"},
        {"gone", [](auto& d) { d.order_id = 999; }, "Order #999 no longer exists."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Built anew for each case, so the damage of one does not carry over into the next.
        auto draft = two_line_draft(f.a, f.b);
        k.spoil(draft);
        const auto e = test::expect_throws_unchanged<std::invalid_argument>(f.t, [&] { purchasing::save_order(f.c, draft); });
        if (e) {
            EXPECT_STREQ(e->what(), k.sentence);
        }
    }
}

}  // namespace purchasing_tests
