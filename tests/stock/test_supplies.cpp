/*
 * Exercises the supply functions, from adding and editing rows to stock counts, deletion, listing
 * and reorder links, with a temporary database created afresh in each test. Tests write through
 * the connection `c` and read back with supply_row or SQL; where it matters that a change was
 * committed, they read through a second connection from reopen(). Calls that must be refused or
 * have no effect mostly run inside expect_throws_unchanged or expect_unchanged, which compare
 * dumps of the database and check that no transaction stays open. Rules with many variants are
 * tables of Case structs looped over within one test.
 */
#include "app/books/finance.h"
#include "app/stock/supplies.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace supplies_tests {

using namespace cw;
using cw::test::TempDb;

namespace {

// An id with no row makes value() throw, so a missing supply fails the test instead of reading as
// empty fields.
db::Row supply_row(db::Connection& c, std::int64_t id) { return supplies::get_supply(c, id).value(); }

}  // namespace

TEST(Supplies, AddTrimsNameAndCodesOnly) {
    TempDb t;
    auto& c = t.conn();
    auto id = supplies::add_supply(c, {.name = "  Insulin Syringes ", .category = " syringes ", .asin = " B0ABC ",
                                       .url = "   ", .last_price = 12.5});
    auto other = t.reopen();  // committed
    auto row = other->query_one("SELECT * FROM supply WHERE id = ?", {id}).value();
    EXPECT_EQ(row.text("name"), "Insulin Syringes");
    EXPECT_EQ(row.text("category"), " syringes ");
    EXPECT_EQ(row.text("asin"), "B0ABC");
    EXPECT_EQ(row.text("url"), "");
    // A count that was not given is stored as NULL, not 0: consume_stock leaves it NULL when
    // nothing is asked for.
    EXPECT_TRUE(row.is_null("qty_on_hand"));
    // Nobody set this flag: a new supply starts active, which list_supplies requires by default.
    EXPECT_EQ(row.integer("active"), 1);
    EXPECT_EQ(supplies::get_supply(c, 999), std::nullopt);
}

TEST(Supplies, LowRule) {
    TempDb t;
    auto& c = t.conn();
    struct Case { std::optional<double> reorder_at, qty; bool low; };
    // A supply is low when its reorder point is above 0 and the count is unknown or at most that
    // point. So 5 with a count of 5 is low and 5 with 6 is not. The last case shows that the sign
    // of the reorder point matters: -3 is below -1, yet it is not low.
    const std::vector<Case> cases{{std::nullopt, std::nullopt, false}, {std::nullopt, 0.0, false}, {0.0, 0.0, false},
                                  {5.0, std::nullopt, true},           {5.0, 5.0, true},            {5.0, 6.0, false},
                                  {-1.0, -3.0, false}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Written directly: the engine refuses negative figures, but a negative receipt can
        // still take a count below 0.
        auto id = test::insert_row(c, "supply", {{"name", QString("S%1").arg(i)}, {"qty_on_hand", cases[i].qty},
                                                 {"reorder_at", cases[i].reorder_at}, {"active", 1}});
        // insert_row does not commit by itself.
        c.commit();
        EXPECT_EQ(supplies::is_low(supply_row(c, id)), cases[i].low) << i;
    }
    // With a reorder point of 3 and no count this one is low by the rule, so only the inactive
    // flag can keep it out of low_stock.
    auto hidden = supplies::add_supply(c, {.name = "Old pads", .reorder_at = 3.0});
    supplies::set_active(c, hidden, false);
    auto low = supplies::low_stock(c);
    QStringList names;
    for (const auto& r : low) names << r.text("name");
    // The names carry the index of the case: S3 and S4 are the two marked low above. A case
    // inserted before them shifts these numbers.
    EXPECT_EQ(names, QStringList({"S3", "S4"}));
    // A row read without the count columns, as from an older file, is never low.
    EXPECT_FALSE(supplies::is_low(c.query_one("SELECT id, name FROM supply WHERE id = ?", {low[0].integer("id")}).value()));
}

TEST(Supplies, ReceivingAndDrawingDown) {
    TempDb t;
    auto& c = t.conn();
    auto id = supplies::add_supply(c, {.name = "BAC water", .last_price = 9.0});
    // The count was NULL until now, and a receipt starts from 0 in that case: NULL plus 10 gives
    // 10.
    supplies::receive_stock(c, id, 10.0);
    EXPECT_EQ(supply_row(c, id).real("qty_on_hand"), 10.0);
    EXPECT_EQ(supply_row(c, id).real("last_price"), 9.0);  // kept without a price
    // No units but a price: the count stays at 10 while the price is still written.
    supplies::receive_stock(c, id, std::nullopt, 0.0);
    EXPECT_EQ(supply_row(c, id).real("qty_on_hand"), 10.0);
    EXPECT_EQ(supply_row(c, id).real("last_price"), 0.0);  // a price of 0 is a price

    struct Case { std::optional<double> have; std::optional<double> ask; double taken; std::optional<double> after; };
    // The draw is the smaller of the count and the request, and never below 0: asking 3 of 2 takes
    // 2 and leaves 0, asking 1.5 of 5 leaves 3.5. An unknown count yields nothing, and turns into
    // 0 only when a positive number was asked for. The figures are exact in binary, so plain
    // equality works.
    for (const auto& k : std::vector<Case>{{2.0, 3.0, 2.0, 0.0},
                                           {5.0, 1.5, 1.5, 3.5},
                                           {0.0, 1.0, 0.0, 0.0},
                                           {std::nullopt, 1.0, 0.0, 0.0},  // nothing taken, 0 written
                                           {std::nullopt, 0.0, 0.0, std::nullopt},
                                           {4.0, -1.0, 0.0, 4.0},
                                           {std::nullopt, std::nullopt, 0.0, std::nullopt}}) {
        // Each case gets its own row, all with the same name: names need not be unique.
        auto s = supplies::add_supply(c, {.name = "Pads", .qty_on_hand = k.have});
        EXPECT_EQ(supplies::consume_stock(c, s, k.ask), k.taken);
        // Read as an optional so that an unknown count and a count of 0 stay distinct.
        EXPECT_EQ(supply_row(c, s).opt_real("qty_on_hand"), k.after);
    }

    // An id without a row is no error: the receipt is silently dropped and the draw reports 0
    // taken.
    test::expect_unchanged(t, [&] {
        supplies::receive_stock(c, 999, 5.0, 1.0);
        EXPECT_EQ(supplies::consume_stock(c, 999, 5.0), 0.0);
    });
}

// A NaN draw took the whole count and a NaN receipt stored an empty count; neither is a count.
TEST(Supplies, UnitsThatAreNoNumberAreRefusedAndChangeNothing) {
    TempDb t;
    auto& c = t.conn();
    auto id = supplies::add_supply(c, {.name = "Pads", .last_price = 2.0, .qty_on_hand = 6.0});
    // Taken once, ahead of the loop, so that every case is held against the same starting state.
    const QString before = test::dump(c);
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* sentence;
    };
    // Two cases pair a bad figure with a good one in the same call: infinite units with a price of
    // 3, and an infinite price with 1 unit. The unchanged dump then proves that the good half was
    // not written alone, leaving the price at 2 and the count at 6.
    const std::vector<Case> cases{
        {"draw NaN", [&] { supplies::consume_stock(c, id, nan); }, "The number of units to draw is not a number."},
        {"draw inf", [&] { supplies::consume_stock(c, id, inf); }, "The number of units to draw is not a number."},
        {"draw -inf", [&] { supplies::consume_stock(c, id, -inf); }, "The number of units to draw is not a number."},
        {"receive NaN", [&] { supplies::receive_stock(c, id, nan); }, "The number of units received is not a number."},
        {"receive inf", [&] { supplies::receive_stock(c, id, inf, 3.0); }, "The number of units received is not a number."},
        {"receive -inf", [&] { supplies::receive_stock(c, id, -inf); }, "The number of units received is not a number."},
        {"price NaN", [&] { supplies::receive_stock(c, id, 1.0, nan); }, "The last price is not a number."},
        {"price inf", [&] { supplies::receive_stock(c, id, 1.0, inf); }, "The last price is not a number."},
    };
    for (const Case& k : cases) {
        // Caught by hand because the sentence is checked as well as the type; any other exception
        // type escapes the loop and fails the test.
        try {
            k.call();
            ADD_FAILURE() << k.what << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), k.sentence) << k.what;
        }
        EXPECT_FALSE(c.in_transaction()) << k.what;
        EXPECT_EQ(test::dump(c), before) << k.what;
    }
    // A negative receipt is still taken as given (it lowers the count); a negative draw takes nothing.
    supplies::receive_stock(c, id, -2.0);
    // 6 plus -2 gives 4. The draw of -2 below must not add the 2 back.
    EXPECT_EQ(supply_row(c, id).real("qty_on_hand"), 4.0);
    EXPECT_EQ(supplies::consume_stock(c, id, -2.0), 0.0);
    EXPECT_EQ(supply_row(c, id).real("qty_on_hand"), 4.0);
}

// SQLite stored NaN as NULL (an empty count or price) and infinity as given. 1e308 is a
// finite figure and is stored; a receipt that takes the count past the largest one is not.
TEST(Supplies, EveryFigureOfASupplyIsCheckedAtTheDoor) {
    TempDb t;
    auto& c = t.conn();
    const auto id = supplies::add_supply(c, {.name = "Pads", .last_price = 2.0, .qty_on_hand = 6.0});
    const double inf = std::numeric_limits<double>::infinity();
    // Column name and the words its message starts with; the ending from the case completes the
    // sentence, as in "The last price cannot be negative."
    const std::pair<const char*, const char*> figures[] = {
        {"last_price", "The last price"}, {"qty_on_hand", "The count on hand"}, {"reorder_at", "The reorder point"}};
    struct Case {
        double value;
        const char* ending;  // none: stored
    };
    // NaN and both infinities share one ending, including the negative infinity, so the check for
    // a finite number decides before the check of the sign.
    const Case cases[] = {{std::nan(""), " is not a number."}, {inf, " is not a number."},
                          {-inf, " is not a number."},         {-1, " cannot be negative."},
                          {1e308, nullptr}};
    for (const auto& [column, what] : figures) {
        for (const Case& k : cases) {
            // Names the column and value in a failure, which would otherwise point at the same
            // lines for every combination.
            SCOPED_TRACE(testing::Message() << column << " " << k.value);
            supplies::NewSupply fresh{.name = "Labels"};
            const QString col = QString::fromLatin1(column);
            (col == "last_price" ? fresh.last_price : col == "qty_on_hand" ? fresh.qty_on_hand : fresh.reorder_at) =
                k.value;
            // Both ways to write a figure must give the same verdict. The update also carries a
            // valid change of notes, so a refusal has to hold back the whole update and not just
            // the bad column.
            const std::vector<std::function<void()>> writers = {
                [&] { supplies::add_supply(c, fresh); },
                [&] { supplies::update_supply(c, id, {{"notes", "changed"}, {col, k.value}}); },
            };
            for (const auto& write : writers) {
                if (!k.ending) {
                    write();
                    continue;
                }
                const auto e = test::expect_throws_unchanged<std::invalid_argument>(t, write);
                // Stops here when nothing was caught, since the next line reads the exception.
                ASSERT_TRUE(e);
                EXPECT_EQ(QString(e->what()), QString::fromLatin1(what) + k.ending);
            }
        }
        // The value stored by the update of the last case. After the outer loop all three figures
        // of this supply are 1e308, which the receipts further down build on.
        EXPECT_EQ(supply_row(c, id).real(QString::fromLatin1(column)), 1e308);
    }
    // Text is no figure, and NULL still clears one.
    const auto text = test::expect_throws_unchanged<std::invalid_argument>(
        t, [&] { supplies::update_supply(c, id, {{"qty_on_hand", "a dozen"}}); });
    ASSERT_TRUE(text);
    EXPECT_STREQ(text->what(), "The count on hand is not a number.");
    // A default db::Value is NULL: it clears the reorder point without going through the refusal
    // for text.
    supplies::update_supply(c, id, {{"reorder_at", db::Value()}});
    EXPECT_TRUE(supply_row(c, id).is_null("reorder_at"));

    // The price of a receipt, and a count past the largest figure.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        if (!k.ending) {
            // One more unit does not move a count of 1e308, as neighbouring doubles of that size
            // lie far more than 1 apart, so the count stays finite and only the price is under
            // test.
            supplies::receive_stock(c, id, 1.0, k.value);
            continue;
        }
        test::expect_throws_unchanged<std::invalid_argument>(t, [&] { supplies::receive_stock(c, id, 1.0, k.value); });
    }
    EXPECT_EQ(supply_row(c, id).real("last_price"), 1e308);
    // Both figures are finite, but 1e308 plus the largest double, about 1.8e308, overflows to
    // infinity. The sum is therefore checked as well as the units, and the message names the count
    // on hand, not the units received.
    const auto past = test::expect_throws_unchanged<std::invalid_argument>(
        t, [&] { supplies::receive_stock(c, id, std::numeric_limits<double>::max()); });
    ASSERT_TRUE(past);
    EXPECT_STREQ(past->what(), "The count on hand is not a number.");
}

TEST(Supplies, UpdateTakesOnlyItsOwnFields) {
    TempDb t;
    auto& c = t.conn();
    auto id = supplies::add_supply(c, {.name = "Labels", .reorder_at = 4.0});
    // None of these keys is accepted, and none raises an error. active and id are real columns but
    // not open to this call, Name differs in letter case, and the last would change the statement
    // itself if keys were pasted into the SQL unchecked.
    test::expect_unchanged(t, [&] {
        supplies::update_supply(c, id, {{"active", 0}, {"id", 77}, {"Name", "x"}, {"name = 'x', notes", "y"}});
    });

    // The accepted keys show three rules: a name keeps its blanks here, unlike in add_supply; NULL
    // clears a figure; and of a key given twice the later value wins, so the unit is box.
    supplies::update_supply(c, id, {{"name", " Labels 2x1 "}, {"reorder_at", db::Value()}, {"unit", "roll"},
                                    {"unit", "box"}});
    auto row = t.reopen()->query_one("SELECT * FROM supply WHERE id = ?", {id}).value();
    EXPECT_EQ(row.text("name"), " Labels 2x1 ");  // as given
    EXPECT_TRUE(row.is_null("reorder_at"));
    EXPECT_EQ(row.text("unit"), "box");
    EXPECT_EQ(row.integer("active"), 1);
}

// A refused update ends the transaction it began: no lock is left for other connections
// and nothing of it rides along with the next commit.
TEST(Supplies, ARefusedUpdateLeavesNoTransactionBehind) {
    TempDb t;
    auto& c = t.conn();
    auto id = supplies::add_supply(c, {.name = "Labels"});
    // A missing name is reported as db::Error, unlike the figures, which are refused with
    // std::invalid_argument.
    test::expect_throws_unchanged<db::Error>(t, [&] { supplies::update_supply(c, id, {{"name", db::Value()}}); });
    auto other = t.reopen();
    // With no busy timeout SQLite reports a held lock at once, so a leftover write transaction
    // makes the next line fail instead of wait.
    sqlite3_busy_timeout(other->handle(), 0);
    EXPECT_NO_THROW(supplies::add_supply(*other, {.name = "Pads"}));
}

TEST(Supplies, DeleteIsRefusedWhileARecipeUsesIt) {
    TempDb t;
    auto& c = t.conn();
    auto used = supplies::add_supply(c, {.name = "Syringe"});
    auto spare = supplies::add_supply(c, {.name = "Spare"});
    c.exec("INSERT INTO kit_component(item_kind, supply_id, per_vial) VALUES('supply', ?, 1)", {used});
    // The check below expects no open transaction and also dumps through a fresh connection, which
    // would not see an uncommitted recipe row.
    c.commit();
    auto e = test::expect_throws_unchanged<db::Error>(t, [&] { supplies::delete_supply(c, used); });
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->is_foreign_key());
    // The result is the number of rows deleted, so an unknown id gives 0 and does not throw.
    EXPECT_EQ(supplies::delete_supply(c, 999), 0);
    EXPECT_EQ(supplies::delete_supply(c, spare), 1);
    EXPECT_EQ(t.reopen()->scalar("SELECT count(*) FROM supply")->as_integer(), 1);
}

TEST(Supplies, ListingSearchAndCategories) {
    TempDb t;
    auto& c = t.conn();
    // The letters "syr" are spread on purpose: in a name here, in the source of Mailer and in the
    // asin of Tape. Gloves has neither these letters nor a category.
    supplies::add_supply(c, {.name = "Insulin Syringes", .category = "syringes"});
    supplies::add_supply(c, {.name = "Mailer", .category = "packaging", .source = "Uline Syrup Co"});
    supplies::add_supply(c, {.name = "Tape", .category = "packaging", .asin = "SYR123"});
    auto gone = supplies::add_supply(c, {.name = "Old syringe", .category = "syringes"});
    supplies::set_active(c, gone, false);
    supplies::add_supply(c, {.name = "Gloves"});

    auto names = [](const std::vector<db::Row>& rows) {
        QStringList out;
        for (const auto& r : rows) out << r.text("name");
        return out;
    };
    // Sorted by category and then name, with the missing category of Gloves first. The inactive
    // row is left out.
    EXPECT_EQ(names(supplies::list_supplies(c)), QStringList({"Gloves", "Mailer", "Tape", "Insulin Syringes"}));
    EXPECT_EQ(names(supplies::list_supplies(c, {.search = "syr"})), QStringList({"Mailer", "Tape", "Insulin Syringes"}));
    // The longer text drops Mailer and Tape, which match only as far as "syr", and letter case
    // plays no part. Turning off active_only brings the inactive row back.
    EXPECT_EQ(names(supplies::list_supplies(c, {.active_only = false, .search = "SYRING"})),
              QStringList({"Insulin Syringes", "Old syringe"}));
    EXPECT_EQ(names(supplies::list_supplies(c, {.category = "packaging"})), QStringList({"Mailer", "Tape"}));
    // Empty filters count as no filter: all 4 active supplies come back, not just the one without
    // a category.
    EXPECT_EQ(names(supplies::list_supplies(c, {.category = "", .search = ""})).size(), 4);
    // Each category appears once, and the supply without one adds no empty entry.
    EXPECT_EQ(supplies::categories(c), QStringList({"packaging", "syringes"}));

    // Three expectations in one set: "bac water" differs from a standing choice only in letter
    // case and adds nothing, "Dry ice" is new and goes at the end, and "Tips" is left out because
    // it belongs to a sale.
    finance::insert_txn(c, {.txn_date = "2026-01-01", .kind = "expense", .amount_usd = 5, .category = "bac water"});
    finance::insert_txn(c, {.txn_date = "2026-01-02", .kind = "expense", .amount_usd = 5, .category = "Dry ice"});
    finance::insert_txn(c, {.txn_date = "2026-01-03", .kind = "sale", .amount_usd = 5, .category = "Tips"});
    QStringList want{"syringes",       "BAC water",      "alcohol pads",   "packaging",
                     "labels",         "shipping/postage", "equipment",    "office supplies",
                     "other",          "supplies",       "phone/internet", "rent/utilities",
                     "software/subscriptions", "advertising", "bank/BTC fees", "sales tax",
                     "travel/mileage", "Dry ice"};
    EXPECT_EQ(supplies::category_choices(c), want);
}

TEST(Supplies, ReorderLink) {
    TempDb t;
    auto& c = t.conn();
    struct Case { std::optional<QString> source, asin, url, want; };
    const QString amazon = "https://www.amazon.com/dp/B0ABC";
    // A link of the supply's own wins and is trimmed. Without one, the asin gives an Amazon link,
    // but only if the source is missing or names Amazon in any letter case; with another shop as
    // source there is no link.
    for (const auto& k : std::vector<Case>{
             {"Walmart", "B0ABC", " https://shop.example/item ", "https://shop.example/item"},  // the link wins
             {std::nullopt, " B0ABC ", std::nullopt, amazon},
             {"Amazon Business", "B0ABC", "", amazon},
             {"AMAZON", "B0ABC", "", amazon},
             {"Walmart", "B0ABC", "", std::nullopt},
             {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         }) {
        auto id = supplies::add_supply(c, {.name = "X", .source = k.source, .asin = k.asin, .url = k.url});
        EXPECT_EQ(supplies::reorder_url(supply_row(c, id)), k.want);
    }
    // A blank asin gives no link at all, not one that ends after "/dp/".
    EXPECT_EQ(supplies::amazon_url("  "), std::nullopt);
    // Slashes and the question mark are percent-encoded, so the whole text stays one path segment
    // and cannot start a query.
    EXPECT_EQ(supplies::amazon_url("B0/../x?y"), "https://www.amazon.com/dp/B0%2F..%2Fx%3Fy");
    // A row without the link columns reads them as empty.
    EXPECT_EQ(supplies::reorder_url(c.query_one("SELECT id, name FROM supply LIMIT 1").value()), std::nullopt);
}

}  // namespace supplies_tests
