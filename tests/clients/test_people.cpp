// The person records the client screens save: prospects, clients with their stack, pipeline
// status picks and conversions, without widgets, over a real database.
#include "app/clients/people.h"
#include "app/clients/sales.h"
#include "app/core/dates.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace people_tests {

using namespace cw;
using test::insert_row;

namespace {

using Id = std::int64_t;

// NaN compares false with everything, so a plain "less than zero" check lets it through. That is
// why it is tried apart from the negative values.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// Each test starts from its own database with one priced product and no people, so the row counts
// in the tests are exact and not differences.
class PeopleTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();
    // Taken once per test, in the same ISO text form the date columns use, so that a row can be
    // dated to the day a delivery is booked.
    const QString today = dates::iso(dates::today());
    Id bpc = 0;

    void SetUp() override {
        bpc = insert_row(c, "product", {{"code", "BPC-10"}, {"name", "Bepro"}, {"strength_mg", 10.0},
                                        {"price_unit", 50.0}, {"active", 1}});
        c.commit();
    }
    // Stock exists only as ledger events, so vials are put on hand by a restock row. Tests that
    // count inventory events have to include it.
    void stock(double vials) {
        insert_row(c, "inventory_event", {{"event_date", "2026-01-02"}, {"product_id", bpc},
                                          {"movement_type", "restock"}, {"qty_in", vials}, {"status", "Closed"}});
        c.commit();
    }
    Id prospect(const QString& name, const test::Columns& extra = {}) {
        return test::add_person(c, name, "prospect", extra);
    }
    db::Row person(Id id) { return *c.query_one("SELECT * FROM person WHERE id = ?", {id}); }
    int count(const QString& table) { return test::row_count(c, table); }
};

}  // namespace

TEST_F(PeopleTest, EveryWriterOfAWeeklyDoseRefusesOneThatIsNoFiniteNumberOrNegative) {
    const Id ari = prospect("Ari", {{"pipeline_status", "cold"}});
    const Id dana = test::add_person(c, "Dana", "active", {{"product_id", bpc}});
    using Write = std::function<void(double)>;
    // The four ways a weekly dose can reach the database, each reduced to a function of the dose
    // alone. Their order matters to the checks at the end: the save with a stack must come last,
    // because a client save without one removes the stack rows.
    const std::vector<std::pair<const char*, Write>> writers = {
        {"add a prospect", [&](double dose) { people::add_prospect(c, {.name = "New", .weekly_dose_mg = dose}); }},
        {"edit a prospect", [&](double dose) {
             people::update_prospect(c, ari, {.name = "Ari", .status = "hot", .weekly_dose_mg = dose});
         }},
        {"save a client", [&](double dose) {
             people::save_customer(c, dana, {.name = "Dana", .stage = "paused", .weekly_dose_mg = dose});
         }},
        {"save a client's stack", [&](double dose) {
             people::save_customer(c, dana, {.name = "Dana", .stage = "paused",
                                             .stack = {{.product_id = bpc, .weekly_dose_mg = dose}}});
         }},
    };
    for (const auto& [writer, write] : writers) {
        SCOPED_TRACE(writer);
        for (const auto& [dose, refusal] : {std::pair<double, std::string>{NaN, "The weekly dose is not a number."},
                                            {INF, "The weekly dose is not a number."},
                                            {-INF, "The weekly dose is not a number."},
                                            {-1.0, "The weekly dose cannot be negative."}}) {
            // The database is compared around each refused write, so a writer that saved the name
            // or status before checking the dose would fail here.
            const auto e = test::expect_throws_unchanged<std::invalid_argument>(db, [&] { write(dose); });
            ASSERT_TRUE(e);
            EXPECT_EQ(e->what(), refusal);
        }
        // Nothing bounds a dose but the dialogs' fields: a huge one is a number like any other.
        write(1e308);
    }
    // Ari's figure comes from the prospect edit and Dana's from the stack save, the last accepted
    // write for each. The dose of a stack line is kept on the `stack_item` row.
    EXPECT_EQ(person(ari).real("weekly_dose_mg"), 1e308);
    EXPECT_EQ(c.scalar("SELECT weekly_dose_mg FROM stack_item WHERE person_id = ?", {dana})->as_real(), 1e308);
}

TEST_F(PeopleTest, AConversionRefusesFiguresThatAreNoFiniteNumberOrNegative) {
    const Id ari = prospect("Ari", {{"product_id", bpc}});
    using Entered = std::function<people::Conversion(double)>;
    // The first text is both the label of the figure and the opening of the expected message: "The
    // price" and " cannot be negative." make the whole sentence. The price case also gives a valid
    // vial count, so that only the price can be refused.
    const std::vector<std::pair<std::string, Entered>> figures = {
        {"The vials delivered", [&](double v) { return people::Conversion{.person_id = ari, .vials = v}; }},
        {"The price", [&](double v) { return people::Conversion{.person_id = ari, .vials = 1, .unit_price = v}; }},
        {"The commission", [&](double v) { return people::Conversion{.person_id = ari, .commission_pct = v}; }},
    };
    for (const auto& [what, entered] : figures) {
        for (const auto& [value, ending] : {std::pair<double, std::string>{NaN, " is not a number."},
                                            {INF, " is not a number."},
                                            {-INF, " is not a number."},
                                            {-1.0, " cannot be negative."}}) {
            SCOPED_TRACE(what + ending);
            const auto e = test::expect_throws_unchanged<std::invalid_argument>(
                db, [&] { people::convert_prospect(c, entered(value)); });
            ASSERT_TRUE(e);
            EXPECT_EQ(e->what(), what + ending);
        }
    }
}

TEST_F(PeopleTest, AFailurePartWayThroughASaveLeavesTheDatabaseAsItWas) {
    const Id ari = prospect("Ari", {{"pipeline_status", "cold"}, {"product_id", bpc}});
    const Id dana = test::add_person(c, "Dana", "active", {{"product_id", bpc}});
    // Dana needs stack rows beforehand, or the case that fails on deleting them would have nothing
    // to delete.
    for (int i = 0; i < 2; ++i) insert_row(c, "stack_item", {{"person_id", dana}, {"product_id", bpc}});
    c.commit();
    stock(10);
    // `failing` is the start of a statement and `nth` says which match of it fails. With 2 for the
    // stack insert, the first new line is already in when the second fails, which is what makes
    // the save partial.
    struct Case {
        const char* failing;
        int nth;
        std::function<void()> save;
    };
    const std::vector<Case> cases = {
        {"INSERT INTO pipeline_event", 1, [&] { people::update_prospect(c, ari, {.name = "Ari", .status = "hot"}); }},
        {"INSERT INTO pipeline_event", 1, [&] { people::set_pipeline_status(c, ari, "warm"); }},
        {"INSERT INTO stack_item", 2, [&] {
             people::save_customer(c, dana, {.name = "Dana", .stage = "paused",
                                             .stack = {{.product_id = bpc}, {.product_id = bpc}}});
         }},
        {"DELETE FROM stack_item", 1, [&] { people::save_customer(c, dana, {.name = "Dana"}); }},
        {"INSERT INTO pipeline_event", 1, [&] {
             // Here the conversion's own log entry fails, so the conversion is undone whole, with
             // the delivery asked for in it. A failure inside the delivery is treated differently:
             // the conversion then stands without it.
             people::convert_prospect(c, {.person_id = ari, .vials = 2, .deliver = true, .unit_price = 50});
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.failing);
        // Lives for one pass of the loop, so its failure is lifted before the next case. As each
        // case leaves the database unchanged, all of them start from the same rows.
        test::FailAt failure(c, k.failing, k.nth);
        test::expect_throws_unchanged<test::InjectedFailure>(db, k.save);
    }
}

TEST_F(PeopleTest, ACustomerSaveRewritesTheStackWholeAndLogsAStageChange) {
    const Id dana = test::add_person(c, "Dana", "active", {{"product_id", bpc}});
    // The tier "odd" is none the program knows. Reading the stack gives it back as "Unit", so the
    // screen always has a tier it can show, while the stored text is not touched by reading.
    insert_row(c, "stack_item", {{"person_id", dana}, {"product_id", bpc}, {"kit_tier", "odd"}, {"current_vials", 2.0}});
    c.commit();
    const auto before = people::stack_items(c, dana);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].code, "BPC-10");
    EXPECT_EQ(before[0].kit_tier, "Unit");

    // The stage goes from active to paused, so this one save both replaces the stack and logs one
    // pipeline event carrying the old stage.
    people::save_customer(c, dana, {.name = "Dana", .stage = "paused",
                                    .stack = {{.product_id = bpc, .weekly_dose_mg = 1, .kit_tier = "Half", .vials = 3}}});
    const auto after = people::stack_items(c, dana);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].weekly_dose_mg, 1.0);
    EXPECT_EQ(after[0].kit_tier, "Half");
    EXPECT_EQ(after[0].vials, 3.0);
    const auto events = c.query("SELECT * FROM pipeline_event WHERE person_id = ?", {dana});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text("from_stage"), "active");
    EXPECT_EQ(events[0].text("note"), "status changed to paused");
    // The same stage again logs nothing, so the count stays at 1. The empty stack is taken
    // literally: it removes the remaining line and does not mean "leave the stack alone".
    people::save_customer(c, dana, {.name = "Dana", .stage = "paused"});
    EXPECT_EQ(count("pipeline_event"), 1);
    EXPECT_EQ(count("stack_item"), 0);
}

TEST_F(PeopleTest, AFailedDeliveryIsUndoneAloneAndTheConversionKeepsTheEnteredSnapshot) {
    const Id ari = prospect("Ari", {{"product_id", bpc}, {"pipeline_status", "hot"}});
    stock(10);
    people::ConversionResult result;
    {
        // The finance row belongs to the delivery, so only that part fails. The block ends the
        // injected failure before the checks, and `result` is declared outside it in order to
        // outlive it.
        test::FailAt failure(c, "INSERT INTO finance_txn");
        result = people::convert_prospect(c, {.person_id = ari, .vials = 4, .last_opened = "2026-01-05",
                                              .deliver = true, .unit_price = 50});
    }
    // A delivery that fails is reported in the result and not thrown, so a caller has to look at
    // `delivered` and `delivery_error` to learn of it.
    EXPECT_FALSE(result.delivered);
    EXPECT_EQ(result.delivery_error, "injected failure");
    const db::Row after = person(ari);
    EXPECT_EQ(after.text("stage"), "active");
    // The 4 vials are what was entered on the conversion, not what a delivery moved, so they stay
    // although no vial left the stock.
    EXPECT_EQ(after.real("current_vials"), 4.0);
    EXPECT_EQ(after.text("last_opened_date"), "2026-01-05");
    EXPECT_EQ(count("pipeline_event"), 1);
    EXPECT_EQ(count("inventory_event"), 1);  // the restock alone
    EXPECT_EQ(count("finance_txn"), 0);
    EXPECT_FALSE(c.in_transaction());
}

TEST_F(PeopleTest, ADuplicateDeliveryOnConversionWritesNothingUntilTheCallerAnswers) {
    const Id ari = prospect("Ari", {{"product_id", bpc}});
    stock(10);
    // Same person, product and day as the delivery the conversion is about to book, which is what
    // makes that one a duplicate.
    insert_row(c, "inventory_event", {{"event_date", today}, {"product_id", bpc}, {"movement_type", "deliver_use"},
                                      {"person_id", ari}, {"qty_out", 1.0}});
    c.commit();
    people::Conversion conversion{.person_id = ari, .vials = 2, .deliver = true, .unit_price = 50};
    // Unlike a failed delivery, a suspected duplicate is thrown and stops the whole conversion.
    // Ari is still a prospect afterwards, so the same conversion can be sent again with the answer
    // set.
    test::expect_throws_unchanged<sales::DuplicateDelivery>(db, [&] { people::convert_prospect(c, conversion); });
    conversion.allow_duplicate = true;
    EXPECT_TRUE(people::convert_prospect(c, conversion).delivered);
    // The entered 2 is stored as it is, not added to the vial delivered earlier, which would give
    // 3.
    EXPECT_EQ(person(ari).real("current_vials"), 2.0);
}

// The convert dialog's one read carries the stock its first delivery is judged against, and
// the judgement is Deliver / Sell's: available now plus what the person is owed.
TEST_F(PeopleTest, TheConversionFormCarriesTheStockAFirstDeliveryIsJudgedAgainst) {
    const Id ari = prospect("Ari", {{"product_id", bpc}});
    const Id cy = test::add_person(c, "Cy", "active", {{"product_id", bpc}});
    stock(10);
    // Both people are owed 3, so 6 of the 10 on hand are spoken for and 4 are available now. Only
    // Ari's own 3 count as owed on his form.
    for (const Id owed : {ari, cy})
        insert_row(c, "inventory_event", {{"event_date", "2026-01-03"}, {"product_id", bpc},
                                          {"movement_type", "reserve_owed"}, {"person_id", owed},
                                          {"qty_reserved", 3.0}, {"status", "Open"}});
    c.commit();
    const people::ConversionForm form = people::conversion_form(c, ari);
    EXPECT_EQ(form.product_code, "BPC-10");
    EXPECT_EQ(form.outlook.on_hand, 10.0);
    EXPECT_EQ(form.outlook.available_now, 4.0);
    EXPECT_EQ(form.outlook.owed, 3.0);
    // The limit is 4 available plus the 3 already set aside for him, so exactly 7 passes and 7.5
    // does not. Zero vials are never beyond it, even when the available figure is below zero.
    EXPECT_FALSE(sales::beyond_deliverable(form.outlook, 7));
    EXPECT_TRUE(sales::beyond_deliverable(form.outlook, 7.5));
    EXPECT_FALSE(sales::beyond_deliverable(form.outlook, 0));
    EXPECT_FALSE(sales::beyond_deliverable({.available_now = -2}, 0));

    const Id bo = prospect("Bo");  // no product: nothing to judge against
    EXPECT_EQ(people::conversion_form(c, bo).outlook.on_hand, 0.0);
}

}  // namespace people_tests
