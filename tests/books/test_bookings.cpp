/*
 * Checks how purchase orders turn into rows of the finance_txn ledger: which amount, day, payment
 * method and crypto amount a row gets, when a later call may change it, and what deleting it takes
 * along. The tests work on temporary databases; they write orders with plain SQL, call the finance
 * functions and read the ledger back. Reads through a reopened connection see committed data,
 * which shows that the functions commit by themselves. Calls that must fail or do nothing are
 * wrapped in checks that the database stays as it was. The later tests cover booking many orders
 * in one go and linking ledger rows to supplies.
 */
#include "app/core/dates.h"
#include "app/books/finance.h"
#include "app/ops/purchasing.h"
#include "app/stock/orders.h"
#include "app/stock/supplies.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace bookings_tests {

using namespace cw;
using Id = std::int64_t;

namespace {

// The same ISO text form as txn_date, so the two compare as strings.
QString today() { return dates::iso(QDate::currentDate()); }

// The order columns a booking reads.
struct PaidOrder {
    // The defaults describe a draft with no dates and no sign of payment, which unbooked_orders
    // leaves out; a test sets just the columns that matter to it. Designated initializers have to
    // name the members in this order, so moving a member breaks the calls below.
    db::Value channel = "US Warehouse";
    db::Value status = "Draft";
    db::Value ordered = db::Value();
    db::Value delivered = db::Value();
    db::Value paid = db::Value();
    db::Value hash = db::Value();
    db::Value ref = db::Value();
    db::Value asset = db::Value();
    double lines_total = 0.0;  // one line of this total when above 0
    double shipping = 0.0;
};

// Writes the tables directly and goes through no booking code, so a test can store what it likes,
// impossible days included.
Id add_order(db::Connection& c, const PaidOrder& o = {}) {
    c.exec("INSERT INTO purchase_order(channel, status, ordered_date, delivered_date, paid_date, payment_hash, "
           "payment_ref, payment_asset, shipping_cost) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {o.channel, o.status, o.ordered, o.delivered, o.paid, o.hash, o.ref, o.asset, o.shipping});
    // Read before the line is inserted, because that insert creates a row with an id of its own.
    const Id id = c.last_insert_id();
    // One kit at the full price makes unit cost and line total equal. An order without lines is
    // left with its shipping cost alone as its total.
    if (o.lines_total > 0)
        c.exec("INSERT INTO order_line(order_id, qty_kits, unit_cost, line_total) VALUES(?, 1, ?, ?)",
               {id, o.lines_total, o.lines_total});
    // Committed here so that the order is part of the starting state when a test later checks for
    // a rollback or for an unchanged database.
    c.commit();
    return id;
}

// value() throws when there is no such row, so a missing booking ends the test instead of being
// read as blanks.
db::Row txn(db::Connection& c, Id id) { return c.query_one("SELECT * FROM finance_txn WHERE id = ?", {id}).value(); }

int count(db::Connection& c, const QString& sql) { return int(c.scalar(sql)->as_integer().value()); }

Id add_supply(db::Connection& c, const char* name, std::optional<double> on_hand, std::optional<double> price) {
    return supplies::add_supply(c, {.name = name, .last_price = price, .qty_on_hand = on_hand});
}

}  // namespace

TEST(Bookings, MethodAndCryptoAmountByAsset) {
    struct Case {
        const char* name;
        db::Value stored_asset;
        std::optional<QString> given_asset;
        std::optional<double> btc;
        db::Value ref;
        QString method;
        std::optional<double> crypto;
    };
    // An asset given with the call beats the stored one, after trimming and without regard to
    // case: " OTHER " over a stored "BTC" gives "other". A blank one doesn't count, so "  " falls
    // through. With no asset at all, a crypto amount of 0.03 or the reference " tx-9 " makes the
    // method BTC, and a blank reference gives "other".
    const std::vector<Case> cases = {
        {"USDC", "USDC", {}, 0.01, db::Value(), "USDC", {}},
        {"USDT drops a BTC amount", db::Value(), QString("usdt"), 0.01, db::Value(), "USDT", {}},
        {"ETH is ether, never BTC", db::Value(), QString("ETH"), 0.5, db::Value(), "ETH", {}},
        {"stored ETH", " eth ", {}, 0.5, "0xabc", "ETH", {}},
        {"Other", "Other", {}, 0.01, "ref", "other", {}},
        {"OTHER given over a stored BTC", "BTC", QString(" OTHER "), {}, db::Value(), "other", {}},
        {"BTC with an amount", "BTC", {}, 0.02, db::Value(), "BTC", 0.02},
        {"BTC without one", db::Value(), QString("btc"), {}, db::Value(), "BTC", {}},
        {"BTC with a negative amount", "BTC", {}, -1.0, db::Value(), "BTC", {}},
        {"none, with a crypto amount", db::Value(), {}, 0.03, db::Value(), "BTC", 0.03},
        {"none, with a payment reference", "", QString("  "), {}, " tx-9 ", "BTC", {}},
        {"none, with a blank reference", db::Value(), {}, {}, "  ", "other", {}},
        {"none at all", db::Value(), {}, {}, db::Value(), "other", {}},
        {"unknown asset", "DOGE", {}, {}, db::Value(), "other", {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A new database for each case, so no purchase booked earlier can be found and returned
        // instead.
        test::TempDb t;
        auto& c = t.conn();
        Id order = add_order(c, {.ref = k.ref, .asset = k.stored_asset, .lines_total = 100.0});
        auto id = finance::record_purchase_for_order(c, order, {.btc_amount = k.btc, .payment_asset = k.given_asset});
        ASSERT_TRUE(id);
        auto row = txn(c, *id);
        EXPECT_EQ(row.text("method"), k.method);
        // A crypto amount is kept for BTC alone and must be positive: 0.02 BTC is stored, while
        // 0.5 with ETH and -1.0 with BTC both leave the column null.
        EXPECT_EQ(row.opt_real("btc_amount"), k.crypto);
    }
}

TEST(Bookings, APurchaseCarriesTheOrderTotalTheOrderAndItsNotes) {
    test::TempDb t;
    auto& c = t.conn();
    // The amount is lines plus shipping, 300 + 90 = 390. The null channel also shows that the note
    // leaves out its parentheses when there is nothing to put in them.
    Id plain = add_order(c, {.channel = db::Value(), .lines_total = 300.0, .shipping = 90.0});
    Id noted = add_order(c, {.channel = "China Warehouse", .ref = "  tx-77 ", .lines_total = 10.0});
    Id zero = add_order(c, {.lines_total = 500.0});

    auto a = txn(c, *finance::record_purchase_for_order(c, plain));
    EXPECT_EQ(a.text("kind"), "purchase");
    EXPECT_EQ(a.text("category"), "product");
    EXPECT_EQ(a.integer("order_id"), plain);
    EXPECT_DOUBLE_EQ(a.real("amount_usd"), 390.0);
    EXPECT_EQ(a.text("notes"), QString("Auto from order #%1").arg(plain));
    auto b = txn(c, *finance::record_purchase_for_order(c, noted));
    // The channel and the reference are added to the note when present, the reference without its
    // surrounding blanks.
    EXPECT_EQ(b.text("notes"), QString("Auto from order #%1 (China Warehouse) · ref tx-77").arg(noted));
    // An entered amount of 0 is an amount.
    EXPECT_DOUBLE_EQ(txn(c, *finance::record_purchase_for_order(c, zero, {.amount_usd = 0.0})).real("amount_usd"), 0.0);

    // An order that doesn't exist gives an empty result, not an exception, and writes nothing even
    // with sync on.
    test::expect_unchanged(t, [&] { EXPECT_FALSE(finance::record_purchase_for_order(c, 999, {.sync = true})); });
    EXPECT_EQ(count(*t.reopen(), "SELECT COUNT(*) FROM finance_txn"), 3);
}

TEST(Bookings, ThePurchaseIsDatedWhenTheMoneyLeft) {
    struct Case {
        const char* name;
        std::optional<QString> given;
        db::Value paid, ordered, delivered;
        QString expected;
    };
    // The first day present wins: given, paid, ordered, delivered, then today. An empty string
    // counts as absent, both as the given day and as a stored one. A stored time is cut off, so
    // "2026-02-01 10:30" books as 2026-02-01.
    const std::vector<Case> cases = {
        {"given", QString("2026-01-09"), "2026-01-03", "2026-01-01", "2026-02-01", "2026-01-09"},
        {"paid before ordered", QString(""), "2026-01-03", "2026-01-01", "2026-02-01", "2026-01-03"},
        {"ordered", {}, db::Value(), "2026-01-01", "2026-02-01", "2026-01-01"},
        {"delivered", {}, "", db::Value(), "2026-02-01 10:30", "2026-02-01"},
        {"today", {}, db::Value(), db::Value(), db::Value(), today()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        test::TempDb t;
        auto& c = t.conn();
        Id order = add_order(c, {.ordered = k.ordered, .delivered = k.delivered, .paid = k.paid});
        auto id = finance::record_purchase_for_order(c, order, {.txn_date = k.given});
        EXPECT_EQ(txn(c, *id).text("txn_date"), k.expected);
    }

    test::TempDb t;
    auto& c = t.conn();
    // Month 13 makes the paid day unreadable. The booking must be refused and not fall back to the
    // valid ordered day, which would date the purchase wrongly without a word.
    Id bad = add_order(c, {.ordered = "2026-01-01", .paid = "2026-13-01"});
    auto e = test::expect_throws_unchanged<std::invalid_argument>(t, [&] { finance::record_purchase_for_order(c, bad); });
    ASSERT_TRUE(e);
    // The message opens with the order's number, so a user can find the order whose day has to be
    // mended.
    EXPECT_TRUE(QString(e->what()).startsWith(QString("Order #%1: ").arg(bad))) << e->what();
}

TEST(Bookings, AnExistingPurchaseChangesOnlyWhenKeptInStep) {
    test::TempDb t;
    auto& c = t.conn();
    Id order = add_order(c, {.ordered = "2026-01-01", .lines_total = 200.0});
    const Id id = *finance::record_purchase_for_order(c, order);
    // Edits made by hand, which the synced call further down has to leave alone.
    c.exec("UPDATE finance_txn SET notes = 'corrected by hand', category = 'stock' WHERE id = ?", {id});
    c.commit();

    // Off: nothing changes, whatever is passed, and the same id comes back.
    test::expect_unchanged(t, [&] {
        EXPECT_EQ(finance::record_purchase_for_order(c, order, {.txn_date = "2026-03-03", .btc_amount = 0.1,
                                                               .amount_usd = 1.0, .payment_asset = "BTC"}),
                  id);
    });
    // Receiving leaves it alone too.
    purchasing::receive_order(c, order, QDate(2026, 3, 1));
    // Still the 200.00 first booked, and still a single row: receiving finds the existing purchase
    // and adds no second one.
    EXPECT_DOUBLE_EQ(txn(c, id).real("amount_usd"), 200.0);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM finance_txn"), 1);

    // On: amount, date, method and crypto amount follow; notes and category stay.
    EXPECT_EQ(finance::record_purchase_for_order(c, order, {.txn_date = "2026-03-03", .sync = true,
                                                           .btc_amount = 0.1, .amount_usd = 0.0,
                                                           .payment_asset = "BTC"}),
              id);
    auto row = txn(*t.reopen(), id);
    // An entered 0.0 replaces the 200.00; it is not taken to mean that no amount was given.
    EXPECT_DOUBLE_EQ(row.real("amount_usd"), 0.0);
    EXPECT_EQ(row.text("txn_date"), "2026-03-03");
    EXPECT_EQ(row.text("method"), "BTC");
    EXPECT_EQ(row.opt_real("btc_amount"), 0.1);
    EXPECT_EQ(row.text("notes"), "corrected by hand");
    EXPECT_EQ(row.text("category"), "stock");
    // With sync on, whatever isn't passed is worked out again from the order, not kept from the
    // last call. The amount goes from 0 back to the order's 200.00, the day from 2026-03-03 back
    // to the ordered 2026-01-01, and the BTC amount is cleared because the asset is now USDC.
    finance::record_purchase_for_order(c, order, {.sync = true, .payment_asset = "USDC"});
    row = txn(c, id);
    EXPECT_TRUE(row.is_null("btc_amount"));
    EXPECT_DOUBLE_EQ(row.real("amount_usd"), 200.0);
    EXPECT_EQ(row.text("txn_date"), "2026-01-01");
}

TEST(Bookings, DeletingAnOrdersPurchaseTakesItsDisposalsAndCommits) {
    test::TempDb t;
    auto& c = t.conn();
    Id order = add_order(c, {.lines_total = 40.0});
    Id kept = add_order(c, {.lines_total = 40.0});
    const Id mine = *finance::record_purchase_for_order(c, order);
    const Id theirs = *finance::record_purchase_for_order(c, kept);
    // An expense on the other order, so that the counts below also show that rows of another kind
    // and another order stay.
    finance::insert_txn(c, {.txn_date = "2026-01-01", .kind = "expense", .amount_usd = 5.0, .order_id = kept});
    for (Id txn_id : {mine, theirs})
        c.exec("INSERT INTO btc_disposal(disposed_date, btc_amount, usd_proceeds, txn_id) VALUES('2026-01-01', 0.001, 40, ?)",
               {txn_id});
    c.commit();

    // The return value is the number of purchases deleted; an order without one gives 0, as the
    // call with 999 shows.
    EXPECT_EQ(finance::delete_purchase_for_order(c, order), 1);
    EXPECT_FALSE(c.in_transaction());
    auto other = t.reopen();
    // Three ledger rows less the one purchase leaves the other order's purchase and its expense.
    EXPECT_EQ(count(*other, "SELECT COUNT(*) FROM finance_txn"), 2);
    // The disposal tied to the deleted purchase went with it, and the other order's disposal is
    // still there.
    EXPECT_EQ(count(*other, "SELECT COUNT(*) FROM btc_disposal"), 1);
    EXPECT_EQ(finance::delete_purchase_for_order(c, 999), 0);

    // A lot still naming the purchase refuses the whole delete, disposals included.
    c.exec("INSERT INTO btc_lot(acquired_date, btc_amount, usd_cost, txn_id) VALUES('2026-01-01', 0.001, 40, ?)",
           {theirs});
    c.commit();
    // Disposals are deleted along with a purchase but lots are not, so the lot's reference makes
    // the database refuse. The disposal of this purchase must still be there afterwards, which
    // needs both deletes in one transaction.
    test::expect_throws_unchanged<db::Error>(t, [&] { finance::delete_purchase_for_order(c, kept); });
}

TEST(Bookings, UnbookedOrdersAndTheirSync) {
    test::TempDb t;
    auto& c = t.conn();
    add_order(c, {.lines_total = 50.0});                                     // a draft: no cash out
    Id late = add_order(c, {.ordered = "2026-02-01", .paid = "2026-03-05", .lines_total = 10.0});
    // A payment hash is enough to count as paid, even for a draft with no paid day; the booking
    // then takes the ordered day.
    Id early = add_order(c, {.ordered = "2026-01-01", .hash = "abc", .lines_total = 20.0});
    Id undated = add_order(c, {.ref = "", .lines_total = 30.0});            // any reference counts
    Id shipped = add_order(c, {.status = "Shipped", .ordered = "2026-02-10", .shipping = 5.0});
    Id zero = add_order(c, {.status = "Received", .ordered = "2026-01-20"});
    Id booked = add_order(c, {.status = "Ordered", .ordered = "2026-01-02", .lines_total = 5.0});
    finance::record_purchase_for_order(c, booked);

    std::vector<Id> ids;
    for (const auto& row : finance::unbooked_orders(c)) ids.push_back(row.integer("id"));
    // Sorted by paid day, else ordered day, with undated orders first. The late order was ordered
    // on 2026-02-01 but paid on 2026-03-05, so it comes after the one shipped from 2026-02-10. The
    // unpaid draft and the order already booked are absent.
    EXPECT_EQ(ids, (std::vector<Id>{undated, early, zero, shipped, late}));

    const finance::OrderSync first = finance::sync_orders(c);
    // The four are undated, early, shipped and late; the shipped one has no lines and is booked
    // for its 5.00 shipping.
    EXPECT_EQ(first.booked, 4);
    EXPECT_EQ(first.skipped, 1);  // the zero total, which stays among the unbooked
    ids.clear();
    for (const auto& row : finance::unbooked_orders(c)) ids.push_back(row.integer("id"));
    EXPECT_EQ(ids, (std::vector<Id>{zero}));  // a zero total stays unbooked
    auto day_of = [&](Id order) {
        return c.scalar("SELECT txn_date FROM finance_txn WHERE order_id = ?", {order})->as_text().value();
    };
    EXPECT_EQ(day_of(late), "2026-03-05");
    EXPECT_EQ(day_of(early), "2026-01-01");
    EXPECT_EQ(day_of(undated), today());
    // Any reference counts as paid, but only a non-blank one says the payment was BTC.
    EXPECT_EQ(c.scalar("SELECT method FROM finance_txn WHERE order_id = ?", {undated})->as_text(), "other");
    // Running the sync again books nothing twice, and the zero total is counted as skipped again
    // because it is still unbooked.
    const finance::OrderSync again = finance::sync_orders(c);
    EXPECT_EQ(again.booked, 0);
    EXPECT_EQ(again.skipped, 1);

    // Receiving an empty order books 0.00.
    Id empty = add_order(c, {.status = "Shipped"});
    // Receiving goes by a different rule from sync, which skips a zero total: here a row must
    // exist, with an amount of 0.
    purchasing::receive_order(c, empty, QDate(2026, 3, 1));
    EXPECT_EQ(c.scalar("SELECT amount_usd FROM finance_txn WHERE order_id = ?", {empty})->as_real(), 0.0);
}

TEST(Bookings, SyncIsOneUnit) {
    test::TempDb t;
    auto& c = t.conn();
    for (int i = 0; i < 3; ++i) add_order(c, {.status = "Ordered", .lines_total = 10.0 + i});
    // Three orders need three inserts, so a failure at the third comes when two bookings are
    // already written. Those two must be undone as well.
    test::FailAt failure(c, "INSERT INTO finance_txn", 3);
    // An unexpected failure goes out to the caller and undoes the whole sync, unlike an unreadable
    // day, which is listed as refused while the other orders are still booked.
    test::expect_throws_unchanged<test::InjectedFailure>(t, [&] { finance::sync_orders(c); });
}

// One order whose stored day is impossible used to stop every booking of the sync.
TEST(Bookings, SyncBooksEveryOrderItCanAndListsTheRefused) {
    test::TempDb t;
    auto& c = t.conn();
    Id first = add_order(c, {.ordered = "2026-01-01", .paid = "2026-01-03", .lines_total = 10.0});
    // The text has the form of a date, but February has no 30th. The valid ordered day must not be
    // used in its place.
    Id bad_paid = add_order(c, {.ordered = "2026-01-02", .paid = "2026-02-30", .lines_total = 20.0});
    Id bad_ordered = add_order(c, {.status = "Ordered", .ordered = "soon", .lines_total = 30.0});
    Id last = add_order(c, {.status = "Shipped", .ordered = "2026-03-01", .lines_total = 40.0});

    const auto sync = finance::sync_orders(c);
    // The orders on either side of the two refused ones are booked, so a refusal neither stops the
    // run nor undoes what went before it.
    EXPECT_EQ(sync.booked, 2);
    // In the order unbooked_orders lists them: by paid day, else ordered day, as text.
    const std::vector<finance::RefusedOrder> refused{
        {.order_id = bad_paid, .reason = QStringLiteral("Order #%1: Invalid date: '2026-02-30'").arg(bad_paid)},
        {.order_id = bad_ordered, .reason = QStringLiteral("Order #%1: Invalid date: 'soon'").arg(bad_ordered)},
    };
    EXPECT_EQ(sync.refused, refused);
    EXPECT_FALSE(c.in_transaction());
    auto other = t.reopen();  // committed
    EXPECT_EQ(other->scalar("SELECT txn_date FROM finance_txn WHERE order_id = ?", {first})->as_text(), "2026-01-03");
    EXPECT_EQ(other->scalar("SELECT txn_date FROM finance_txn WHERE order_id = ?", {last})->as_text(), "2026-03-01");
    EXPECT_EQ(count(*other, "SELECT count(*) FROM finance_txn"), 2);

    // The refused stay unbooked until their day is mended, and a second sync says so again.
    std::vector<Id> ids;
    for (const auto& row : finance::unbooked_orders(c)) ids.push_back(row.integer("id"));
    // In text order the digits of "2026-02-30" come before the letters of "soon", which fixes the
    // order of this list and of the refusals.
    EXPECT_EQ(ids, (std::vector<Id>{bad_paid, bad_ordered}));
    const QString before = test::dump(c);
    const auto again = finance::sync_orders(c);
    EXPECT_EQ(again.booked, 0);
    EXPECT_EQ(again.refused, refused);
    // The whole database is compared, so a sync that can book nothing must also write nothing,
    // such as a note of the refusal.
    EXPECT_EQ(test::dump(c), before);
    c.exec("UPDATE purchase_order SET paid_date = '2026-02-28' WHERE id = ?", {bad_paid});
    c.commit();
    // Mending the day is all it takes for the next sync to book the order; the one dated "soon" is
    // still refused, hence 1.
    EXPECT_EQ(finance::sync_orders(c).booked, 1);
}

TEST(Bookings, SupplyLinksPurchaseHistoryAndSingleDeletes) {
    test::TempDb t;
    auto& c = t.conn();
    Id supply = add_supply(c, "Labels", {}, {});
    auto add = [&](const char* day) {
        return finance::insert_txn(c, {.txn_date = day, .kind = "expense", .amount_usd = 9.0});
    };
    // Two rows share the day 2026-02-01, so the test also fixes how ties are ordered.
    Id older = add("2026-01-01"), newer = add("2026-02-01"), same_day = add("2026-02-01"), other = add("2026-03-01");
    // Linked in a different order from the one expected back, so the result can't simply follow
    // the order of linking.
    for (Id id : {older, same_day, newer}) finance::link_txn_supply(c, id, supply);
    EXPECT_FALSE(c.in_transaction());

    std::vector<Id> ids;
    for (const auto& r : finance::supply_purchases(*t.reopen(), supply)) ids.push_back(r.integer("id"));
    // Latest day first, and on the same day the higher id first, which puts same_day ahead of
    // newer.
    EXPECT_EQ(ids, (std::vector<Id>{same_day, newer, older}));
    // Zero, no id and an unknown id give an empty list, not an error and not the rows that have no
    // supply.
    EXPECT_TRUE(finance::supply_purchases(c, 0).empty());
    EXPECT_TRUE(finance::supply_purchases(c, std::nullopt).empty());
    EXPECT_TRUE(finance::supply_purchases(c, 999).empty());

    EXPECT_EQ(finance::delete_txn(c, other), 1);
    // Deleting a row that is already gone is no error; the count of 0 tells the caller.
    EXPECT_EQ(finance::delete_txn(c, other), 0);
    EXPECT_EQ(count(*t.reopen(), "SELECT COUNT(*) FROM finance_txn"), 3);

    c.exec("INSERT INTO btc_lot(acquired_date, btc_amount, usd_cost, txn_id) VALUES('2026-01-01', 0.001, 40, ?)",
           {older});
    c.commit();
    // As with an order's purchase, a lot that names the row blocks its deletion, and the supply
    // link must survive the failed attempt.
    test::expect_throws_unchanged<db::Error>(t, [&] { finance::delete_txn(c, older); });
}

}  // namespace bookings_tests
