/*
 * Checks the search for duplicate products and the merge that folds them into one. The search
 * groups products by normalised name and strength and puts the most used first; the merge moves
 * the rows that name a dropped product over to the kept one, settles offerings that would collide,
 * and then deletes the dropped product. The merge tests share MergeWorld, which gives the dropped
 * product rows in many tables, and check both the returned counts and the database. Failure tests
 * expect the whole merge to be undone.
 */
#include "app/stock/products.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace products_tests {

using namespace cw;
using products::DuplicateGroup;
using products::merge_products;
using test::Columns;
using Id = std::int64_t;

namespace {

Id insert(db::Connection& c, const QString& table, const Columns& cols) { return test::insert_row(c, table, cols); }

// Puts the identifying columns in front of whichever strength columns the test passes. It does not
// commit; the test does so after its last insert.
Id add_product(db::Connection& c, const char* code, const char* name, Columns strength) {
    strength.insert(strength.begin(), {{"code", code}, {"name", name}, {"active", 1}});
    return insert(c, "product", strength);
}

// Also used to read a single id. A NULL or other non-integer value becomes -1, which matches no
// expected count or id.
std::int64_t count(db::Connection& c, const QString& sql, const db::Params& params = {}) {
    return c.scalar(sql, params)->as_integer().value_or(-1);
}

// Keeps the group's order, so comparing the result checks the ranking as well as the members.
std::vector<Id> ids_of(const DuplicateGroup& g) {
    std::vector<Id> ids;
    for (const auto& p : g.products) ids.push_back(p.id);
    return ids;
}

}  // namespace

TEST(DuplicateGroups, FindsProductsByNormalisedNameAndStrengthMostUsedFirst) {
    test::TempDb t;
    auto& c = t.conn();
    // Stored in its own unit, and in milligrams only: the same identity.
    const Id tirz_a = add_product(c, "TR60", "Tirzepatide", {{"strength_value", 60.0}, {"strength_unit", "mg"}});
    const Id tirz_b = add_product(c, "TIRZ60", "TIRZEPATIDE", {{"strength_mg", 60.0}});
    // Two events and one certificate row give this product 3 references against 1 for the other,
    // so it must come first although its id is higher.
    insert(c, "inventory_event", {{"product_id", tirz_b}, {"movement_type", "restock"}});
    insert(c, "inventory_event", {{"product_id", tirz_b}, {"movement_type", "restock"}});
    insert(c, "coa", {{"product_id", tirz_b}});
    insert(c, "coa", {{"product_id", tirz_a}});
    // Different strengths in one unit are different products; so is a product alone.
    add_product(c, "HCG5", "HCG", {{"strength_value", 5000.0}, {"strength_unit", "IU"}});
    add_product(c, "HCG10", "HCG", {{"strength_value", 10000.0}, {"strength_unit", "IU"}});
    add_product(c, "SEMA", "Semaglutide", {{"strength_mg", 5.0}});
    // Punctuation and case do not split a group; neither does a tiny rounding difference.
    const Id bpc_a = add_product(c, "BPC", "BPC-157", {{"strength_value", 5.0}, {"strength_unit", "mg"}});
    // Differs from its partner in punctuation, case, unit spelling and a strength off by 0.00001,
    // and still belongs to the same group.
    const Id bpc_b = add_product(c, "BPC2", "bpc 157", {{"strength_value", 5.00001}, {"strength_unit", "MG"}});
    // Two vial sizes of water, neither with a strength: listed for review, after the rest.
    const Id bac_a = add_product(c, "BAC3", "BAC water", {{"strength_mg", 0.0}});
    // Has no strength at all, where its partner has 0; both count as unknown.
    const Id bac_b = add_product(c, "BAC10", "BAC Water", {});
    c.commit();

    std::vector<DuplicateGroup> groups;
    // The search must not write, so it runs under a comparison of the database before and after.
    test::expect_unchanged(t, [&] { groups = products::duplicate_groups(c); });
    ASSERT_EQ(groups.size(), 3u);

    EXPECT_EQ(groups[0].name, "BPC-157");
    EXPECT_EQ(groups[0].strength, "5mg");
    EXPECT_EQ(ids_of(groups[0]), (std::vector<Id>{bpc_a, bpc_b}));

    const DuplicateGroup& tirz = groups[1];
    // The spelling is that of the product with the lower id, not of the most used one, which is
    // listed first below.
    EXPECT_EQ(tirz.name, "Tirzepatide");
    EXPECT_EQ(tirz.strength, "60mg");
    EXPECT_TRUE(tirz.confident);
    EXPECT_EQ(ids_of(tirz), (std::vector<Id>{tirz_b, tirz_a}));  // three rows before one
    const auto& used = tirz.products[0];
    EXPECT_EQ(used.code, "TIRZ60");
    EXPECT_EQ(used.strength_mg, 60.0);
    EXPECT_EQ(used.total_refs, 3);
    // Usage has an entry for each table in PRODUCT_REFS, in the same order, with zeros for tables
    // that hold no reference.
    ASSERT_EQ(used.usage.size(), products::PRODUCT_REFS.size());
    for (std::size_t i = 0; i < used.usage.size(); ++i) {
        SCOPED_TRACE(used.usage[i].first.toStdString());
        EXPECT_EQ(used.usage[i].first, products::PRODUCT_REFS[i]);
        const std::int64_t expected = used.usage[i].first == "inventory_event" ? 2 : used.usage[i].first == "coa" ? 1 : 0;
        EXPECT_EQ(used.usage[i].second, expected);
    }
    EXPECT_EQ(tirz.products[1].total_refs, 1);

    // By name this group would come before BPC-157, but groups of unknown strength go last and are
    // not marked confident, because equal names alone may cover different sizes.
    EXPECT_EQ(groups[2].name, "BAC water");
    EXPECT_EQ(groups[2].strength, "unknown");
    EXPECT_FALSE(groups[2].confident);
    EXPECT_EQ(ids_of(groups[2]), (std::vector<Id>{bac_a, bac_b}));
}

// Neither product is referenced, so the tie is settled by id. One stores its strength in
// milligrams and the other as value and unit, which still makes one group.
TEST(DuplicateGroups, EqualUsageKeepsIdOrderAndAnEmptyDatabaseHasNone) {
    test::TempDb t;
    auto& c = t.conn();
    EXPECT_TRUE(products::duplicate_groups(c).empty());
    const Id a = add_product(c, "A", "Retatrutide", {{"strength_mg", 10.0}});
    const Id b = add_product(c, "B", "Retatrutide", {{"strength_value", 10.0}, {"strength_unit", "mg"}});
    c.commit();
    const auto groups = products::duplicate_groups(c);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(ids_of(groups[0]), (std::vector<Id>{a, b}));
    EXPECT_EQ(groups[0].products[0].total_refs, 0);
}

namespace {

// A kept and a dropped Tirzepatide, the dropped one named by a row of every table.
struct MergeWorld {
    test::TempDb t;
    db::Connection& c = t.conn();
    // Start at 0 and are filled in by the constructor, since later rows need the ids of earlier
    // ones.
    Id keep = 0, drop = 0, supplier = 0, kept_offering = 0, colliding = 0, moving = 0, supply = 0;

    MergeWorld() {
        keep = add_product(c, "TR60", "Tirzepatide", {{"strength_mg", 60.0}});
        drop = add_product(c, "TIRZ60", "Tirzepatide", {{"strength_mg", 60.0}});
        supplier = insert(c, "supplier", {{"name", "S"}});
        kept_offering = insert(c, "supplier_product",
                               {{"supplier_id", supplier}, {"product_id", keep}, {"channel", "US Warehouse"}});
        // Same supplier and channel as the kept offering, so after a merge both would stand for
        // the same pair. The tier and price change below hang on it and have to go with it.
        colliding = insert(c, "supplier_product",
                           {{"supplier_id", supplier}, {"product_id", drop}, {"channel", "US Warehouse"}});
        insert(c, "supplier_price_tier", {{"offering_id", colliding}, {"min_kits", 5.0}, {"cost_per_kit", 90.0}});
        insert(c, "supplier_price_change", {{"offering_id", colliding}, {"prev_cost", 100.0}, {"new_cost", 95.0}});
        // Has no channel, so it does not clash with the kept offering in US Warehouse and can
        // move, together with its tier.
        moving = insert(c, "supplier_product", {{"supplier_id", supplier}, {"product_id", drop}});
        insert(c, "supplier_price_tier", {{"offering_id", moving}, {"min_kits", 3.0}, {"cost_per_kit", 80.0}});

        const Id person = insert(c, "person", {{"name", "Client"}, {"product_id", drop}});
        insert(c, "inventory_event", {{"product_id", drop}, {"movement_type", "restock"}, {"qty_in", 10.0}});
        const Id order = insert(c, "purchase_order", {{"channel", "W"}});
        insert(c, "order_line", {{"order_id", order}, {"product_id", drop}, {"qty_kits", 1.0}});
        insert(c, "stack_item", {{"person_id", person}, {"product_id", drop}});
        insert(c, "group_buy", {{"name", "Spring"}, {"product_id", drop}});
        insert(c, "local_promo", {{"title", "10% off"}, {"product_id", drop}});
        insert(c, "client_backfill", {{"person_id", person}, {"product_id", drop}, {"delivered_date", "2026-01-01"},
                                      {"vials", 2.0}});
        insert(c, "demand_plan", {{"product_id", keep}, {"name", "Course"}, {"is_default", 1}});
        // Differs in name from the kept product's plan and is not a default, so both plans can
        // live under one product and the merge is allowed.
        insert(c, "demand_plan", {{"product_id", drop}, {"name", "Maintenance"}, {"is_default", 0}});
        insert(c, "coa", {{"product_id", drop}, {"batch_lot", "B-7"}});
        supply = insert(c, "supply", {{"name", "Syringes"}});
        insert(c, "kit_component", {{"item_kind", "product"}, {"product_id", drop}, {"for_product_id", keep}});
        // Names the dropped product as the kit's owner, where the line before names it as a
        // component. Between them they make the merge rewrite both columns.
        insert(c, "kit_component", {{"item_kind", "supply"}, {"supply_id", supply}, {"for_product_id", drop}});
        insert(c, "label_print", {{"printed_at", "2026-01-02 10:00:00"}, {"product_id", drop}, {"copies", 4.0}});
        c.commit();
    }
};

}  // namespace

TEST(MergeProducts, KeepingTheOnlyIdOrNoIdsWritesNothing) {
    MergeWorld w;
    for (const std::vector<Id>& drops : {std::vector<Id>{w.keep}, std::vector<Id>{}}) {
        // Starts at -1 so that the zero checked below must come from the call itself.
        products::MergeResult r{.merged = -1};
        test::expect_unchanged(w.t, [&] { r = merge_products(w.c, w.keep, drops); });
        EXPECT_EQ(r.merged, 0);
        EXPECT_EQ(r.offerings_repointed, 0);
        EXPECT_EQ(r.offerings_dropped, 0);
        EXPECT_EQ(r.rows, 0);
    }
}

TEST(MergeProducts, FoldsEveryRowIntoTheKeptProductAndDropsCollidingOfferings) {
    MergeWorld w;
    auto& c = w.c;
    // The kept id among the drops, and a drop named twice, change nothing.
    const products::MergeResult r = merge_products(c, w.keep, {w.drop, w.keep, w.drop});
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(r.merged, 1);
    EXPECT_EQ(r.offerings_repointed, 1);
    EXPECT_EQ(r.offerings_dropped, 1);
    // Nine tables of one row each, two recipe lines and one print.
    EXPECT_EQ(r.rows, 12);

    const auto fresh = w.t.reopen();
    EXPECT_EQ(count(*fresh, "SELECT COUNT(*) FROM product WHERE id = ?", {w.drop}), 0);
    // The collision went with its tiers and price history; the other offering moved with its tier.
    EXPECT_EQ(count(*fresh, "SELECT COUNT(*) FROM supplier_product WHERE id = ?", {w.colliding}), 0);
    EXPECT_EQ(count(*fresh, "SELECT COUNT(*) FROM supplier_price_tier WHERE offering_id = ?", {w.colliding}), 0);
    EXPECT_EQ(count(*fresh, "SELECT COUNT(*) FROM supplier_price_change WHERE offering_id = ?", {w.colliding}), 0);
    EXPECT_EQ(count(*fresh, "SELECT product_id FROM supplier_product WHERE id = ?", {w.moving}), w.keep);
    EXPECT_EQ(count(*fresh, "SELECT COUNT(*) FROM supplier_price_tier WHERE offering_id = ?", {w.moving}), 1);
    // The offering it had from the start and the one that moved.
    EXPECT_EQ(count(*fresh, "SELECT COUNT(*) FROM supplier_product WHERE product_id = ?", {w.keep}), 2);

    // Takes the table names from the same list that the search reports usage for, so a table added
    // there is checked here as well.
    for (const QString& table : products::PRODUCT_REFS) {
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(count(*fresh, "SELECT COUNT(*) FROM " + table + " WHERE product_id = ?", {w.drop}), 0);
    }
    EXPECT_EQ(count(*fresh, "SELECT COUNT(*) FROM demand_plan WHERE product_id = ?", {w.keep}), 2);
    EXPECT_EQ(count(*fresh, "SELECT COUNT(*) FROM coa WHERE product_id = ? AND batch_lot = 'B-7'", {w.keep}), 1);
    // The numbered parameter ?1 stands in both places, so one bound id fills both. This is the
    // recipe line that had the dropped product as component.
    EXPECT_EQ(count(*fresh, "SELECT COUNT(*) FROM kit_component WHERE product_id = ?1 AND for_product_id = ?1", {w.keep}),
              1);
    EXPECT_EQ(count(*fresh, "SELECT COUNT(*) FROM kit_component WHERE supply_id = ? AND for_product_id = ?",
                    {w.supply, w.keep}),
              1);
    EXPECT_EQ(count(*fresh, "SELECT product_id FROM label_print"), w.keep);
}

// The kept product has no offering at first. The first dropped one moves over and takes the pair,
// so the second now collides with it; the collision check must therefore take in offerings moved
// earlier in the same merge.
TEST(MergeProducts, OfTwoDroppedOfferingsOnOnePairTheFirstMoves) {
    test::TempDb t;
    auto& c = t.conn();
    const Id keep = add_product(c, "A", "Cagrilintide", {{"strength_mg", 5.0}});
    const Id d1 = add_product(c, "B", "Cagrilintide", {{"strength_mg", 5.0}});
    const Id d2 = add_product(c, "C", "Cagrilintide", {{"strength_mg", 5.0}});
    const Id s = insert(c, "supplier", {{"name", "S"}});
    // A NULL channel and an empty one are the same channel.
    const Id first = insert(c, "supplier_product", {{"supplier_id", s}, {"product_id", d1}});
    const Id second = insert(c, "supplier_product", {{"supplier_id", s}, {"product_id", d2}, {"channel", ""}});
    c.commit();
    const auto r = merge_products(c, keep, {d1, d2});
    EXPECT_EQ(r.merged, 2);
    EXPECT_EQ(r.offerings_repointed, 1);
    EXPECT_EQ(r.offerings_dropped, 1);
    // Nothing but offerings refers to the dropped products, and those have their own counts.
    EXPECT_EQ(r.rows, 0);
    EXPECT_EQ(count(c, "SELECT product_id FROM supplier_product WHERE id = ?", {first}), keep);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM supplier_product WHERE id = ?", {second}), 0);
}

TEST(MergeProducts, AnyRefusedStepLeavesTheDatabaseAsItWas) {
    // Each step of the merge in turn fails; nothing of the earlier steps remains.
    for (const char* prefix : {"UPDATE supplier_product", "DELETE FROM supplier_price_tier", "DELETE FROM supplier_product",
                               "UPDATE coa", "UPDATE kit_component", "UPDATE label_print", "DELETE FROM product"}) {
        SCOPED_TRACE(prefix);
        // A new world for each step, so that each merge starts from the full set of rows.
        MergeWorld w;
        // Declared after the world so that it is destroyed first, while the connection it was
        // given still exists.
        test::FailAt fail(w.c, prefix);
        test::expect_throws_unchanged<test::InjectedFailure>(w.t, [&] { merge_products(w.c, w.keep, {w.drop}); });
        // Shows that the merge reached this step and stopped there, without sending another
        // statement of the same kind.
        EXPECT_EQ(fail.seen(), 1);
    }
}

// The kept product already has a default plan named Course. A dropped plan that is also a default,
// or has the same name, is legal while the products are apart and breaks a database constraint
// once it is moved. The merge does not pick a winner: it fails as a whole.
TEST(MergeProducts, TwoDefaultOrSameNamedDemandModelsRefuseTheWholeMerge) {
    struct Case {
        const char* what;
        Columns dropped_plan;
    };
    const std::vector<Case> cases = {
        {"two defaults", {{"name", "Other"}, {"is_default", 1}}},
        {"one name twice", {{"name", "Course"}, {"is_default", 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        MergeWorld w;
        Columns cols = k.dropped_plan;
        cols.insert(cols.begin(), {"product_id", w.drop});
        insert(w.c, "demand_plan", cols);
        // Makes the clashing plan part of the starting state, so the rollback of the merge does
        // not remove it.
        w.c.commit();
        const auto e = test::expect_throws_unchanged<db::Error>(w.t, [&] { merge_products(w.c, w.keep, {w.drop}); });
        ASSERT_TRUE(e.has_value());
        EXPECT_TRUE(e->is_constraint());
    }
}

// The dropped product exists, so without this check its rows could be moved to an id that names
// nothing. The refusal is an argument error with its own sentence, not a constraint error from the
// database.
TEST(MergeProducts, AKeptIdThatNamesNoProductIsRefusedBeforeAnyWrite) {
    MergeWorld w;
    const auto e = test::expect_throws_unchanged<std::invalid_argument>(w.t, [&] { merge_products(w.c, 999, {w.drop}); });
    ASSERT_TRUE(e.has_value());
    EXPECT_STREQ(e->what(), "Product #999 does not exist, so nothing was merged into it.");
}

}  // namespace products_tests
