/*
 * Checks how an offering, its cost, its landed cost and its lead time are chosen for a product.
 * Most questions are put twice, once to the free functions that query the database and once to a
 * Sourcing snapshot loaded from it, and both must give the expected answer. A snapshot is loaded
 * after the rows it should know, because it answers from what it read at that moment. The last
 * test puts the same questions to both forms over a larger patterned data set and checks that the
 * snapshot runs no further statements.
 */
#include "app/stock/suppliers.h"

#include "app/core/settings.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace suppliers_tests {

using namespace cw;
using suppliers::Choice;
using suppliers::LearnedLead;
using suppliers::Product;
using suppliers::Sourcing;

namespace {

using test::Columns;

std::int64_t insert(db::Connection& conn, const QString& table, const Columns& cols) {
    return test::insert_row(conn, table, cols);
}

// Both values default to NULL, so a test names only what it depends on. The name is the same for
// each supplier, so tests tell suppliers apart by id.
std::int64_t add_supplier(db::Connection& conn, db::Value ship_cost = {}, db::Value default_lead = {}) {
    return insert(conn, "supplier", {{"name", "S"}, {"ship_cost", ship_cost}, {"default_lead_days", default_lead}});
}

// Cost and lead stay NULL unless given, which lets a test tell a value taken from the product from
// one found further along the chain.
std::int64_t add_product(db::Connection& conn, db::Value cost = {}, db::Value lead = {}) {
    return insert(conn, "product", {{"code", "P"}, {"cost_per_vial", cost}, {"reorder_lead_days", lead}, {"active", 1}});
}

// The two ids are put in front of the caller's columns. cols is taken by value, so the case tables
// that pass their columns here are not changed.
std::int64_t add_offering(db::Connection& conn, std::int64_t supplier, std::int64_t product, Columns cols) {
    cols.insert(cols.begin(), {{"supplier_id", supplier}, {"product_id", product}});
    return insert(conn, "supplier_product", cols);
}

// Ids grow with insertion, and of two breaks with the same minimum the lower id applies, so the
// order of these calls is part of a test's setup.
void add_tier(db::Connection& conn, std::int64_t offering, double min_kits, double cost) {
    insert(conn, "supplier_price_tier", {{"offering_id", offering}, {"min_kits", min_kits}, {"cost_per_kit", cost}});
}

// The row must exist, since the query result is dereferenced at once. All columns are read, unlike
// the partial row that a later test builds on purpose.
Product product_of(db::Connection& conn, std::int64_t id) {
    return Product::from_row(*conn.query_one("SELECT * FROM product WHERE id = ?", {id}));
}

suppliers::Offering offering_of(db::Connection& conn, std::int64_t id) {
    return suppliers::Offering::from_row(*conn.query_one("SELECT * FROM supplier_product WHERE id = ?", {id}));
}

// Both forms must agree: the free function on the database and the loaded snapshot.
void expect_same_number(const std::optional<double>& direct, const std::optional<double>& loaded,
                        const std::optional<double>& expected, const QString& what) {
    const std::string w = what.toStdString();
    // Presence is compared before the values, because the dereferences below need all three to be
    // set. A failed ASSERT leaves only this helper, so the calling test goes on to its next case.
    ASSERT_EQ(direct.has_value(), expected.has_value()) << w;
    ASSERT_EQ(loaded.has_value(), expected.has_value()) << w << " (loaded)";
    if (expected) {
        // The expected values are worked out in the test with divisions, so a small tolerance
        // absorbs rounding.
        EXPECT_NEAR(*direct, *expected, 1e-9) << w;
        EXPECT_NEAR(*loaded, *expected, 1e-9) << w << " (loaded)";
    }
}

}  // namespace

// ---------------------------------------------------------------- worst-case landed cost

TEST(Suppliers, WorstCaseLandedCostAtTheMinimumOrder) {
    // Landed cost per vial is the kits of the minimum order at their tier price, plus one shipping
    // charge, divided by the vials in that order. An offering without a minimum is priced as one
    // kit.
    struct Case {
        const char* what;
        db::Value ship;
        Columns offering;
        std::vector<std::pair<double, double>> tiers;
        std::optional<double> expected;
    };
    // In the first case 2 kits at 850 plus 60 shipping make 1760, over 20 vials 88. Without a
    // minimum one kit costs 900 + 60 = 960, over 10 vials 96, and the break from 2 is not reached.
    // With a minimum of 3 the break from 2 applies and the one from 5 does not: 2550 + 60 = 2610,
    // over 30 vials 87.
    const std::vector<Case> cases = {
        {"minimum of 2 reaches the break from 2", 60.0,
         {{"cost_full_kit", 900.0}, {"kit_size", 10}, {"min_kits", 2}}, {{2, 850}}, (2 * 850 + 60) / 20.0},
        {"no minimum: one kit at the base price", 60.0,
         {{"cost_full_kit", 900.0}, {"kit_size", 10}, {"min_kits", 0}}, {{2, 850}}, (900 + 60) / 10.0},
        {"no full-kit price: per-vial price × kit size", 60.0,
         {{"cost_per_vial", 95.0}, {"cost_full_kit", 0.0}, {"kit_size", 10}}, {}, (950 + 60) / 10.0},
        {"NULL shipping counts 0", db::Value(), {{"cost_full_kit", 900.0}, {"kit_size", 10}}, {}, 90.0},
        {"NULL kit size and minimum: 10 vials, 1 kit", 0.0,
         {{"cost_per_vial", 20.0}, {"kit_size", db::Value()}, {"min_kits", db::Value()}}, {}, 20.0},
        {"12-vial kits", 24.0, {{"cost_per_vial", 10.0}, {"kit_size", 12}}, {}, (120 + 24) / 12.0},
        {"minimum of 3 takes the largest break not above it", 60.0,
         {{"cost_full_kit", 900.0}, {"min_kits", 3}}, {{5, 800}, {2, 850}}, (3 * 850 + 60) / 30.0},
        {"equal minimums: the lower id applies", 60.0,
         {{"cost_full_kit", 900.0}, {"min_kits", 2}}, {{2, 800}, {2, 850}}, (2 * 800 + 60) / 20.0},
        {"equal minimums in the other order", 60.0,
         {{"cost_full_kit", 900.0}, {"min_kits", 2}}, {{2, 850}, {2, 800}}, (2 * 850 + 60) / 20.0},
        {"a half-kit price alone gives no kit price", 60.0,
         {{"cost_half_kit", 480.0}, {"cost_per_vial", 0.0}, {"cost_full_kit", 0.0}}, {}, std::nullopt},
    };
    test::TempDb db;
    auto& conn = db.conn();
    std::vector<std::pair<std::int64_t, std::int64_t>> made;  // product, offering of each case
    for (const Case& c : cases) {
        // Each case has its own product and supplier, so the planning question below, which names
        // no supplier, can only find this one offering.
        const auto product = add_product(conn);
        const auto id = add_offering(conn, add_supplier(conn, c.ship), product, c.offering);
        for (const auto& [min, cost] : c.tiers) add_tier(conn, id, min, cost);
        made.emplace_back(product, id);
    }
    // Loaded once after the last insert, so a single snapshot has to keep the tiers and shipping
    // of the cases apart.
    const Sourcing loaded = Sourcing::load(conn);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto [product, id] = made[i];
        const auto offering = offering_of(conn, id);
        expect_same_number(suppliers::_landed_per_vial(conn, offering), loaded._landed_per_vial(offering), c.expected,
                           c.what);
        // The planning form starts from the product and has to pick the offering first. With one
        // offering per product it must give the same number, or nothing where the offering has no
        // kit price.
        const Product p = product_of(conn, product);
        expect_same_number(suppliers::planning_landed_per_vial(conn, p), loaded.planning_landed_per_vial(p), c.expected,
                           QString(c.what) + " (planning)");
    }
}

// Breaks are found by offering id and shipping by supplier id, so each lookup can come up empty on
// its own. Neither gap makes the result empty; it only removes that part of the sum.
TEST(Suppliers, AnOfferingNotSavedYetTakesItsBasePriceAndAMissingSupplierShipsFree) {
    test::TempDb db;
    auto& conn = db.conn();
    const auto supplier = add_supplier(conn, 60.0);
    const auto product = add_product(conn);
    const auto saved = add_offering(conn, supplier, product, {{"cost_full_kit", 900.0}, {"min_kits", 2}});
    add_tier(conn, saved, 2, 850);
    const Sourcing loaded = Sourcing::load(conn);

    suppliers::Offering unsaved = offering_of(conn, saved);
    // Without an id the break of 850 cannot be found, so the base price counts: 2 × 900 + 60 =
    // 1860, over 20 vials 93.
    unsaved.id.reset();
    expect_same_number(suppliers::_landed_per_vial(conn, unsaved), loaded._landed_per_vial(unsaved),
                       (2 * 900 + 60) / 20.0, "no id: no break");
    // No supplier has this id, so shipping counts 0 and 1800 over 20 vials gives 90.
    unsaved.supplier_id = 9999;
    expect_same_number(suppliers::_landed_per_vial(conn, unsaved), loaded._landed_per_vial(unsaved), 90.0,
                       "supplier gone: no shipping");
}

// The break from 5 is inserted before the one from 2, so taking the first or the last row would
// give a wrong price. The quantity is not rounded: 4.9 kits still cost 850, and 5 kits cost 800.
TEST(Suppliers, TierCostPerKitTakesTheLargestBreakReached) {
    test::TempDb db;
    auto& conn = db.conn();
    const auto product = add_product(conn);
    const auto id = add_offering(conn, add_supplier(conn), product, {{"cost_full_kit", 900.0}});
    add_tier(conn, id, 5, 800);
    add_tier(conn, id, 2, 850);
    add_tier(conn, id, 5, 790);  // same minimum, higher id: never applies
    // An offering without breaks returns the base price passed in, whatever the quantity.
    const auto bare = add_offering(conn, add_supplier(conn), product, {{"cost_full_kit", 900.0}});
    const Sourcing loaded = Sourcing::load(conn);
    struct Case {
        std::int64_t offering;
        double kits, expected;
    };
    const Case cases[] = {{id, 1, 900}, {id, 2, 850}, {id, 4.9, 850}, {id, 5, 800}, {id, 100, 800}, {bare, 50, 900}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(suppliers::tier_cost_per_kit(conn, c.offering, c.kits, 900), c.expected) << c.kits;
        EXPECT_DOUBLE_EQ(loaded.tier_cost_per_kit(c.offering, c.kits, 900), c.expected) << c.kits << " (loaded)";
    }
}

// ---------------------------------------------------------------- resolved offering and cost

namespace {

// One question and its expected answer. A product of 0 stands for a Product without an id, and an
// empty offering means that the cost must come from the product itself.
struct Resolution {
    QString what;
    std::int64_t product = 0;
    Choice choice{};
    std::optional<std::int64_t> offering{};  // expected resolved offering
    double cost = 0;                         // expected resolved_cost
};

void expect_resolutions(db::Connection& conn, const std::vector<Resolution>& cases) {
    // The snapshot is taken here, so the caller must have inserted all offerings before calling.
    const Sourcing loaded = Sourcing::load(conn);
    for (const Resolution& c : cases) {
        const std::string w = c.what.toStdString();
        // A default Product has neither id nor cost, which leads to no offering and a cost of 0.
        const Product p = c.product ? product_of(conn, c.product) : Product{};
        const auto direct = suppliers::resolved_offering(conn, p, c.choice);
        const auto from_load = loaded.resolved_offering(p, c.choice);
        // Only ids are compared. A found offering always carries one, so an empty id on this side
        // means that nothing was resolved.
        EXPECT_EQ(direct ? direct->id : std::nullopt, c.offering) << w;
        EXPECT_EQ(from_load ? from_load->id : std::nullopt, c.offering) << w << " (loaded)";
        EXPECT_DOUBLE_EQ(suppliers::resolved_cost(conn, p, c.choice), c.cost) << w;
        EXPECT_DOUBLE_EQ(loaded.resolved_cost(p, c.choice), c.cost) << w << " (loaded)";
    }
}

}  // namespace

// The prices are set so that each rule gives a different number: the preferred offering costs 35,
// supplier 2's is cheaper at 30, and the inactive Promo one is the cheapest at 20. The cost
// therefore shows which rule decided.
TEST(Suppliers, ThreeOfferingsResolveByChoiceChannelAndPreference) {
    test::TempDb db;
    auto& conn = db.conn();
    const auto s1 = add_supplier(conn), s2 = add_supplier(conn), s3 = add_supplier(conn);
    const auto p = add_product(conn, 12.0);
    const auto retail = add_offering(conn, s1, p, {{"channel", "Retail"}, {"cost_per_vial", 40.0}});
    const auto wholesale =
        add_offering(conn, s1, p, {{"channel", "Wholesale"}, {"cost_per_vial", 35.0}, {"preferred", 1}});
    const auto other = add_offering(conn, s2, p, {{"cost_per_vial", 30.0}});
    const auto promo = add_offering(conn, s1, p, {{"channel", "Promo"}, {"cost_per_vial", 20.0}, {"active", 0}});
    const auto bare = add_product(conn, 12.0);
    const auto unpriced = add_product(conn, db::Value());

    // Supplier 2 has no Retail offering and falls back to its own at 30, not to supplier 1's
    // Retail one at 40 or the preferred one at 35. Supplier 3 offers nothing, so the choice is
    // made as if no supplier had been named. Promo is reached only when its channel is asked for.
    expect_resolutions(
        conn, {
                  {"no supplier: the preferred priced offering beats a cheaper one", p, {}, wholesale, 35},
                  {"supplier 2", p, {.supplier_id = s2}, other, 30},
                  {"supplier 1: its preferred", p, {.supplier_id = s1}, wholesale, 35},
                  {"supplier 1 on Retail", p, {.supplier_id = s1, .channel = "Retail"}, retail, 40},
                  {"a channel match counts though inactive", p, {.supplier_id = s1, .channel = "Promo"}, promo, 20},
                  {"a channel supplier 1 lacks falls through", p, {.supplier_id = s1, .channel = "Express"}, wholesale,
                   35},
                  {"a channel supplier 2 lacks falls through", p, {.supplier_id = s2, .channel = "Retail"}, other, 30},
                  {"an empty channel narrows nothing", p, {.supplier_id = s1, .channel = ""}, wholesale, 35},
                  {"a supplier without the product", p, {.supplier_id = s3}, wholesale, 35},
                  {"no offerings: the product's cost", bare, {}, std::nullopt, 12},
                  {"no offerings and no cost: 0", unpriced, {}, std::nullopt, 0},
                  {"no product id", 0, {}, std::nullopt, 0},
              });
    // The product's own cost of 12 answers resolved_cost but not this question: without an
    // offering there is no landed cost.
    const Product none = product_of(conn, bare);
    EXPECT_FALSE(suppliers::planning_landed_per_vial(conn, none));
}

// Being preferred does not help an offering without a price here, although _offering alone does
// return such a one. Among the rest 25 beats 30, and the one at 10 is left out because it is
// inactive.
TEST(Suppliers, AnUnpricedPreferredOfferingIsPassedOver) {
    test::TempDb db;
    auto& conn = db.conn();
    const auto s1 = add_supplier(conn), s2 = add_supplier(conn);
    const auto p = add_product(conn, 12.0);
    add_offering(conn, s1, p, {{"preferred", 1}});  // no price at all
    add_offering(conn, s2, p, {{"cost_per_vial", 30.0}});
    const auto cheap = add_offering(conn, s1, p, {{"cost_per_vial", 25.0}});
    add_offering(conn, s2, p, {{"cost_per_vial", 10.0}, {"active", 0}});
    expect_resolutions(conn, {
                                 {"no supplier: the cheapest active priced", p, {}, cheap, 25},
                                 {"supplier 1's preferred has no price", p, {.supplier_id = s1}, cheap, 25},
                             });
}

// Offerings priced in different ways are compared per vial: a full kit is divided by the kit size
// and a half kit by half of it. In each product the kit-only offering is cheaper by a small
// margin, so leaving it out or dividing by the wrong size changes the pick.
TEST(Suppliers, KitOnlyOfferingsCountTheirKitPricePerVial) {
    test::TempDb db;
    auto& conn = db.conn();
    const auto s1 = add_supplier(conn), s2 = add_supplier(conn), s3 = add_supplier(conn);
    const auto full = add_product(conn);
    const auto by_full_kit = add_offering(conn, s1, full, {{"cost_full_kit", 250.0}, {"kit_size", 10}});
    add_offering(conn, s2, full, {{"cost_per_vial", 28.0}});
    const auto half = add_product(conn);
    add_offering(conn, s1, half, {{"cost_per_vial", 25.0}});
    const auto by_half_kit = add_offering(conn, s2, half, {{"cost_half_kit", 110.0}, {"kit_size", 10}});
    // One supplier's own pick among its offerings: the kit price per vial is cheaper.
    const auto mine = add_product(conn);
    add_offering(conn, s3, mine, {{"cost_per_vial", 30.0}});
    // No kit size is given here, and the kit counts as 10 vials: 280 ÷ 10 = 28, just below the 30
    // of the other offering.
    const auto kit = add_offering(conn, s3, mine, {{"cost_full_kit", 280.0}});

    expect_resolutions(conn, {
                                 {"full kit 250 ÷ 10 beats 28 a vial", full, {}, by_full_kit, 25},
                                 {"half kit 110 ÷ 5 beats 25 a vial", half, {}, by_half_kit, 22},
                                 {"the supplier's cheapest by kit price", mine, {.supplier_id = s3}, kit, 28},
                             });
    // The supplier's own pick, asked directly, has to compare kit prices in the same way as
    // resolved_offering does.
    const auto picked = suppliers::_offering(conn, s3, mine);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->id, kit);

    // Priced per half kit only: no worst-case landed cost, so planning falls back to its
    // per-vial cost.
    const Product p = product_of(conn, half);
    EXPECT_FALSE(suppliers::planning_landed_per_vial(conn, p, {.supplier_id = s2}));
}

// These cases look at the choice among one supplier's offerings. An active preferred one wins even
// without a price, then the cheapest active priced one, then the first active, then the first of
// all. Only a supplier without offerings for the product gives nothing.
TEST(Suppliers, OneSuppliersOfferingFallsFromPreferredToCheapestToFirst) {
    test::TempDb db;
    auto& conn = db.conn();
    const auto s = add_supplier(conn);
    struct Case {
        const char* what;
        std::vector<Columns> offerings;
        int expected;  // index into offerings; -1 for none
    };
    const std::vector<Case> cases = {
        {"preferred active", {{{"cost_per_vial", 10.0}}, {{"preferred", 1}}}, 1},
        {"a preferred inactive one does not count",
         {{{"cost_per_vial", 30.0}}, {{"preferred", 1}, {"active", 0}}, {{"cost_per_vial", 20.0}}}, 2},
        {"cheapest, first of equals", {{{"cost_per_vial", 20.0}}, {{"cost_per_vial", 10.0}}, {{"cost_per_vial", 10.0}}}, 1},
        {"no priced active: the first active", {{{"active", 0}, {"cost_per_vial", 5.0}}, {}, {}}, 1},
        {"nothing active: the first", {{{"active", 0}}, {{"active", 0}}}, 0},
        {"no offering", {}, -1},
    };
    for (const Case& c : cases) {
        // A new product for each case keeps the offerings of earlier cases out, although the
        // supplier is the same throughout.
        const auto p = add_product(conn);
        std::vector<std::int64_t> ids;
        for (const Columns& cols : c.offerings) ids.push_back(add_offering(conn, s, p, cols));
        // The expected index becomes a row id only now, because the ids are not known until the
        // offerings are inserted.
        const std::optional<std::int64_t> expected =
            c.expected < 0 ? std::nullopt : std::optional<std::int64_t>(ids[std::size_t(c.expected)]);
        const auto direct = suppliers::_offering(conn, s, p);
        // Loaded again in each round, since a snapshot from an earlier round would lack the
        // offerings just added.
        const auto loaded = Sourcing::load(conn)._offering(s, p);
        EXPECT_EQ(direct ? direct->id : std::nullopt, expected) << c.what;
        EXPECT_EQ(loaded ? loaded->id : std::nullopt, expected) << c.what << " (loaded)";
    }
}

// ---------------------------------------------------------------- lead chain

TEST(Suppliers, LeadChainFromObservedToSupplierToBusinessToProductToSetting) {
    // The chain asks in turn for the supplier's observed lead, its stated lead, the learned
    // business lead, the product's lead and the setting. A step that yields nothing or 0 passes
    // the question on. The values differ from step to step, so the number shows where the answer
    // came from.
    test::TempDb db;
    auto& conn = db.conn();
    const auto observed = add_supplier(conn, {}, 20);  // one order received 12 days after it was placed
    const auto stated = add_supplier(conn, {}, 20);    // no orders: its stated lead
    const auto neither = add_supplier(conn);
    const auto same_day = add_supplier(conn, {}, 20);  // observed 0 days: passed over
    const auto other = add_supplier(conn);             // carries the business's sent-to-delivered span
    insert(conn, "purchase_order", {{"status", "Received"}, {"supplier_id", observed}, {"channel", "Retail"},
                                    {"ordered_date", "2026-01-01"}, {"delivered_date", "2026-01-13"}});
    insert(conn, "purchase_order", {{"status", "Received"}, {"supplier_id", same_day},
                                    {"ordered_date", "2026-01-05"}, {"delivered_date", "2026-01-05"}});
    // This is the only order with a sent date. From 2 to 10 February is 8 days, the business lead
    // expected below; counting from the ordered date would give 9, and mixing in the other orders
    // would give another average.
    insert(conn, "purchase_order", {{"status", "Received"}, {"supplier_id", other}, {"ordered_date", "2026-02-01"},
                                    {"sent_date", "2026-02-02"}, {"delivered_date", "2026-02-10"}});
    const auto with_lead = add_product(conn, {}, 30);
    const auto without = add_product(conn);
    // Passing nothing is not the same as not passing: a default LearnedLead lets the business lead
    // be computed, while this one says that there is none, so the chain moves on to the product.
    const LearnedLead none = LearnedLead::passed(std::nullopt);

    struct Case {
        const char* what;
        std::int64_t product;
        Choice choice;
        LearnedLead learned;
        double expected;
    };
    // For the observed supplier 1 to 13 January gives 12, although its stated lead is 20. Asking
    // for a channel without orders hides that observation and brings back 20. The last case passes
    // 5.5 and still gets 12, because a supplier's own lead comes before any learned one.
    const std::vector<Case> cases = {
        {"observed average", with_lead, {.supplier_id = observed}, {}, 12},
        {"observed on its channel", with_lead, {.supplier_id = observed, .channel = "Retail"}, {}, 12},
        {"no orders on the channel: stated lead", with_lead, {.supplier_id = observed, .channel = "Other"}, {}, 20},
        {"no orders: stated lead", with_lead, {.supplier_id = stated}, {}, 20},
        {"observed 0 days: stated lead", with_lead, {.supplier_id = same_day}, {}, 20},
        {"neither: business lead computed", with_lead, {.supplier_id = neither}, {}, 8},
        {"no supplier, not passed: computed", with_lead, {}, {}, 8},
        {"passed a value", with_lead, {}, LearnedLead::passed(5.5), 5.5},
        {"passed as nothing: the product's lead", with_lead, {}, none, 30},
        {"passed as nothing, supplier with neither", with_lead, {.supplier_id = neither}, none, 30},
        {"passed 0: the product's lead", with_lead, {}, LearnedLead::passed(0.0), 30},
        {"passed as nothing, no product lead: setting", without, {}, none, 14},
        {"the supplier's lead comes before a passed one", without, {.supplier_id = observed},
         LearnedLead::passed(5.5), 12},
    };
    // Loaded without a learned lead, so the snapshot has to compute the 8 days itself where a case
    // passes none.
    const Sourcing loaded = Sourcing::load(conn);
    for (const Case& c : cases) {
        const Product p = product_of(conn, c.product);
        EXPECT_DOUBLE_EQ(suppliers::resolved_lead(conn, p, c.choice, c.learned), c.expected) << c.what;
        EXPECT_DOUBLE_EQ(loaded.resolved_lead(p, c.choice, c.learned), c.expected) << c.what << " (loaded)";
    }
    // A snapshot loaded with a learned lead passed uses it wherever a question passes none.
    EXPECT_DOUBLE_EQ(Sourcing::load(conn, none).resolved_lead(product_of(conn, with_lead)), 30);
    // Here the product has no lead of its own, so 3 instead of the setting's 14 shows that the
    // value given at load was used.
    EXPECT_DOUBLE_EQ(Sourcing::load(conn, LearnedLead::passed(3)).resolved_lead(product_of(conn, without)), 3);
}

// With no orders there is nothing to learn from, so the chain is down to its last two steps. The
// products exist only in memory; resolving a lead needs their fields and not a stored row.
TEST(Suppliers, WithoutOrdersTheLeadFallsToTheProductThenTheSetting) {
    test::TempDb db;
    auto& conn = db.conn();
    const Product with_lead{.id = 1, .reorder_lead_days = 30};
    const Product without{.id = 2};
    EXPECT_DOUBLE_EQ(suppliers::resolved_lead(conn, with_lead), 30);
    struct Case {
        db::Value stored;
        double expected;
    };
    // A stored text that reads as a finite number is used, also with a decimal part. Other text,
    // "nan", an empty string and NULL all give 14.
    const Case cases[] = {{"21", 21}, {"21.0", 21}, {"abc", 14}, {"nan", 14}, {"", 14}, {db::Value(), 14}};
    for (const Case& c : cases) {
        // This changes a row that the temporary database already has; if it were missing, the
        // update would match nothing and the cases expecting 21 would fail.
        conn.exec("UPDATE setting SET value = ? WHERE key = 'reorder_lead_days'", {c.stored});
        const QString what = c.stored.as_text().value_or("NULL");
        EXPECT_DOUBLE_EQ(suppliers::resolved_lead(conn, without), c.expected) << what.toStdString();
        // The setting is read when the snapshot is made, so each stored value needs a new load.
        EXPECT_DOUBLE_EQ(Sourcing::load(conn).resolved_lead(without), c.expected) << what.toStdString() << " (loaded)";
    }
    // A missing row must behave like an unusable value and also give 14.
    conn.exec("DELETE FROM setting WHERE key = 'reorder_lead_days'");
    EXPECT_DOUBLE_EQ(suppliers::resolved_lead(conn, without), 14) << "missing";
}

// ---------------------------------------------------------------- records and reads

TEST(Suppliers, ProductRowsWithSomeColumnsReadTheRestAsNothing) {
    test::TempDb db;
    auto& conn = db.conn();
    const auto id = add_product(conn, 12.5, 21);
    const Product whole = product_of(conn, id);
    EXPECT_EQ(whole.id, id);
    EXPECT_EQ(whole.cost_per_vial, 12.5);
    EXPECT_EQ(whole.reorder_lead_days, 21.0);
    // The query selects only the id, so from_row has to treat a column missing from the row like
    // NULL instead of failing.
    const Product partial = Product::from_row(*conn.query_one("SELECT id FROM product WHERE id = ?", {id}));
    EXPECT_EQ(partial.id, id);
    EXPECT_FALSE(partial.cost_per_vial);
    EXPECT_FALSE(partial.reorder_lead_days);
    // The stored product costs 12.5, but the cost is taken from the Product passed in and not read
    // again, so a partly filled one resolves to 0.
    EXPECT_DOUBLE_EQ(suppliers::resolved_cost(conn, partial), 0);

    const auto supplier = add_supplier(conn, 60.0, 20);
    const auto row = suppliers::get_supplier(conn, supplier);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->real("ship_cost"), 60.0);
    // An id one above the newest supplier matches no row, and the result is empty instead of an
    // error.
    EXPECT_FALSE(suppliers::get_supplier(conn, supplier + 1));
}

// Compares the two forms over 150 products with three choices each. All snapshot answers are
// collected first while statements are being recorded, and only then is the database asked, so the
// two sets of queries cannot be confused.
TEST(Suppliers, ALoadedSourcingReadsEachTableOnceAndAgreesWithTheDatabase) {
    test::TempDb db;
    auto& conn = db.conn();
    // Rows of every shape the rules tell apart, in a fixed pattern.
    std::vector<std::int64_t> sups;
    for (int i = 0; i < 4; ++i) {
        const auto s = add_supplier(conn, 40.0 + i * 10);
        // Only the second and fourth supplier get a stated lead, 11 and 13 days. The first gets an
        // observed one of 10 days from the order below, and the third has neither.
        if (i % 2) conn.exec("UPDATE supplier SET default_lead_days = ? WHERE id = ?", {10 + i, s});
        sups.push_back(s);
    }
    insert(conn, "purchase_order", {{"status", "Received"}, {"supplier_id", sups[0]}, {"ordered_date", "2026-01-01"},
                                    {"delivered_date", "2026-01-11"}});
    std::vector<std::int64_t> products;
    for (int i = 0; i < 150; ++i) {
        const auto p = add_product(conn);
        // Every third product is left without a cost and only every fourth gets a lead. For i = 0
        // that lead is 0, which the chain passes over.
        if (i % 3) conn.exec("UPDATE product SET cost_per_vial = ? WHERE id = ?", {5.0 + i, p});
        if (i % 4 == 0) conn.exec("UPDATE product SET reorder_lead_days = ? WHERE id = ?", {i, p});
        products.push_back(p);
        // Products get 0 to 3 offerings in turn. For i = 7 there are three: k = 0 costs 30 a vial
        // and is preferred; k = 1 costs 31, has a full-kit price of 197 and a minimum of 2, which
        // reaches its break at 170; k = 2 costs 32 and is on Retail. The remainders use different
        // divisors so that the properties combine in many ways.
        for (int k = 0; k < i % 4; ++k) {
            const double per_vial = (i + k) % 5 ? 20.0 + (i * 7 + k) % 13 : 0.0;
            const double full_kit = k == 1 ? 190.0 + i % 17 : 0.0;
            const auto o = add_offering(conn, sups[std::size_t((i + k) % 4)], p,
                                        {{"cost_per_vial", per_vial},
                                         {"cost_full_kit", full_kit},
                                         {"min_kits", (i + k) % 3},
                                         {"preferred", (i + k) % 7 == 0},
                                         {"active", (i + k) % 6 != 0}});
            // A third offering exists only where i % 4 is 3, so its supplier is (i + 2) % 4 = 1.
            // That is why the Retail choice below names sups[1].
            if (k == 2) conn.exec("UPDATE supplier_product SET channel = 'Retail' WHERE id = ?", {o});
            if (k == 1) add_tier(conn, o, 2, 170.0);
        }
    }
    conn.commit();

    QStringList statements;
    // The hook notes each statement before it runs. The list is captured by reference, so it can
    // be cleared and reused below.
    conn.before_statement = [&](const QString& sql) { statements << sql; };
    const Sourcing loaded = Sourcing::load(conn);
    for (const char* table : {"FROM supplier ", "FROM supplier_product ", "FROM supplier_price_tier "}) {
        int n = 0;
        // The trailing space keeps "FROM supplier " from matching the longer table names that
        // start the same way. A statement that ends with the table name has no such space, so the
        // end is tested separately.
        for (const QString& s : statements) n += s.contains(table) || s.endsWith(QString(table).trimmed());
        EXPECT_EQ(n, 1) << table;
    }
    // Whatever is recorded after this point comes from answering questions, not from loading.
    statements.clear();

    struct Answers {
        std::optional<std::int64_t> offering;
        double cost;
        std::optional<double> landed;
        double lead;
    };
    const std::vector<Choice> choices = {{}, {.supplier_id = sups[0]}, {.supplier_id = sups[1], .channel = "Retail"}};
    std::vector<Answers> from_load;
    for (const auto id : products) {
        // Only the id is set, so the product's own cost and lead are empty on both sides; the
        // stored product is used for one more comparison at the end.
        const Product p{.id = id};
        for (const Choice& c : choices) {
            const auto o = loaded.resolved_offering(p, c);
            from_load.push_back({o ? o->id : std::nullopt, loaded.resolved_cost(p, c),
                                 loaded.planning_landed_per_vial(p, c), loaded.resolved_lead(p, c)});
        }
    }
    // Printing the recorded statements shows which query was run if an answer did reach the
    // database.
    EXPECT_TRUE(statements.isEmpty()) << statements.join("\n").toStdString();
    // Taken off before the free functions run, since they do query the database and their
    // statements are of no interest here.
    conn.before_statement = nullptr;

    std::size_t i = 0;
    for (const auto id : products) {
        const Product p = product_of(conn, id);
        const Product bare{.id = id};
        for (const Choice& c : choices) {
            // The index relies on both loops going through products and choices in the same order,
            // so the two must be changed together.
            const Answers& a = from_load[i++];
            const auto o = suppliers::resolved_offering(conn, bare, c);
            EXPECT_EQ(o ? o->id : std::nullopt, a.offering) << id;
            EXPECT_DOUBLE_EQ(suppliers::resolved_cost(conn, bare, c), a.cost) << id;
            // Compared exactly and not within a tolerance: both forms must do the same arithmetic,
            // and an empty result must be empty on both sides.
            EXPECT_EQ(suppliers::planning_landed_per_vial(conn, bare, c), a.landed) << id;
            EXPECT_DOUBLE_EQ(suppliers::resolved_lead(conn, bare, c), a.lead) << id;
            // The one comparison with the full product row, so that the product's own lead takes
            // part in the chain as well.
            EXPECT_DOUBLE_EQ(suppliers::resolved_lead(conn, p, c), loaded.resolved_lead(p, c)) << id;
        }
    }
}

}  // namespace suppliers_tests
