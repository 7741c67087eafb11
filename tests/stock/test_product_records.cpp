/*
 * Checks saving and adding single product records against a temporary database. Both operations
 * validate their input, write in a unit of their own, and leave the database unchanged when
 * refused or interrupted. Tests start from a valid set of fields, change what they need, and
 * compare either the stored row or the whole database before and after.
 */
#include "app/stock/product_records.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace product_records_tests {

using namespace cw;
using products::ProductFields;
using Id = std::int64_t;

namespace {

struct World {
    test::TempDb t;
    db::Connection& c = t.conn();
    // The dose template 4 is there to be kept or cleared: the tests on the schedule read it back.
    Id product = test::insert_row(c, "product", {{"code", "BC5"}, {"name", "BPC"}, {"price_unit", 30.0},
                                                 {"dose_template_id", 4}, {"active", 1}});
    World() { c.commit(); }
};

// A valid starting point, so that a test which spoils one field knows what the refusal is about.
// The schedule is left unset.
ProductFields fields(const QString& name = "BPC 157") {
    return {.name = name, .strength = 5, .strength_unit = "mg", .tier = 1, .cost_per_vial = 8, .price_unit = 40};
}

}  // namespace

TEST(ProductRecords, SaveWritesEveryFieldAndTheScheduleOnlyWhenChosen) {
    World w;
    products::save_product(w.c, w.product, fields("  BPC 157 "));
    EXPECT_FALSE(w.c.in_transaction());
    // The reopened connection lasts until the end of this statement, while the row is used
    // afterwards.
    auto row = products::product_row(*w.t.reopen(), w.product);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->text("name"), QString("BPC 157"));
    // A strength in mg is written to both columns. With the unit iu further down, strength_mg
    // becomes 0, so that units are not read as milligrams.
    EXPECT_EQ(row->real("strength_mg"), 5.0);
    EXPECT_EQ(row->real("strength_value"), 5.0);
    EXPECT_TRUE(row->is_null("shelf_life_days"));
    EXPECT_EQ(row->integer("dose_template_id"), 4);  // not chosen: kept

    ProductFields iu = fields();
    iu.strength_unit = "iu";
    iu.active = false;
    // Two kinds of empty are told apart: an unset schedule leaves the column as it is, whereas a
    // chosen schedule that holds no id writes NULL over the 4.
    iu.schedule = ProductFields::Schedule{std::nullopt};  // "match the product family"
    products::save_product(w.c, w.product, iu);
    row = products::product_row(w.c, w.product);
    EXPECT_EQ(row->real("strength_mg"), 0.0);
    EXPECT_EQ(row->text("strength_unit"), QString("iu"));
    EXPECT_EQ(row->integer("active"), 0);
    EXPECT_TRUE(row->is_null("dose_template_id"));
}

TEST(ProductRecords, SaveRefusesAnEmptyNameBadFiguresAndAGoneProductWithoutWriting) {
    World w;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        ProductFields fields;
        const char* sentence;
    };
    ProductFields bad_cost = fields(), bad_price = fields();
    bad_cost.cost_per_vial = -1;
    // NaN needs a case of its own because comparing it with zero is false, so a plain test for
    // negative figures would let it through.
    bad_price.price_full_kit = nan;
    const Case cases[] = {
        {"empty", fields(""), "Give the product a name."},
        {"blank", fields("   "), "Give the product a name."},
        {"negative cost", bad_cost, "The cost per vial cannot be negative."},
        {"NaN price", bad_price, "The full-kit price is not a number."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Hands back the caught exception, which lets the test check the sentence as well as the
        // unchanged database.
        const auto e = test::expect_throws_unchanged<std::invalid_argument>(
            w.t, [&] { products::save_product(w.c, w.product, k.fields); });
        ASSERT_TRUE(e.has_value());
        EXPECT_STREQ(e->what(), k.sentence);
    }
    // The fields are valid here, so the missing id is the sole ground for refusal. It has its own
    // exception type, apart from that for bad input.
    const auto gone =
        test::expect_throws_unchanged<std::out_of_range>(w.t, [&] { products::save_product(w.c, 999, fields()); });
    ASSERT_TRUE(gone.has_value());
    EXPECT_STREQ(gone->what(), "Product #999 no longer exists; nothing was saved.");
}

TEST(ProductRecords, SaveIsOneUnitThatLeavesNothingWhenItsSecondWriteFails) {
    World w;
    ProductFields f = fields();
    // Choosing a schedule adds a second UPDATE after the one for the other fields. Failing there
    // shows that the first is undone too.
    f.schedule = ProductFields::Schedule{7};
    test::expect_throws_unchanged<test::InjectedFailure>(w.t, [&] {
        test::FailAt fail(w.c, "UPDATE product", 2);  // the schedule's update
        products::save_product(w.c, w.product, f);
    });
}

// A taken code is an expected outcome and comes back as an empty result, while a bad figure
// throws.
TEST(ProductRecords, AddingRefusesACodeTakenInAnyCaseInsideItsUnit) {
    World w;
    const products::NewProduct tr60{.code = "TR60", .name = "Tirzepatide", .strength_mg = 60, .cost_per_vial = 12,
                                    .price_unit = 90, .tier = 1};
    const auto id = products::add_product(w.c, tr60);
    ASSERT_TRUE(id.has_value());
    EXPECT_FALSE(w.c.in_transaction());
    const auto row = products::product_row(*w.t.reopen(), *id);
    EXPECT_EQ(row->text("name"), QString("Tirzepatide"));
    EXPECT_EQ(row->integer("active"), 1);
    EXPECT_EQ(row->integer("tier"), 1);

    products::NewProduct lower = tr60;
    lower.code = "tr60";
    // Differs from the stored TR60 in case alone, and must be refused without leaving a trace.
    test::expect_unchanged(w.t, [&] { EXPECT_FALSE(products::add_product(w.c, lower).has_value()); });
    products::NewProduct other = tr60;
    // A free code is needed for the call to get as far as its INSERT, where the failure is set.
    other.code = "SEMA";
    test::expect_throws_unchanged<test::InjectedFailure>(w.t, [&] {
        test::FailAt fail(w.c, "INSERT INTO product");
        products::add_product(w.c, other);
    });
    // The code SEMA is still free, since the failed insert left nothing, so the negative price is
    // all there is to refuse.
    other.price_unit = -5;
    const auto e = test::expect_throws_unchanged<std::invalid_argument>(w.t, [&] { products::add_product(w.c, other); });
    ASSERT_TRUE(e.has_value());
    EXPECT_STREQ(e->what(), "The sell price cannot be negative.");
}

}  // namespace product_records_tests
