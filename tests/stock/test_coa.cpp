/*
 * Runs the lab result functions of the coa namespace against a temporary database and compares
 * what they return or throw with rows the tests put there. Each test builds its own World, which
 * commits two products, a supplier and an order, and then adds results either directly through
 * World::add or through upsert_coa. Reads after a save or a delete go through a reopened
 * connection where the point is that the change was committed. Refused saves are checked for the
 * exact message and for leaving the database as it was.
 */
#include "app/stock/coa.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace coa_tests {

using namespace cw;
using coa::CoaListing;
using test::Columns;
using Id = std::int64_t;

namespace {

// Members initialise in the order they are declared, and each id comes from an insert through c,
// so t and c must stay above the ids.
struct World {
    test::TempDb t;
    db::Connection& c = t.conn();
    Id product = test::insert_row(c, "product", {{"code", "TR60"}, {"name", "Tirzepatide"}, {"active", 1}});
    Id other = test::insert_row(c, "product", {{"code", "SEMA"}, {"name", "Semaglutide"}, {"active", 1}});
    Id supplier = test::insert_row(c, "supplier", {{"name", "Lab Direct"}});
    Id order = test::insert_row(c, "purchase_order", {{"channel", "W"}});
    // Commits the rows of the initialisers, so that a second connection can see them and no
    // transaction is open when a test starts.
    World() { c.commit(); }

    // A result recorded at a chosen time, so creation order can be tested.
    Id add(Columns cols, const char* created_at = "2026-01-01 12:00:00") {
        // The product and the creation time go in front of the caller's columns. A test that wants
        // another product has to change the row afterwards.
        cols.insert(cols.begin(), {{"product_id", product}, {"created_at", created_at}});
        const Id id = test::insert_row(c, "coa", cols);
        c.commit();
        return id;
    }
};

// Reduces a listing to its ids in listing order, so one comparison checks which rows came back,
// how many and in what order.
std::vector<Id> ids_of(const std::vector<CoaListing>& rows) {
    std::vector<Id> ids;
    for (const auto& r : rows) ids.push_back(r.id);
    return ids;
}

}  // namespace

TEST(Coa, ListsNewestFirstByTestDateElseCreationTime) {
    World w;
    const Id older = w.add({{"test_date", "2026-01-10"}});
    const Id same_day = w.add({{"test_date", "2026-01-10"}});  // the higher id lists first
    const Id undated = w.add({}, "2026-02-01 09:00:00");
    const Id newest = w.add({{"test_date", "2026-03-01"}, {"supplier_id", w.supplier}, {"batch_lot", "B-9"}});
    const auto rows = coa::list_coas(w.c);
    // The undated row sorts by its creation day, 2026-02-01, between the March and January test
    // dates. The two results of 2026-01-10 share a creation time as well, which leaves the id to
    // decide.
    EXPECT_EQ(ids_of(rows), (std::vector<Id>{newest, undated, same_day, older}));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].product_code, "TR60");
    EXPECT_EQ(rows[0].product_name, "Tirzepatide");
    EXPECT_EQ(rows[0].supplier_name, "Lab Direct");
    EXPECT_EQ(rows[0].batch_lot, "B-9");
    // Row 1 is the undated result, added with neither supplier nor test date; both must come back
    // empty, not as blank text.
    EXPECT_FALSE(rows[1].supplier_name.has_value());
    EXPECT_FALSE(rows[1].test_date.has_value());
}

TEST(Coa, NarrowsByEveryGivenIdAndIgnoresInactiveResultsUnlessAsked) {
    World w;
    const Id plain = w.add({{"test_date", "2026-01-01"}});
    const Id from_supplier = w.add({{"test_date", "2026-01-05"}, {"supplier_id", w.supplier}, {"order_id", w.order}});
    const Id retired = w.add({{"test_date", "2026-02-01"}, {"supplier_id", w.supplier}, {"active", 0}});
    const Id other = w.add({{"test_date", "2026-03-01"}});
    // World::add files each result under w.product, so this one is moved to the other product by
    // hand. Its March date makes it the newest active result overall.
    w.c.exec("UPDATE coa SET product_id = ? WHERE id = ?", {w.other, other});
    w.c.commit();

    struct Case {
        const char* what;
        coa::CoaFilter filter;
        std::vector<Id> expected;
    };
    // An empty filter leaves out the retired row, so active_only is true unless a case turns it
    // off. Given ids combine with "and": the last case names a product and a supplier that each
    // have results, but none together.
    const std::vector<Case> cases = {
        {"every active", {}, {other, from_supplier, plain}},
        {"every one", {.active_only = false}, {other, retired, from_supplier, plain}},
        {"one product", {.product_id = w.product}, {from_supplier, plain}},
        {"one supplier, inactive too", {.supplier_id = w.supplier, .active_only = false}, {retired, from_supplier}},
        {"one order", {.order_id = w.order}, {from_supplier}},
        {"product and supplier", {.product_id = w.other, .supplier_id = w.supplier}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(ids_of(coa::list_coas(w.c, k.filter)), k.expected);
    }

    // The newest result of the product is the retired one, which does not count.
    EXPECT_EQ(coa::latest_coa(w.c, w.product)->id, from_supplier);
    // The retired row has the same supplier and a later date, so the supplier filter must not
    // bring it back.
    EXPECT_EQ(coa::latest_coa(w.c, w.product, w.supplier)->id, from_supplier);
    // The other product does have a result, but one without a supplier, and that does not match a
    // given supplier.
    EXPECT_FALSE(coa::latest_coa(w.c, w.other, w.supplier).has_value());
    // Counts plain and from_supplier; the retired result is left out here as well.
    EXPECT_EQ(coa::coa_count(w.c, w.product), 2);
    EXPECT_EQ(coa::coa_count(w.c, w.product, w.supplier), 1);
    EXPECT_EQ(coa::coa_count(w.c, w.other, w.supplier), 0);
}

TEST(Coa, SavesNewResultsWithBlanksAsNullAndOverwritesAllTwelveFields) {
    World w;
    const Id id = coa::upsert_coa(w.c, {.product_id = w.product,
                                        .supplier_id = w.supplier,
                                        .order_id = w.order,
                                        .batch_lot = "B-1",
                                        .test_date = "2026-04-02",
                                        .purity = ">= 99%",
                                        .lab = "  ",
                                        .result = "",
                                        .doc_url = "https://verify.example/b1",
                                        .doc_path = "/home/op/coa/b1.pdf",
                                        .notes = "first run"});
    // The save ends its own transaction, so the caller has nothing to commit.
    EXPECT_FALSE(w.c.in_transaction());
    // A second connection sees committed rows only, which shows that the save reached the database
    // file.
    const auto fresh = w.t.reopen();
    auto saved = coa::get_coa(*fresh, id);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->order_id, w.order);
    EXPECT_EQ(saved->purity, ">= 99%");
    // The column is read directly to tell a stored NULL from stored empty text. The lab was given
    // as two spaces and the result as an empty string, so both kinds of blank are covered.
    EXPECT_TRUE(fresh->scalar("SELECT lab FROM coa WHERE id = ?", {id})->is_null());
    EXPECT_TRUE(fresh->scalar("SELECT result FROM coa WHERE id = ?", {id})->is_null());
    EXPECT_TRUE(saved->active);
    EXPECT_FALSE(saved->created_at.isEmpty());

    // Fields not given are cleared: the editor always sends all twelve.
    EXPECT_EQ(coa::upsert_coa(w.c, {.coa_id = id, .product_id = w.other, .batch_lot = "B-2", .active = false}), id);
    // Reopened again, because the overwrite must be committed just like the first save.
    saved = coa::get_coa(*w.t.reopen(), id);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->product_id, w.other);
    EXPECT_EQ(saved->batch_lot, "B-2");
    EXPECT_FALSE(saved->supplier_id.has_value());
    EXPECT_FALSE(saved->order_id.has_value());
    EXPECT_FALSE(saved->test_date.has_value());
    EXPECT_FALSE(saved->doc_path.has_value());
    EXPECT_FALSE(saved->notes.has_value());
    EXPECT_FALSE(saved->active);

    // A zero id adds a row.
    EXPECT_NE(coa::upsert_coa(w.c, {.coa_id = 0, .product_id = w.product}), id);
    // The overwritten row is inactive by now, so both rows show only when inactive ones are asked
    // for.
    EXPECT_EQ(coa::list_coas(w.c, {.active_only = false}).size(), 2u);
}

TEST(Coa, RefusesImpossibleDaysUnknownRowsAndMissingLinksWithoutWriting) {
    World w;
    const Id id = w.add({{"batch_lot", "B-1"}});
    // In turn: a day February does not have, a month and day without leading zeros, a word, a day
    // with a time behind it, and the year zero.
    for (const char* day : {"2026-02-30", "2026-2-3", "yesterday", "2026-01-01 10:00:00", "0000-01-01"}) {
        SCOPED_TRACE(day);
        const auto e = test::expect_throws_unchanged<std::invalid_argument>(
            w.t, [&] { coa::upsert_coa(w.c, {.coa_id = id, .product_id = w.product, .test_date = day}); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(std::string(e->what()), std::string("The test date '") + day +
                                              "' is not a day written as YYYY-MM-DD; the lab result was not saved.");
    }
    // The table holds a single row, so 999 names none. An unknown id is refused and does not turn
    // into an insert, unlike the zero id.
    const auto gone = test::expect_throws_unchanged<std::out_of_range>(
        w.t, [&] { coa::upsert_coa(w.c, {.coa_id = 999, .product_id = w.product}); });
    ASSERT_TRUE(gone.has_value());
    EXPECT_STREQ(gone->what(), "Lab result #999 no longer exists; nothing was saved.");
    // Here the product is the unknown row. No check of its own reports it: the foreign key of the
    // database refuses the insert, and the error must still be recognisable as that.
    const auto missing =
        test::expect_throws_unchanged<db::Error>(w.t, [&] { coa::upsert_coa(w.c, {.product_id = 999}); });
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->is_foreign_key());
}

TEST(Coa, DeletesOneResult) {
    World w;
    const Id kept = w.add({{"batch_lot", "B-1"}});
    const Id gone = w.add({{"batch_lot", "B-2"}});
    coa::delete_coa(w.c, gone);
    EXPECT_FALSE(w.c.in_transaction());
    const auto fresh = w.t.reopen();
    EXPECT_FALSE(coa::get_coa(*fresh, gone).has_value());
    EXPECT_TRUE(coa::get_coa(*fresh, kept).has_value());
    // Deleting what is already gone changes nothing.
    test::expect_unchanged(w.t, [&] { coa::delete_coa(w.c, gone); });
}

TEST(Coa, KeepsOnlyWebAddressesAsTheVerificationLink) {
    World w;
    const Id id = w.add({{"batch_lot", "B-1"}, {"doc_url", "https://verify.example/b1"}});
    // Other schemes are refused, as are an address without a scheme and a scheme with no host
    // behind it.
    for (const char* link : {"javascript:alert(1)", "file:///home/op/coa.pdf", "verify.example/b1", "ftp://lab.example/b1",
                             "https://", "mailto:lab@example.com"}) {
        SCOPED_TRACE(link);
        const auto e = test::expect_throws_unchanged<std::invalid_argument>(
            w.t, [&] { coa::upsert_coa(w.c, {.coa_id = id, .product_id = w.product, .doc_url = link}); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(std::string(e->what()), std::string("The verification link '") + link +
                                              "' is not a web address (http or https); the lab result was not saved.");
    }
    // The scheme may be in capitals and a query may follow. Two spaces count as no link and are
    // accepted. An exception from the save would fail the test, so nothing else is checked.
    for (const char* link : {"http://verify.example/b1", "HTTPS://Verify.Example/b2?lot=7", "  "}) {
        SCOPED_TRACE(link);
        coa::upsert_coa(w.c, {.coa_id = id, .product_id = w.product, .doc_url = link});
    }
}

TEST(Coa, OrderChoicesAreTheNewestOrdersWithTheirSupplier) {
    World w;
    const Id older = test::insert_row(w.c, "purchase_order", {{"channel", "W"}, {"ordered_date", "2026-01-05"},
                                                              {"supplier_id", w.supplier}});
    const Id newer = test::insert_row(w.c, "purchase_order", {{"channel", "W"}, {"ordered_date", "2026-03-05"}});
    w.c.commit();
    // The world's order has no order date: it counts from its creation, today.
    const auto all = coa::recent_orders(w.c, 3);
    ASSERT_EQ(all.size(), 3u);
    // This order was inserted first and has the lowest id, so its place at the top comes from its
    // day and not from its id.
    EXPECT_EQ(all[0].id, w.order);
    EXPECT_EQ(all[1].id, newer);
    EXPECT_EQ(all[2].id, older);
    EXPECT_EQ(all[2].ordered_date, QString("2026-01-05"));
    EXPECT_EQ(all[2].supplier_name, QString("Lab Direct"));
    EXPECT_FALSE(all[1].supplier_name.has_value());
    // Three orders exist, so the second argument is what cuts the list to two.
    EXPECT_EQ(coa::recent_orders(w.c, 2).size(), 2u);
    // Any order by id, however old; none for an id that names no order.
    ASSERT_TRUE(coa::order_choice(w.c, w.order).has_value());
    EXPECT_EQ(coa::order_choice(w.c, w.order)->id, w.order);
    EXPECT_FALSE(coa::order_choice(w.c, 999).has_value());
}

}  // namespace coa_tests
