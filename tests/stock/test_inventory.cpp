/*
 * Checks the stock figures that compute_stock derives by replaying the event ledger, and when a
 * replay already made is reused. The first tests write products and events into a temporary
 * database, commit, replay as of a fixed day and compare six figures per product. They also cover
 * stray events, unusual product ids, the order of the replay and the reading of due days. The last
 * two count the statements run during a call: none means that the kept replay answered, and more
 * than none means that the ledger was read again.
 */
#include "app/stock/inventory.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace inventory_tests {

using namespace cw;

namespace {

// Fixed, so that due days in the cases fall before, on or after it whatever day the tests run.
const QDate TODAY(2026, 3, 10);

// One ledger row; nullptr text and an empty borrowable are stored as NULL.
struct Ev {
    // The defaults describe a closed restock that moves nothing, so a case names just what
    // differs: {.qty_in = 20} is 20 vials received.
    const char* type = "restock";
    double qty_in = 0;
    double qty_out = 0;
    double qty_reserved = 0;
    double qty_released = 0;
    const char* status = "Closed";
    std::optional<int> borrowable{};
    const char* due = nullptr;
    const char* date = "2026-03-01";
};

// Keeps NULL apart from empty text, which the status and due day cases need as two different
// inputs.
db::Value text_or_null(const char* v) { return v ? db::Value(v) : db::Value(); }

// The code doubles as the name. The returned id is that of the insert just made on this
// connection, so no other insert may come between the two lines.
std::int64_t add_product(db::Connection& conn, const char* code, int active = 1) {
    conn.exec("INSERT INTO product (code, name, active) VALUES (?, ?, ?)", {code, code, active});
    return conn.last_insert_id();
}

// Leaves the commit to the caller, which lets a test write inside a unit of work and roll it back.
// The product id is not checked, so an event may point to a product that does not exist.
void add_event(db::Connection& conn, std::int64_t product, const Ev& e) {
    conn.exec("INSERT INTO inventory_event (event_date, product_id, movement_type, qty_in, qty_out, qty_reserved, "
              "qty_released, status, borrowable, due_date) VALUES (?,?,?,?,?,?,?,?,?,?)",
              {e.date, product, e.type, e.qty_in, e.qty_out, e.qty_reserved, e.qty_released, text_or_null(e.status),
               db::Value(e.borrowable), text_or_null(e.due)});
}

// Cases fill these by position, so the order of the members is part of every expectation below.
struct Figures {
    double physical, reserved, available_now, borrowable, available_if_borrowed, incoming;
};

// Compares exactly, without a tolerance, which suits the whole numbers and exact sums used here.
// The name tells which case failed.
void expect_figures(const inventory::StockState& s, const Figures& f, const char* name) {
    EXPECT_EQ(s.physical, f.physical) << name;
    EXPECT_EQ(s.reserved, f.reserved) << name;
    EXPECT_EQ(s.available_now, f.available_now) << name;
    EXPECT_EQ(s.borrowable, f.borrowable) << name;
    EXPECT_EQ(s.available_if_borrowed, f.available_if_borrowed) << name;
    EXPECT_EQ(s.incoming, f.incoming) << name;
}

}  // namespace

TEST(Inventory, ReplayFiguresPerCase) {
    const Ev ten{.type = "starting_balance", .qty_in = 10};
    // 4 reserved less 1 released: a net reservation of 3 while it is open.
    const Ev owed{.type = "reserve_owed", .qty_reserved = 4, .qty_released = 1, .status = "Open"};
    // The same reservation of 3, marked borrowable, with the given due day or none.
    auto borrow = [&](const char* due) {
        Ev e = owed;
        e.borrowable = 1;
        e.due = due;
        return e;
    };
    struct Case {
        const char* name;
        std::vector<Ev> events;
        Figures want;
    };
    // Reservations lower what is available now, and those borrowable and not yet due are added
    // back in the figure after borrowing. With 10 on the shelf and 3 reserved until tomorrow: 10 −
    // 3 = 7 now, 7 + 3 = 10 if borrowed. A reservation due today no longer counts as borrowable,
    // and one with no due day does.
    const std::vector<Case> cases = {
        {"no events", {}, {0, 0, 0, 0, 0, 0}},
        {"pending restock is only incoming", {{.qty_in = 20, .status = "Pending"}}, {0, 0, 0, 0, 0, 20}},
        {"open restock is on the shelf", {{.qty_in = 20, .status = "Open"}}, {20, 0, 20, 0, 20, 0}},
        {"null-status restock is on the shelf", {{.qty_in = 20, .status = nullptr}}, {20, 0, 20, 0, 20, 0}},
        {"closed restock is on the shelf", {{.qty_in = 20}}, {20, 0, 20, 0, 20, 0}},
        {"only restocks are held back while pending",
         {{.type = "adjustment_in", .qty_in = 5, .status = "Pending"}},
         {5, 0, 5, 0, 5, 0}},
        {"open reservation less its release", {ten, owed}, {10, 3, 7, 0, 7, 0}},
        {"null-status reservation is open",
         {ten, {.type = "reserve_owed", .qty_reserved = 4, .qty_released = 1, .status = nullptr}},
         {10, 3, 7, 0, 7, 0}},
        {"closed reservation counts nothing",
         {ten, {.type = "reserve_owed", .qty_reserved = 4, .qty_released = 1}},
         {10, 0, 10, 0, 10, 0}},
        {"borrowable, due after today", {ten, borrow("2026-03-11")}, {10, 3, 7, 3, 10, 0}},
        {"borrowable, due today", {ten, borrow("2026-03-10")}, {10, 3, 7, 0, 7, 0}},
        {"borrowable, due earlier", {ten, borrow("2026-01-01")}, {10, 3, 7, 0, 7, 0}},
        {"borrowable, no due day", {ten, borrow(nullptr)}, {10, 3, 7, 3, 10, 0}},
        {"borrowable, empty due day", {ten, borrow("")}, {10, 3, 7, 3, 10, 0}},
        {"borrowable flag 0", {ten, [&] { Ev e = borrow(nullptr); e.borrowable = 0; return e; }()},
         {10, 3, 7, 0, 7, 0}},
        // Released twice: the negative reserve is kept but never added back to what is free.
        {"negative net reservation",
         {ten, {.type = "reserve_owed", .qty_reserved = 1, .qty_released = 3, .status = "Open", .borrowable = 1,
                .due = "2026-04-01"}},
         {10, -2, 10, -2, 10, 0}},
        {"out beyond the shelf is not clamped",
         {ten, {.type = "adjustment_out", .qty_out = 15}},
         {-5, 0, -5, 0, -5, 0}},
        {"every outgoing type",
         {{.qty_in = 20},
          {.type = "deliver_use", .qty_out = 1},
          {.type = "adjustment_out", .qty_out = 2},
          {.type = "borrowed_transfer", .qty_out = 3},
          {.type = "fulfillment_use", .qty_out = 4}},
         {10, 0, 10, 0, 10, 0}},
    };
    // One product per case, all in one ledger: each replays apart from the others.
    test::TempDb db;
    auto& conn = db.conn();
    std::vector<std::int64_t> ids;
    for (const auto& c : cases) {
        // The case name is stored as the product code, so the check below can tell that each
        // figure came back under the right product.
        ids.push_back(add_product(conn, c.name));
        for (const auto& e : c.events) add_event(conn, ids.back(), e);
    }
    conn.commit();
    const auto stock = inventory::compute_stock(conn, TODAY);
    // The product without events must be in the result too, or the sizes would differ.
    ASSERT_EQ(stock.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& s = stock.at(ids[i]);
        EXPECT_EQ(s.product_id, ids[i]);
        EXPECT_EQ(s.product_code, cases[i].name);
        expect_figures(s, cases[i].want, cases[i].name);
    }
}

TEST(Inventory, EveryProductIsKeyedAndStrayEventsAreIgnored) {
    test::TempDb db;
    auto& conn = db.conn();
    const auto a = add_product(conn, "AA05");
    // Inactive and without events: it still gets an entry, with all figures zero.
    const auto idle = add_product(conn, "ZZ01", 0);
    add_event(conn, a, {.qty_in = 4});
    add_event(conn, a + 100, {.qty_in = 50});  // a product merged away since
    // An event without a product, with NULL in its other quantities. It belongs to nobody, and its
    // 9 vials must not turn up anywhere.
    conn.exec("INSERT INTO inventory_event (event_date, movement_type, qty_in, qty_out, qty_reserved, qty_released) "
              "VALUES ('2026-03-01', 'restock', 9, NULL, NULL, NULL)");
    // Quantities stored as NULL read 0.
    conn.exec("INSERT INTO inventory_event (event_date, product_id, movement_type, qty_in, qty_out, status) "
              "VALUES ('2026-03-02', ?, 'deliver_use', NULL, 1, 'Closed')",
              {a});
    conn.commit();
    const auto stock = inventory::compute_stock(conn, TODAY);
    // The stray events must not create entries of their own.
    ASSERT_EQ(stock.size(), 2u);
    // 4 in and 1 out. The NULL in the delivery's incoming quantity counts as 0 and does not spoil
    // the sum.
    expect_figures(stock.at(a), {3, 0, 3, 0, 3, 0}, "AA05");
    expect_figures(stock.at(idle), {0, 0, 0, 0, 0, 0}, "inactive");
    EXPECT_EQ(stock.at(idle).product_code, "ZZ01");
}

// Id 0 is a legal key (and what a blank product field may have been stored as): an event of
// product 0 counts only when a product 0 exists, whether the ids are dense or far apart.
TEST(Inventory, ProductIdZeroIsAKeyLikeAnyOther) {
    struct Case {
        bool zero_exists;
        std::int64_t other_id;  // far apart forces the ids out of a plain array
        const char* why;
    };
    // Each state of product 0 is tried with neighbouring ids and with ids a billion apart, so that
    // both ways of looking up a product meet the same rule.
    for (const Case& k : {Case{false, 1, "dense, no product 0"}, Case{true, 1, "dense, product 0"},
                          Case{false, 1'000'000'000, "sparse, no product 0"},
                          Case{true, 1'000'000'000, "sparse, product 0"}}) {
        test::TempDb db;
        auto& conn = db.conn();
        if (k.zero_exists) conn.exec("INSERT INTO product (id, code, name, active) VALUES (0, 'ZERO', 'zero', 1)");
        conn.exec("INSERT INTO product (id, code, name, active) VALUES (?, 'ONE', 'one', 1)", {k.other_id});
        // Written in all four cases. Where no product 0 exists these 7 vials must vanish, and
        // above all not be added to the other product.
        add_event(conn, 0, {.qty_in = 7});
        add_event(conn, k.other_id, {.qty_in = 2});
        // A negative id must be passed over like any unknown one, not used as a position.
        add_event(conn, -1, {.qty_in = 50});  // no such product either
        conn.commit();
        const auto stock = inventory::compute_stock(conn, TODAY);
        // The number of entries shows that product 0 is listed exactly when it has a row.
        ASSERT_EQ(stock.size(), k.zero_exists ? 2u : 1u) << k.why;
        expect_figures(stock.at(k.other_id), {2, 0, 2, 0, 2, 0}, k.why);
        if (k.zero_exists) {
            expect_figures(stock.at(0), {7, 0, 7, 0, 7, 0}, k.why);
            EXPECT_EQ(stock.at(0).product_code, "ZERO") << k.why;
        }
    }
}

// The sums are the same in any order only in exact arithmetic; with a huge quantity the
// order of the additions shows, which pins the replay to (event_date, id).
TEST(Inventory, ReplaysByDayThenIdWithinADay) {
    test::TempDb db;
    auto& conn = db.conn();
    const auto same_day = add_product(conn, "SD01");
    const auto by_day = add_product(conn, "BD01");
    // Doubles of this size lie 2 apart, so adding 1 is lost, while adding 1 after the huge amounts
    // have cancelled out is not.
    const double huge = 1e16;  // 1e16 + 1 rounds back to 1e16
    // Three events on one day: by id the sum runs (1 + 1e16) − 1e16 = 0. Had the 1 come last, the
    // result would be 1.
    add_event(conn, same_day, {.qty_in = 1});
    add_event(conn, same_day, {.qty_in = huge});
    add_event(conn, same_day, {.type = "adjustment_out", .qty_out = huge});
    // Entered first but dated a day later: by day the sum runs 1e16 − 1e16 + 1 = 1. By id alone it
    // would be 0 again.
    add_event(conn, by_day, {.qty_in = 1, .date = "2026-03-02"});
    add_event(conn, by_day, {.qty_in = huge, .date = "2026-03-01"});
    add_event(conn, by_day, {.type = "adjustment_out", .qty_out = huge, .date = "2026-03-01"});
    conn.commit();
    const auto stock = inventory::compute_stock(conn, TODAY);
    EXPECT_EQ(stock.at(same_day).physical, 0.0);  // 1 is absorbed by the huge in-movement after it
    EXPECT_EQ(stock.at(by_day).physical, 1.0);    // the later day comes last although its id is first
}

TEST(Inventory, OnlyOpenBorrowableReservationsHaveTheirDueDayRead) {
    test::TempDb db;
    auto& conn = db.conn();
    const auto p = add_product(conn, "DD01");
    // "soon" is not a day, so reading it would fail the call. This reservation is closed and the
    // next one is not borrowable, which means that neither due day matters.
    add_event(conn, p, {.type = "reserve_owed", .qty_reserved = 2, .borrowable = 1, .due = "soon"});  // Closed
    add_event(conn, p, {.type = "reserve_owed", .qty_reserved = 2, .status = "Open", .borrowable = 0, .due = "soon"});
    conn.commit();
    // Only the open reservation counts; the closed one adds nothing.
    EXPECT_EQ(inventory::compute_stock(conn, TODAY).at(p).reserved, 2.0);

    // A missing status counts as open, so this borrowable reservation does get its due day read,
    // and a day that February lacks must be refused.
    add_event(conn, p, {.type = "reserve_owed", .qty_reserved = 2, .status = nullptr, .borrowable = 1,
                        .due = "2026-02-30"});
    conn.commit();
    try {
        inventory::compute_stock(conn, TODAY);
        // Reached only if the call returned without throwing.
        FAIL() << "an impossible due day was accepted";
    } catch (const std::invalid_argument& e) {
        // The message has to quote the stored text, so that the faulty row can be found.
        EXPECT_NE(std::string(e.what()).find("2026-02-30"), std::string::npos) << e.what();
    }
}

// The second replay of an unchanged database is the first one kept: no statement runs.
TEST(InventoryKept, UnchangedDatabaseIsNotReplayedAgain) {
    test::TempDb db;
    auto& conn = db.conn();
    const auto p = add_product(conn, "KP01");
    add_event(conn, p, {.qty_in = 10});
    conn.commit();
    // Declared outside the lambdas, so the results can still be compared after the counting.
    std::map<std::int64_t, inventory::StockState> first, second;
    // The first call has nothing kept yet and must read the ledger.
    EXPECT_GT(test::statements_during(conn, [&] { first = inventory::compute_stock(conn, TODAY); }), 0);
    // Nothing changed since and the day is the same, so the answer comes without a single
    // statement.
    EXPECT_EQ(test::statements_during(conn, [&] { second = inventory::compute_stock(conn, TODAY); }), 0);
    expect_figures(second.at(p), {10, 0, 10, 0, 10, 0}, "kept");
    EXPECT_EQ(second.at(p).product_code, "KP01");
    // Another day may see other borrowable reservations still ahead: that is a replay of its own.
    EXPECT_GT(test::statements_during(conn, [&] { inventory::compute_stock(conn, TODAY.addDays(1)); }), 0);
}

// Whoever changed the ledger or the products, the next call replays it; a change undone, or
// one to another table, leaves the kept replay standing.
TEST(InventoryKept, EveryKindOfChangeIsReplayed) {
    struct Case {
        const char* name;
        // Makes one change to a database whose replay is already kept. The shelf holds 10 vials of
        // the given product at that point.
        std::function<void(test::TempDb&, std::int64_t product)> change;
        double physical;  // after the change
        // False where the database ends up as it was, or where the change concerns other tables:
        // the next call must then run no statement.
        bool replayed = true;
    };
    const std::vector<Case> cases = {
        {"committed through this connection",
         [](test::TempDb& db, std::int64_t p) {
             add_event(db.conn(), p, {.qty_in = 5});
             db.conn().commit();
         },
         15},
        {"committed by another connection",
         [](test::TempDb& db, std::int64_t p) {
             // The change is committed past conn, which therefore cannot learn of it from its own
             // writes. 10 − 3 = 7 shows that it noticed anyway.
             auto other = db.reopen();
             add_event(*other, p, {.type = "adjustment_out", .qty_out = 3});
             other->commit();
         },
         7},
        {"a product added by another connection",
         [](test::TempDb& db, std::int64_t) {
             // The given product keeps its 10 vials. That the new product appears is shown by the
             // comparison with a new connection at the end.
             auto other = db.reopen();
             add_product(*other, "NEW1");
             other->commit();
         },
         10},
        // The write is seen while pending; once undone, what was replayed inside must not come back.
        {"a unit replayed while pending, then rolled back",
         [](test::TempDb& db, std::int64_t p) {
             // No commit follows, so the unit rolls back when the lambda returns, and the 15 vials
             // seen inside it are no longer true.
             db::UnitOfWork unit(db.conn());
             add_event(db.conn(), p, {.qty_in = 5});
             EXPECT_EQ(inventory::compute_stock(db.conn(), TODAY).at(p).physical, 15);
         },
         10,
         false},
        {"an inner unit rolled back inside a committed outer one",
         [](test::TempDb& db, std::int64_t p) {
             db::UnitOfWork outer(db.conn());
             {
                 db::UnitOfWork inner(db.conn());
                 add_event(db.conn(), p, {.qty_in = 5});
                 EXPECT_EQ(inventory::compute_stock(db.conn(), TODAY).at(p).physical, 15);
             }
             EXPECT_EQ(inventory::compute_stock(db.conn(), TODAY).at(p).physical, 10);
             outer.commit();
         },
         10,
         false},
        {"a setting and a booked transaction by another connection",
         [](test::TempDb& db, std::int64_t) {
             // The database file does change here, but in tables the stock is not replayed from,
             // so the kept figures must survive.
             auto other = db.reopen();
             other->exec("INSERT INTO setting(key, value) VALUES ('elsewhere', '1')");
             other->exec("INSERT INTO finance_txn(txn_date, kind, amount_usd) VALUES ('2026-01-02', 'sale', 5)");
             other->commit();
         },
         10,
         false},
    };
    // Reduces a result to one number per product id, so that two whole results can be compared,
    // including which products they list.
    const auto physical = [](const std::map<std::int64_t, inventory::StockState>& stock) {
        std::map<std::int64_t, double> out;
        for (const auto& [id, s] : stock) out[id] = s.physical;
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database for each case, so no change or kept replay carries over to the next.
        test::TempDb db;
        auto& conn = db.conn();
        const auto p = add_product(conn, "KP01");
        add_event(conn, p, {.qty_in = 10});
        conn.commit();
        // Makes the replay that is kept before the change; without it the statement counts below
        // would prove nothing.
        ASSERT_EQ(inventory::compute_stock(conn, TODAY).at(p).physical, 10);
        c.change(db, p);
        std::map<std::int64_t, inventory::StockState> after;
        // Counts on conn, the connection with the kept replay, whichever connection made the
        // change.
        const int statements = test::statements_during(conn, [&] { after = inventory::compute_stock(conn, TODAY); });
        if (c.replayed) EXPECT_GT(statements, 0);
        else EXPECT_EQ(statements, 0) << "the kept replay stands";
        // The count alone is not enough: a kept replay that is out of date would also run no
        // statement.
        EXPECT_EQ(after.at(p).physical, c.physical);
        // The reopened connection reads the database from scratch, so it shows what the figures
        // should be for all products.
        EXPECT_EQ(physical(after), physical(inventory::compute_stock(*db.reopen(), TODAY)))
            << "what a new connection replays";
        // Whatever happened before, the call above left a valid replay, and asking again must cost
        // nothing.
        EXPECT_EQ(test::statements_during(conn, [&] { inventory::compute_stock(conn, TODAY); }), 0);
    }
}

}  // namespace inventory_tests
