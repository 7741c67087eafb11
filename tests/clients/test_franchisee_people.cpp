// Deleting a person with what goes with them, what the confirmation counts beforehand, and the
// primary-product figures of every person read in one pass.
#include "app/clients/franchisee.h"
#include "app/clients/sales.h"
#include "app/core/settings.h"
#include "app/stock/inventory.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <functional>

namespace franchisee_people_tests {

using namespace cw;
using test::insert_row;

namespace {

using Id = std::int64_t;

// Each test starts from its own temporary database, and the helpers return the new row's id so
// that later rows can refer to it. product, restock and delivered_client commit what they insert,
// so the code under test starts with those rows already saved.
class FranchiseePeopleTest : public ::testing::Test {
protected:
    test::TempDb db;
    // Bound from db, so db has to stay declared above it: members are initialised in the order of
    // their declaration.
    db::Connection& c = db.conn();

    Id product(const QString& code, double price = 100.0) {
        const Id id = insert_row(c, "product",
                                 {{"code", code}, {"name", code + " vial"}, {"strength_mg", 10.0}, {"price_unit", price},
                                  {"cost_per_vial", 20.0}, {"typical_vials_per_month", 3.0}, {"active", 1}});
        c.commit();
        return id;
    }
    Id person(const QString& name, const QString& stage = "active", std::optional<Id> product_id = std::nullopt,
              std::optional<Id> referred_by = std::nullopt) {
        return test::add_person(c, name, stage,
                                {{"product_id", product_id}, {"weekly_dose_mg", 5.0}, {"kit_tier", "Unit"},
                                 {"referred_by_person_id", referred_by}});
    }
    Id restock(Id product_id, double vials) {
        const Id id = insert_row(c, "inventory_event", {{"event_date", "2026-01-02"}, {"product_id", product_id},
                                                        {"movement_type", "restock"}, {"qty_in", vials},
                                                        {"status", "Received"}});
        c.commit();
        return id;
    }
    // A client with a stage event, a stack item and a paid delivery (its event and its sale).
    Id delivered_client(Id product_id, const QString& name = "Dana Reyes") {
        const Id id = person(name, "active", product_id);
        insert_row(c, "pipeline_event", {{"person_id", id}, {"to_stage", "active"}, {"note", "converted to active"}});
        insert_row(c, "stack_item", {{"person_id", id}, {"product_id", product_id}, {"current_vials", 1.0}});
        c.commit();
        // The delivery writes one inventory event and one sale, so together with the two rows
        // above a deletion of this client is expected to count 1 in each of four tables. The 4
        // vials are the figure the stock sums below are built on.
        sales::deliver(c, {.person_id = id, .product_id = product_id, .vials = 4.0, .unit_price = 50.0,
                           .txn_date = "2026-02-01", .method = "cash"});
        return id;
    }
    int rows(const QString& table) { return test::row_count(c, table); }
};

}  // namespace

TEST_F(FranchiseePeopleTest, DependentsCountTheSalesTheLedgerAndTheDownline) {
    const Id p = product("BPC-10");
    restock(p, 20);
    const Id dana = delivered_client(p);
    person("Ari", "prospect", p, dana);
    person("Bo", "active", p, dana);
    // A second sale, entered without a delivery: it raises the transactions to 2 while the
    // inventory events stay at 1, so the two counts can't be mistaken for each other.
    insert_row(c, "finance_txn", {{"txn_date", "2026-02-03"}, {"kind", "sale"}, {"amount_usd", 30.0},
                                  {"person_id", dana}});
    c.commit();

    const franchisee::PersonDependents d = franchisee::person_dependents(c, dana);
    EXPECT_EQ(d.txns, 2);
    // Dana also has a pipeline event; a result of 1 shows that it is not added to the ledger's
    // events.
    EXPECT_EQ(d.events, 1);
    EXPECT_EQ(d.downline, 2);
    // An id that no person has gives zero counts instead of an error.
    const franchisee::PersonDependents none = franchisee::person_dependents(c, 999);
    EXPECT_EQ(none.txns + none.events + none.downline, 0);
}

TEST_F(FranchiseePeopleTest, DeletingRemovesTheirRowsDetachesTheirReferralsAndPutsDeliveredVialsBack) {
    const Id p = product("BPC-10");
    restock(p, 10);
    const Id dana = delivered_client(p);
    const Id ari = person("Ari", "prospect", p, dana);
    const Id bo = person("Bo", "active", p, dana);
    const Id other = delivered_client(p, "Eli Moss");
    // 10 restocked less 4 for Dana and 4 for Eli leaves 2, the starting point for the 6 expected
    // after the deletion.
    ASSERT_DOUBLE_EQ(inventory::compute_stock(c).at(p).available_now, 2.0);

    const std::map<QString, int> deleted = franchisee::delete_person(c, dana);
    // The whole map is compared, so the person's own row and the two detached referrals must not
    // appear among the counts.
    EXPECT_EQ(deleted, (std::map<QString, int>{
                           {"pipeline_event", 1}, {"stack_item", 1}, {"finance_txn", 1}, {"inventory_event", 1}}));
    EXPECT_FALSE(c.in_transaction());
    // Reading through a newly opened connection shows what was committed, not just what c can see.
    auto fresh = db.reopen();
    EXPECT_FALSE(fresh->query_one("SELECT id FROM person WHERE id = ?", {dana}));
    // The referred people stay, with their referrer set to null; a leftover id would point at a
    // person who is gone.
    for (const Id referred : {ari, bo})
        EXPECT_TRUE(fresh->query_one("SELECT referred_by_person_id FROM person WHERE id = ?", {referred})
                        ->is_null("referred_by_person_id"));
    // Dana's delivery leaves the ledger, so its four vials are on the shelf again; Eli's stay out.
    EXPECT_DOUBLE_EQ(inventory::compute_stock(*fresh).at(p).available_now, 6.0);
    EXPECT_EQ(rows("finance_txn"), 1);
    EXPECT_EQ(rows("stack_item"), 1);
    EXPECT_EQ(franchisee::person_dependents(c, other).events, 1);
}

TEST_F(FranchiseePeopleTest, ADeleteTheReferencesRefuseLeavesEveryRowAndNamesThePerson) {
    struct Case {
        const char* what;
        // Adds the row that blocks the deletion. It is given the ids of the person, the delivery
        // event and the sale, and each case uses just one of them.
        std::function<void(db::Connection& conn, Id person, Id event, Id sale)> refer;
    };
    const Case cases[] = {
        {"a packing slip",
         [](db::Connection& conn, Id person, Id, Id) { insert_row(conn, "document", {{"kind", "packing_slip"}, {"person_id", person}}); }},
        {"a backfilled delivery",
         [](db::Connection& conn, Id person, Id, Id) {
             insert_row(conn, "client_backfill",
                        {{"person_id", person}, {"delivered_date", "2025-12-01"}, {"vials", 2.0}});
         }},
        {"a BTC lot of their sale",
         [](db::Connection& conn, Id, Id, Id sale) {
             // The lot points at the sale and not at Dana, so the refusal comes from a row that
             // the deletion would remove along with her.
             insert_row(conn, "btc_lot", {{"acquired_date", "2026-02-01"}, {"btc_amount", 0.001}, {"usd_cost", 50.0},
                                       {"txn_id", sale}});
         }},
        {"another person's sale of their delivery",
         [](db::Connection& conn, Id, Id event, Id) {
             // This sale carries no person, so it is not one of Dana's rows to delete, yet its
             // event_id still holds on to her delivery event.
             insert_row(conn, "finance_txn",
                        {{"txn_date", "2026-02-01"}, {"kind", "sale"}, {"amount_usd", 10.0}, {"event_id", event}});
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each kind of reference gets a database of its own, because the row that blocks the
        // deletion is still there after the refusal and would also block the next case.
        test::TempDb fresh;
        db::Connection& conn = fresh.conn();
        const Id p = insert_row(conn, "product", {{"code", "TB-5"}, {"name", "Tebo"}, {"active", 1}});
        const Id dana = insert_row(conn, "person", {{"name", "Dana Reyes"}, {"stage", "active"}, {"product_id", p}});
        // Gives the deletion a referral to detach, so the unchanged check also covers a person row
        // that is not Dana's.
        insert_row(conn, "person", {{"name", "Ari"}, {"stage", "prospect"}, {"referred_by_person_id", dana}});
        conn.commit();
        const auto sold = sales::deliver(conn, {.person_id = dana, .product_id = p, .vials = 2.0, .unit_price = 25.0,
                                                .txn_date = "2026-02-01"});
        k.refer(conn, dana, sold.event_id, sold.txn_id.value());
        conn.commit();

        const auto error = test::expect_throws_unchanged<franchisee::PersonInUse>(
            fresh, [&] { franchisee::delete_person(conn, dana); });
        ASSERT_TRUE(error);
        EXPECT_STREQ(error->what(), "Dana Reyes can't be deleted while other records refer to them (such as a "
                                    "packing slip, a backfilled delivery or a BTC record).");
    }
}

TEST_F(FranchiseePeopleTest, AFailurePartWayLeavesTheDatabaseAsItWasAlsoInsideACallersUnit) {
    const Id p = product("BPC-10");
    restock(p, 10);
    const Id dana = delivered_client(p);
    person("Ari", "prospect", p, dana);
    for (const char* failing : {"DELETE FROM finance_txn", "DELETE FROM inventory_event", "UPDATE person",
                                "DELETE FROM person"}) {
        SCOPED_TRACE(failing);
        test::FailAt failure(c, failing);
        test::expect_throws_unchanged<test::InjectedFailure>(db, [&] { franchisee::delete_person(c, dana); });
    }
    // Inside a caller's unit that then gives up, the deletion goes with it.
    test::expect_throws_unchanged<std::runtime_error>(db, [&] {
        // On its own delete_person commits, as the in_transaction check above shows; inside this
        // unit it has to leave that to the caller. The throw unwinds outer before any commit.
        db::UnitOfWork outer(c);
        franchisee::delete_person(c, dana);
        throw std::runtime_error("the caller gives up");
    });
}

TEST_F(FranchiseePeopleTest, PrimaryFiguresMatchTheOneClientComputationInBothModes) {
    const Id p = product("BPC-10", 120.0);
    const Id q = product("TB-5", 80.0);
    const Id a = person("Ari", "prospect", p);
    const Id b = person("Bo", "prospect", q);
    person("Cy", "prospect");  // no product: absent
    person("Di", "active", p);  // another stage: absent
    // A second product in Ari's stack. The figures compared below are for the primary product p
    // alone, so this item must not add to them.
    insert_row(c, "stack_item", {{"person_id", a}, {"product_id", q}, {"weekly_dose_mg", 5.0}});
    // The helper gives everyone the Unit tier; moving Bo to Full lets the comparison cover two
    // tiers.
    c.exec("UPDATE person SET kit_tier = 'Full' WHERE id = ?", {b});
    c.commit();

    for (const bool free : {false, true}) {
        SCOPED_TRACE(free ? "dose-free" : "dose");
        settings::set_setting(c, "dosing_safe", free ? 1 : 0);
        const auto figures = franchisee::primary_economics(c, "prospect");
        ASSERT_EQ(figures.size(), 2u);
        const auto steps = franchisee::dose_templates_steps(c);
        for (const Id id : {a, b}) {
            const db::Row row = *c.query_one("SELECT * FROM person WHERE id = ?", {id});
            const db::Row prod = *c.query_one("SELECT * FROM product WHERE id = ?", {row.integer("product_id")});
            const auto one = franchisee::_person_economics(c, row, prod, std::nullopt, steps,
                                                           franchisee::wholesale_discounts(c));
            EXPECT_NEAR(figures.at(id).revenue, one.revenue, 1e-9);
            EXPECT_NEAR(figures.at(id).gross, one.gross, 1e-9);
            EXPECT_NEAR(figures.at(id).vials, one.vials, 1e-9);
            // Without this, two computations that both gave 0 would pass as a match.
            EXPECT_GT(one.revenue, 0.0);
        }
    }
}

}  // namespace franchisee_people_tests
