// Delivery backfill on a real database file: the rows, the tempo they give and its line, and
// that they never move stock.
#include "app/clients/backfill.h"
#include "app/clients/position.h"
#include "app/stock/inventory.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace backfill_tests {

using namespace cw;
using Id = std::int64_t;

namespace {

// Each test gets a new fixture object, so the database, the two products and the two clients are
// made afresh and no row passes from one test to the next. Ids are kept as members because the
// database hands them out.
class BackfillTest : public ::testing::Test {
protected:
    test::TempDb db;
    // Refers into db, so it has to be declared after it: members are initialised in the order they
    // are declared.
    db::Connection& conn = db.conn();
    Id product = 0, other = 0, ada = 0, bo = 0;

    void SetUp() override {
        product = insert("INSERT INTO product(code, name, tier, active) VALUES('BPC', 'BPC-157', 1, 1)");
        other = insert("INSERT INTO product(code, name, tier, active) VALUES('TB', 'TB-500', 1, 1)");
        ada = insert("INSERT INTO person(name, stage) VALUES('Ada', 'active')");
        bo = insert("INSERT INTO person(name, stage) VALUES('Bo', 'paused')");
    }
    // Commits each row by itself, so a test starts with its setup rows already stored and not in a
    // half-open transaction.
    Id insert(const QString& sql) {
        conn.exec(sql);
        conn.commit();
        return conn.last_insert_id();
    }
    // Notes are left at their default here. An empty prod stores a delivery that names no product,
    // which still counts when a client's rows are read across products.
    Id add(Id person, std::optional<Id> prod, const QString& day, double vials) {
        return backfill::add_backfill(conn, {.person_id = person, .product_id = prod, .delivered_date = day, .vials = vials});
    }
};

struct Row {
    // An index and not an id, since the case table is written before the ids can be matched to it;
    // an empty value means a row without a product.
    std::optional<int> product;  // index into the case's products: 0 the product, 1 the other
    const char* day;
    double vials;
};

}  // namespace

// The rate is the vials delivered before the last day, divided by the days from first to last,
// times 30. The last delivery only closes the span, as it is not used up yet. With fewer than two
// different days the span is zero, so there is no tempo and the line asks for more deliveries.
TEST_F(BackfillTest, TheTempoLeavesTheLatestDeliveryOutAndNeedsTwoDays) {
    struct Case {
        const char* what;
        std::vector<Row> rows;
        std::optional<int> asked;  // the product asked for; none: all of the client's rows
        const char* line;  // the count and the span are in it
        const char* first = "";
        const char* last = "";
    };
    // Worked case: 4 + 4 vials over 60 days is 8 / 60 * 30 = 4. The second case lists the later
    // day first, so the result must not depend on insertion order: 10 / 10 * 30 = 30. Across
    // products, 6 + 50 + 1 = 57 over 40 days gives 42.75, with the 2 vials of the last day left
    // out but their row still in the count of 4.
    const std::vector<Case> cases = {
        {"the worked case",
         {{0, "2026-01-01", 4}, {0, "2026-01-31", 4}, {0, "2026-03-02", 4}}, 0,
         "Estimated tempo: ~4 vials/month (3 deliveries over 60 days).", "2026-01-01", "2026-03-02"},
        {"the latest delivery is still on the shelf",
         {{0, "2026-01-11", 2}, {0, "2026-01-01", 10}}, 0,
         "Estimated tempo: ~30 vials/month (2 deliveries over 10 days).", "2026-01-01", "2026-01-11"},
        {"one delivery", {{0, "2026-01-01", 4}}, 0, "Add 2+ dated deliveries to estimate this client's tempo."},
        {"no delivery", {}, std::nullopt, "Add 2+ dated deliveries to estimate this client's tempo."},
        {"two on one day", {{0, "2026-01-01", 4}, {0, "2026-01-01", 3}}, 0,
         "Add 2+ dated deliveries to estimate this client's tempo."},
        {"a third on a later day counts the two earlier",
         {{0, "2026-01-01", 4}, {0, "2026-01-01", 3}, {0, "2026-01-22", 9}}, 0,
         "Estimated tempo: ~10 vials/month (3 deliveries over 21 days).", "2026-01-01", "2026-01-22"},
        {"rounded to two decimals",
         {{0, "2026-01-01", 1}, {0, "2026-01-08", 1}}, 0,
         "Estimated tempo: ~4.29 vials/month (2 deliveries over 7 days).", "2026-01-01", "2026-01-08"},
        {"a product asked for keeps its own rows",
         {{0, "2026-01-01", 6}, {1, "2026-01-16", 50}, {0, "2026-01-31", 1}, {std::nullopt, "2026-02-10", 2}}, 0,
         "Estimated tempo: ~6 vials/month (2 deliveries over 30 days).", "2026-01-01", "2026-01-31"},
        {"across products, rows without one count",
         {{0, "2026-01-01", 6}, {1, "2026-01-16", 50}, {0, "2026-01-31", 1}, {std::nullopt, "2026-02-10", 2}},
         std::nullopt, "Estimated tempo: ~42.75 vials/month (4 deliveries over 40 days).", "2026-01-01",
         "2026-02-10"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // All cases share one database within this test, so rows left from the case before would
        // change both the count and the span.
        conn.exec("DELETE FROM client_backfill");
        conn.commit();
        // The order must match Row::product and Case::asked: 0 is product, 1 is other.
        const Id products[] = {product, other};
        for (const Row& r : k.rows)
            add(ada, r.product ? std::optional(products[*r.product]) : std::nullopt, r.day, r.vials);
        const auto tempo = backfill::client_cadence(conn, ada, k.asked ? std::optional(products[*k.asked]) : std::nullopt);
        // The optional is passed as it is, so the sentence for a missing tempo is checked by the
        // same line.
        EXPECT_EQ(backfill::tempo_line(tempo), QString::fromUtf8(k.line));
        // Without a tempo there are no first and last days to read, and dereferencing the empty
        // optional would be undefined.
        if (!tempo) continue;
        EXPECT_EQ(tempo->first, QString(k.first));
        EXPECT_EQ(tempo->last, QString(k.last));
    }
    // Ada's four rows from the last case are still stored here, so an empty result shows that the
    // client filter works.
    EXPECT_EQ(backfill::client_cadence(conn, bo), std::nullopt);  // another client's rows are not Bo's
}

// Both functions read the same three deliveries and must agree on 4 vials a month. No other
// delivery is stored, so the revealed rate can only come from the backfill rows. If one formula
// changes, for instance by counting the last delivery, this test fails.
TEST_F(BackfillTest, TheWorkedTempoIsTheRateTheDemandSideReveals) {
    add(ada, product, "2026-01-01", 4);
    add(ada, product, "2026-01-31", 4);
    add(ada, product, "2026-03-02", 4);
    EXPECT_EQ(backfill::client_cadence(conn, ada, product)->vials_per_month, 4.0);
    EXPECT_EQ(position::revealed_rate(conn, ada, product), 4.0);
}

// Rows are sorted by delivery day, newest first, and of two on the same day the one added later
// comes first: b and c share 2026-02-01, so the order is c, b, a.
TEST_F(BackfillTest, RowsComeNewestFirstWithNamesAndAreDeletedOneByOne) {
    const Id a = add(ada, product, "2026-01-01", 2);
    // This row has no product and its notes have spaces around them. It must come back with an
    // empty code and id, and with the notes trimmed.
    const Id b = backfill::add_backfill(conn, {.person_id = bo, .delivered_date = "2026-02-01", .vials = 1.5,
                                               .notes = std::optional<QString>("  from the old sheet ")});
    const Id c = add(ada, other, "2026-02-01", 3);
    const auto all = backfill::backfill_rows(conn);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, c);
    EXPECT_EQ(all[1].id, b);
    EXPECT_EQ(all[2].id, a);
    EXPECT_EQ(all[0].product_code, QString("TB"));
    EXPECT_EQ(all[1].person_name, QString("Bo"));
    EXPECT_EQ(all[1].product_code, std::nullopt);
    EXPECT_EQ(all[1].product_id, std::nullopt);
    EXPECT_EQ(all[1].notes, QString("from the old sheet"));
    EXPECT_EQ(all[1].vials, 1.5);
    EXPECT_EQ(all[2].notes, std::nullopt);
    EXPECT_TRUE(all[2].created_at);
    // With a client given, Bo's row drops out and the order of the rest stays the same.
    const auto adas = backfill::backfill_rows(conn, ada);
    ASSERT_EQ(adas.size(), 2u);
    EXPECT_EQ(adas[0].id, c);

    // The return value is the number of rows removed, so deleting the same id again gives 0 and is
    // not an error.
    EXPECT_EQ(backfill::delete_backfill(conn, b), 1);
    EXPECT_EQ(backfill::delete_backfill(conn, b), 0);
    EXPECT_EQ(backfill::backfill_rows(conn).size(), 2u);
}

TEST_F(BackfillTest, PastDeliveriesNeverMoveStock) {
    // A closed restock of 20 gives the product real stock, so a delivery that was wrongly
    // subtracted would show up as a difference.
    conn.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, qty_in, status) "
              "VALUES('2026-01-01', ?, 'restock', 20, 'Closed')",
              {product});
    conn.commit();
    // The day asked for is later than every row in the test, so the deliveries cannot be ignored
    // merely because they lie in the future.
    const auto before = inventory::compute_stock(conn, QDate(2026, 6, 1)).at(product);
    add(ada, product, "2026-01-02", 5);
    add(ada, std::nullopt, "2026-01-03", 5);
    const auto after = inventory::compute_stock(conn, QDate(2026, 6, 1)).at(product);
    EXPECT_EQ(after.physical, before.physical);
    EXPECT_EQ(after.available_now, before.available_now);
    EXPECT_EQ(after.reserved, before.reserved);
}

// Each bad row must throw std::invalid_argument with its exact sentence, and the database must be
// the same afterwards.
TEST_F(BackfillTest, BadInputGivesASentenceAndWritesNothing) {
    struct Bad {
        backfill::NewBackfill row;
        const char* sentence;
    };
    // Any comparison with NaN is false, so a test such as vials <= 0 would not catch it; it has a
    // sentence of its own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Apart from the one bad field each row is valid, so the sentence can only come from that
    // field. 2026-02-30 has the right shape but is no calendar day, and 9999 is an id that SetUp
    // never created.
    const std::vector<Bad> cases = {
        {{.person_id = ada, .delivered_date = "2026-02-30", .vials = 1}, "The delivery date is not a date."},
        {{.person_id = ada, .delivered_date = "", .vials = 1}, "The delivery date is not a date."},
        {{.person_id = ada, .delivered_date = "2026-01-01", .vials = nan}, "The vial count is not a number."},
        {{.person_id = ada, .delivered_date = "2026-01-01", .vials = 0}, "The vial count must be greater than 0."},
        {{.person_id = ada, .delivered_date = "2026-01-01", .vials = -1}, "The vial count must be greater than 0."},
        {{.person_id = 9999, .delivered_date = "2026-01-01", .vials = 1}, "The selected client no longer exists."},
        {{.person_id = ada, .product_id = 9999, .delivered_date = "2026-01-01", .vials = 1},
         "The selected product no longer exists."},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.sentence);
        const auto e = test::expect_throws_unchanged<std::invalid_argument>(db, [&] { backfill::add_backfill(conn, b.row); });
        // Stops here if nothing was thrown, because the next line dereferences e.
        ASSERT_TRUE(e);
        EXPECT_EQ(QString(e->what()), QString(b.sentence));
    }
}

// Al and Abe are a prospect and an archived client, so they are left out, and Ada, Bo and Cy
// remain. Cy's tempo is 4 vials over 30 days, which is 4 a month.
TEST_F(BackfillTest, TheToolReadsActiveAndPausedClientsByName) {
    insert("INSERT INTO person(name, stage) VALUES('Al', 'prospect')");
    insert("INSERT INTO person(name, stage) VALUES('Abe', 'archived')");
    const Id cy = insert("INSERT INTO person(name, stage) VALUES('Cy', 'active')");
    add(cy, product, "2026-01-01", 4);
    add(cy, product, "2026-01-31", 4);
    const auto in = backfill::tool_inputs(conn, cy);
    ASSERT_EQ(in.clients.size(), 3u);
    EXPECT_EQ(in.clients[0].id, ada);
    EXPECT_EQ(in.clients[1].id, bo);
    EXPECT_EQ(in.clients[2].id, cy);
    EXPECT_EQ(in.products.size(), 2u);
    EXPECT_EQ(in.rows.size(), 2u);
    ASSERT_TRUE(in.tempo);
    EXPECT_EQ(in.tempo->vials_per_month, 4.0);
    // With no client chosen there is no tempo, even though Cy has enough rows for one.
    EXPECT_FALSE(backfill::tool_inputs(conn).tempo);
}

}  // namespace backfill_tests
