/*
 * Tests supplier offerings from the saved kit price through to the recommended supplier. Saving
 * stores the offering, logs a changed kit price and replaces the quantity breaks, and the failure
 * tests break chosen writes to show that no part of a save remains. Later tests read such rows
 * back through the listings, the price plan, the comparison and the recommendation. Small helpers
 * insert rows directly, so a test can start from stored values that the code under test did not
 * write; tests that go on to check transactions or rollback commit those rows first.
 */
#include "app/stock/offerings.h"
#include "app/stock/sourcing_comparison.h"
#include "app/stock/suppliers.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace offerings_tests {

using namespace cw;
using suppliers::OfferingFields;

namespace {

using Id = std::int64_t;
using test::Columns;

Id add_supplier(db::Connection& conn, const QString& name, Columns cols = {}) {
    cols.insert(cols.begin(), {"name", name});
    return test::insert_row(conn, "supplier", cols);
}

Id add_product(db::Connection& conn, const QString& name = "P") {
    return test::insert_row(conn, "product", {{"code", name}, {"name", name}, {"active", 1}});
}

// Columns not passed in are left to the table, so an offering added without an active value still
// counts as active in the listings.
Id add_offering(db::Connection& conn, Id supplier, Id product, Columns cols = {}) {
    cols.insert(cols.begin(), {{"supplier_id", supplier}, {"product_id", product}});
    return test::insert_row(conn, "supplier_product", cols);
}

void add_tier(db::Connection& conn, Id offering, double min_kits, double cost) {
    test::insert_row(conn, "supplier_price_tier", {{"offering_id", offering}, {"min_kits", min_kits}, {"cost_per_kit", cost}});
}

std::vector<Id> ids_of(const std::vector<db::Row>& rows) {
    std::vector<Id> out;
    for (const db::Row& r : rows) out.push_back(r.integer("id"));
    return out;
}

// Counts changes across all offerings, so a change logged against the wrong one is noticed too.
int changes_of(db::Connection& conn) {
    return static_cast<int>(*conn.scalar("SELECT COUNT(*) FROM supplier_price_change")->as_integer());
}

// One supplier and one product, committed.
struct OneEach {
    test::TempDb t;
    db::Connection& c = t.conn();
    // Members initialise in declaration order: the database opens, the supplier and product go in,
    // and the constructor body then commits them. Moving these lines above t or c would use a
    // connection that does not exist yet.
    Id s = add_supplier(c, "S");
    Id p = add_product(c);
    OneEach() { c.commit(); }
    // The fields of an offering of them at that kit price.
    OfferingFields at(double kit_price, std::optional<Id> offering = std::nullopt) const {
        // Without an id the save creates a new offering; with one it updates that offering.
        return {.offering_id = offering, .supplier_id = s, .product_id = p, .cost_full_kit = kit_price};
    }
};

}  // namespace

// ---------------------------------------------------------------- price history

TEST(Offerings, APriceChangeIsLoggedOnlyWhenTheStoredKitPriceDiffers) {
    test::TempDb t;
    auto& c = t.conn();
    const Id s = add_supplier(c, "S"), p = add_product(c);
    struct Case {
        const char* what;
        db::Value stored;
        std::optional<double> new_cost;
        bool logged;
    };
    // The cases sit on both sides of the tolerance: 0.0000005 away from 950 is no change, 50 away
    // is. A stored NULL leaves nothing to compare with, whereas a stored 0 counts as an earlier
    // price.
    const std::vector<Case> cases = {
        {"no stored price", db::Value(), 950.0, false},
        {"from 0", 0.0, 950.0, true},
        {"within a millionth", 950.0, 950.0000005, false},
        {"a real change", 950.0, 900.0, true},
        {"no new price", 950.0, std::nullopt, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Id o = add_offering(c, s, p, {{"cost_full_kit", k.stored}});
        c.commit();
        // The old price is read from the stored row, so a caller has to log before it overwrites
        // that price.
        suppliers::log_price_change(c, o, k.new_cost);
        const auto logged = suppliers::offering_price_changes(c, o);
        ASSERT_EQ(logged.size(), k.logged ? 1u : 0u);
        if (k.logged) {
            EXPECT_EQ(logged[0].prev_cost, k.stored.as_real());
            EXPECT_EQ(logged[0].new_cost, k.new_cost);
            // The change waits for the caller's commit.
            EXPECT_TRUE(c.in_transaction());
            // A second connection cannot see the uncommitted row, so it counts one change fewer.
            EXPECT_EQ(changes_of(*t.reopen()), changes_of(c) - 1);
            // Drops the pending change, so the next case starts outside a transaction.
            c.rollback();
            EXPECT_TRUE(suppliers::offering_price_changes(c, o).empty());
        }
    }
    // No id, an id of 0 and an id without an offering are all passed over quietly, with no row
    // written and no exception.
    test::expect_unchanged(t, [&] {
        suppliers::log_price_change(c, std::nullopt, 900.0);
        suppliers::log_price_change(c, 0, 900.0);
        suppliers::log_price_change(c, 999, 900.0);
    });
}

TEST(Offerings, SavingANewKitPriceLogsOneChangeWithTheUpdateAndItsStabilityFigures) {
    OneEach w;
    auto& t = w.t;
    auto& c = w.c;
    const Id s = w.s, p = w.p;
    const OfferingFields at950{.supplier_id = s, .product_id = p, .cost_full_kit = 950, .channel = "US Warehouse"};
    const Id o = suppliers::upsert_offering(c, at950);
    EXPECT_FALSE(c.in_transaction());
    EXPECT_TRUE(suppliers::offering_price_changes(c, o).empty());

    // A channel that has an offering but no logged change yields a result full of zeros; a channel
    // without offerings yields no result at all, as the end of this test shows.
    const auto none = suppliers::channel_price_stability(c, s, "US Warehouse");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->offerings, 1);
    EXPECT_EQ(none->changes, 0);
    EXPECT_EQ(none->avg_change_pct, 0.0);
    EXPECT_FALSE(none->last_changed);

    OfferingFields at900 = at950;
    at900.offering_id = o;
    at900.cost_full_kit = 900;
    // An update returns the id it was given, so callers can use the result the same way for new
    // and existing offerings.
    EXPECT_EQ(suppliers::upsert_offering(c, at900), o);
    suppliers::upsert_offering(c, at900);  // saved again: no change
    auto reopened = t.reopen();
    const auto logged = suppliers::offering_price_changes(*reopened, o);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].prev_cost, 950.0);
    EXPECT_EQ(logged[0].new_cost, 900.0);
    EXPECT_EQ(*reopened->scalar("SELECT cost_full_kit FROM supplier_product WHERE id = ?", {o})->as_real(), 900.0);

    // A change from 0 counts but has no size.
    const Id from_zero = suppliers::upsert_offering(c, {.supplier_id = s, .product_id = p, .channel = "US Warehouse"});
    // Raises the kit price from 0 to 900, which adds the second change on the US channel.
    suppliers::upsert_offering(
        c, {.offering_id = from_zero, .supplier_id = s, .product_id = p, .cost_full_kit = 900, .channel = "US Warehouse"});
    // A new offering logs no change: it raises the all-channel count of offerings to 3 but leaves
    // the changes at 2.
    suppliers::upsert_offering(c, {.supplier_id = s, .product_id = p, .cost_full_kit = 500, .channel = "EU Warehouse"});
    const auto us = suppliers::channel_price_stability(c, s, "US Warehouse");
    ASSERT_TRUE(us);
    EXPECT_EQ(us->offerings, 2);
    EXPECT_EQ(us->changes, 2);
    // The average is a fraction, not a percentage: (950 - 900) / 950 is about 0.053. It is taken
    // over the one change that has a size; averaging in the change from 0 as nothing would halve
    // it.
    EXPECT_DOUBLE_EQ(us->avg_change_pct, 50.0 / 950.0);
    EXPECT_TRUE(us->last_changed);
    // No channel and an empty channel both mean every channel of the supplier.
    for (const std::optional<QString>& all : {std::optional<QString>(), std::optional<QString>("")}) {
        const auto every = suppliers::channel_price_stability(c, s, all);
        ASSERT_TRUE(every);
        EXPECT_EQ(every->offerings, 3);
        EXPECT_EQ(every->changes, 2);
    }
    EXPECT_FALSE(suppliers::channel_price_stability(c, s, "China Warehouse"));
    EXPECT_FALSE(suppliers::channel_price_stability(c, 999));
}

TEST(Offerings, AFailedUpdateLeavesNoLoggedChange) {
    OneEach w;
    const Id o = suppliers::upsert_offering(w.c, w.at(950));
    // The change is logged ahead of the update, so when the UPDATE fails the logged row has to be
    // rolled back with it. Otherwise the history would show a price that was never stored.
    test::expect_throws_unchanged<test::InjectedFailure>(w.t, [&] {
        test::FailAt fail(w.c, "UPDATE supplier_product");
        suppliers::upsert_offering(w.c, w.at(900, o));
    });
    // A kit price that is not a number is refused with an exception, and the stored 950 and the
    // empty history stay as they are.
    test::expect_throws_unchanged<std::invalid_argument>(
        w.t, [&] { suppliers::upsert_offering(w.c, w.at(std::numeric_limits<double>::quiet_NaN(), o)); });
}

// ---------------------------------------------------------------- tiers and deletion

TEST(Offerings, OnlyBreaksAboveOneKitWithACostAreSaved) {
    test::TempDb t;
    auto& c = t.conn();
    const Id o = add_offering(c, add_supplier(c, "S"), add_product(c));
    c.commit();
    // Three of these eight entries survive. Breaks at 1 and 0 kits, a cost of 0 and the two
    // half-filled entries are dropped without an error, while the break at 2.5 and both at 20 are
    // kept.
    suppliers::set_offering_tiers(c, o,
                                  {{20.0, 700.0}, {2.5, 850.0}, {1.0, 900.0}, {0.0, 800.0}, {5.0, 0.0},
                                   {std::nullopt, 700.0}, {10.0, std::nullopt}, {20.0, 690.0}});
    EXPECT_FALSE(c.in_transaction());
    std::vector<std::pair<double, double>> stored;
    for (const suppliers::Tier& tier : suppliers::offering_tiers(c, o)) stored.emplace_back(tier.min_kits, tier.cost_per_kit);
    // Breaks come back by rising minimum. Two at the same minimum are not merged and keep the
    // order they were given in, 700 before 690.
    EXPECT_EQ(stored, (std::vector<std::pair<double, double>>{{2.5, 850.0}, {20.0, 700.0}, {20.0, 690.0}}));

    // The second INSERT fails when one new break has already been written; the three earlier
    // breaks must still be there afterwards.
    test::expect_throws_unchanged<test::InjectedFailure>(t, [&] {
        test::FailAt fail(c, "INSERT", 2);
        suppliers::set_offering_tiers(c, o, {{3.0, 1.0}, {4.0, 1.0}});
    });
    // Saving replaces the whole set, so an empty list removes every break.
    suppliers::set_offering_tiers(c, o, {});
    EXPECT_TRUE(suppliers::offering_tiers(c, o).empty());
}

TEST(Offerings, DeletingAnOfferingTakesItsTiersAndHistoryFirst) {
    OneEach w;
    auto& t = w.t;
    auto& c = w.c;
    const Id o = suppliers::upsert_offering(c, w.at(950));
    // A second offering of the same supplier and product shows that deletion goes by offering id,
    // not by that pair.
    const Id kept = suppliers::upsert_offering(c, w.at(950));
    suppliers::upsert_offering(c, w.at(900, o));
    suppliers::set_offering_tiers(c, o, {{5.0, 800.0}});
    suppliers::set_offering_tiers(c, kept, {{5.0, 800.0}});
    // Deleting takes one DELETE each for the breaks, the price history and the offering. Failing
    // them in turn shows that whatever ran before the failure is undone.
    for (int nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        test::expect_throws_unchanged<test::InjectedFailure>(t, [&] {
            test::FailAt fail(c, "DELETE", nth);
            suppliers::delete_offering(c, o);
        });
    }
    suppliers::delete_offering(c, o);
    auto reopened = t.reopen();
    EXPECT_EQ(ids_of(reopened->query("SELECT id FROM supplier_product")), std::vector<Id>{kept});
    // The one break left belongs to the offering that was kept.
    EXPECT_EQ(*reopened->scalar("SELECT COUNT(*) FROM supplier_price_tier")->as_integer(), 1);
    EXPECT_EQ(changes_of(*reopened), 0);
}

// ---------------------------------------------------------------- listings

TEST(Offerings, ListingsOrderAndFilter) {
    test::TempDb t;
    auto& c = t.conn();
    const Id s = add_supplier(c, "S", {{"handle", "@s"}});
    const Id gone = add_supplier(c, "Gone", {{"active", 0}});
    // Beta is created before Alpha, so sorting by product name gives a different result from
    // sorting by id.
    const Id b = add_product(c, "Beta"), a = add_product(c, "Alpha");
    const Id b_us = add_offering(c, s, b, {{"cost_per_vial", 90}, {"channel", "US Warehouse"}});
    const Id b_cn = add_offering(c, s, b, {{"cost_per_vial", 90}, {"channel", "China Warehouse"}});
    const Id a_off = add_offering(c, s, a, {{"cost_per_vial", 80}, {"active", 0}, {"channel", "EU Warehouse"}});
    const Id b_gone = add_offering(c, gone, b, {{"cost_per_vial", 70}});
    const Id b_null = add_offering(c, s, b, {{"cost_per_vial", 95}});
    const Id b_us2 = add_offering(c, s, b, {{"cost_per_vial", 99}, {"channel", "US Warehouse"}});
    const Id b_empty = add_offering(c, s, b, {{"cost_per_vial", 99}, {"channel", ""}});

    const auto mine = suppliers::offerings_for_supplier(c, s);
    // Ordered by product name, then by channel, with a NULL channel ahead of an empty one and both
    // ahead of named ones. A supplier's own list also includes inactive offerings, hence a_off.
    EXPECT_EQ(ids_of(mine), (std::vector<Id>{a_off, b_null, b_empty, b_cn, b_us, b_us2}));
    EXPECT_EQ(mine[0].text("product_code"), "Alpha");
    EXPECT_EQ(mine[0].text("product_name"), "Alpha");

    // Equal vial costs go by id.
    const auto active = suppliers::offerings_for_product(c, b);
    // b_gone is missing although the offering itself is active: its supplier is not.
    EXPECT_EQ(ids_of(active), (std::vector<Id>{b_us, b_cn, b_null, b_us2, b_empty}));
    EXPECT_EQ(active[0].text("supplier_name"), "S");
    EXPECT_EQ(active[0].text("supplier_handle"), "@s");
    // Passing false lifts the active filter, and b_gone at 70 per vial then leads the list.
    EXPECT_EQ(ids_of(suppliers::offerings_for_product(c, b, false)),
              (std::vector<Id>{b_gone, b_us, b_cn, b_null, b_us2, b_empty}));

    // Each channel is listed once, in alphabetical order and without NULL or empty ones. "EU
    // Warehouse" is absent because its one offering is inactive.
    EXPECT_EQ(suppliers::supplier_channels(c, s), QStringList({"China Warehouse", "US Warehouse"}));
    // Alpha's one offering is inactive, so narrowing to that product leaves no channel.
    EXPECT_EQ(suppliers::supplier_channels(c, s, a), QStringList());
    EXPECT_EQ(suppliers::CHANNELS,
              QStringList({"China Warehouse", "US Warehouse", "US Warehouse (single vial)", "EU Warehouse"}));
}

// ---------------------------------------------------------------- the optimizer's price plan

TEST(Offerings, APricePlanPricesThroughEveryBreakButThresholdsOnlyWholeKits) {
    test::TempDb t;
    auto& c = t.conn();
    const Id s = add_supplier(c, "S", {{"ship_cost", 40}}), p = add_product(c);
    const Id o = add_offering(c, s, p, {{"cost_full_kit", 950}, {"kit_size", 10}, {"channel", "US Warehouse"}});
    // Inserted with the higher break first, so the plan cannot lean on the order of the rows.
    add_tier(c, o, 20, 700);
    add_tier(c, o, 2.5, 850);
    const auto plan = suppliers::offering_price_plan(c, s, p, "EU Warehouse");  // falls through to the one it has
    ASSERT_TRUE(plan);
    // The break at 2.5 kits still sets prices but is not offered as a threshold, because it is not
    // a whole number of kits.
    EXPECT_EQ(plan->thresholds, std::vector<std::int64_t>{20});
    EXPECT_EQ(plan->base, 950.0);
    EXPECT_EQ(plan->kit_size, 10.0);
    EXPECT_EQ(plan->ship, 40.0);
    // The highest break reached sets the price: 2 kits fall short of 2.5 and pay the base 950, 3
    // kits pay 850, and 25 kits pass 20 and pay 700.
    const std::vector<std::pair<double, double>> prices = {{1, 950}, {2, 950}, {3, 850}, {25, 700}};
    // The first two arguments do not affect the price; the plan is already tied to its offering.
    for (const auto& [kits, price] : prices) EXPECT_EQ(plan->price_fn("any", "code", kits), price) << kits;

    // It reads the breaks as they are at each call.
    c.exec("UPDATE supplier_price_tier SET cost_per_kit = 650 WHERE min_kits = 20");
    // Because of those reads, the connection has to stay open for as long as the plan is in use.
    EXPECT_EQ(plan->price_fn({}, {}, 25), 650.0);
}

TEST(Offerings, APricePlanFallsBackToTheVialPriceAndNeedsSomePrice) {
    test::TempDb t;
    auto& c = t.conn();
    const Id s = add_supplier(c, "S"), p = add_product(c), q = add_product(c, "Q");
    // There is no kit price and the kit size is NULL, so the base becomes 95 × 10 = 950 with a kit
    // taken as 10 vials.
    add_offering(c, s, p, {{"cost_per_vial", 95}, {"kit_size", db::Value()}});
    add_offering(c, s, q, {});
    const auto plan = suppliers::offering_price_plan(c, s, p);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->base, 950.0);
    EXPECT_EQ(plan->kit_size, 10.0);
    EXPECT_EQ(plan->ship, 0.0);
    EXPECT_TRUE(plan->thresholds.empty());
    // An offering without a kit or vial price gives no plan, the same answer as having no offering
    // at all.
    EXPECT_FALSE(suppliers::offering_price_plan(c, s, q));
    EXPECT_FALSE(suppliers::offering_price_plan(c, add_supplier(c, "Other"), p));
}

// ---------------------------------------------------------------- comparison and recommendation

TEST(Offerings, PurityReadsTheLeadingNumber) {
    // The number starts at the first digit and may hold one decimal point. So ".5 pure" reads as
    // 5, "99.5.1" stops at 99.5, and the comma in "~98,7" ends the number at 98. Text without a
    // digit gives no number, not 0.
    const std::vector<std::pair<QString, std::optional<double>>> cases = {
        {"\u2265 99%", 99.0},   {"99.2% HPLC", 99.2},  {"Purity 98.5", 98.5}, {"n/a", std::nullopt},
        {"", std::nullopt},     {".5 pure", 5.0},      {"99.5.1", 99.5},      {"99.", 99.0},
        {"~98,7", 98.0},        {"...", std::nullopt},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(suppliers::_purity_num(text), number) << text.toStdString();
}

namespace {

// Two suppliers of one product: A cheaper per vial, B cheaper landed through its minimum
// order and break, with a lab result on file; A has delivered an order on its channel.
struct Two {
    test::TempDb t;
    db::Connection& c = t.conn();
    Id a = 0, b = 0, product = 0, off_a = 0, off_b = 0;

    Two() {
        a = add_supplier(c, "A", {{"ship_cost", 20}});
        b = add_supplier(c, "B");
        product = add_product(c);
        off_a = add_offering(c, a, product,
                             {{"cost_per_vial", 90}, {"cost_full_kit", 900}, {"purity", "\u2265 99%"},
                              {"channel", "US Warehouse"}});
        // Has no purity of its own, so the comparison must take one from the lab results. The
        // minimum order of 2 kits is what reaches the break at 2.
        off_b = add_offering(c, b, product, {{"cost_per_vial", 95}, {"cost_full_kit", 950}, {"min_kits", 2}});
        add_tier(c, off_b, 2, 900);
        const auto coa = [&](const char* date, const char* batch, const char* purity, int active) {
            test::insert_row(c, "coa", {{"product_id", product}, {"supplier_id", b}, {"test_date", date},
                                        {"batch_lot", batch}, {"purity", purity}, {"active", active}});
        };
        coa("2026-01-01", "L-6", "98%", 1);
        coa("2026-02-01", "L-7", "99.1%", 1);
        // The newest result with the highest purity, but inactive: it must lose to L-7.
        coa("2026-03-01", "L-8", "99.9%", 0);
        // Ten days from order to delivery, on the same channel as A's offering, give A its lead
        // time.
        test::insert_row(c, "purchase_order", {{"supplier_id", a}, {"channel", "US Warehouse"}, {"status", "Received"},
                                               {"ordered_date", "2026-01-01"}, {"delivered_date", "2026-01-11"}});
        c.commit();
    }
};

}  // namespace

TEST(Offerings, TwoOfferingsSideBySide) {
    Two w;
    // The list runs by price per vial, so A at 90 comes before B at 95 even though B is cheaper
    // landed.
    const auto list = suppliers::compare_offerings(w.c, w.product);
    ASSERT_EQ(list.size(), 2u);
    const auto& a = list[0];
    const auto& b = list[1];
    EXPECT_EQ(a.row.integer("id"), w.off_a);
    EXPECT_EQ(a.row.text("supplier_name"), "A");
    EXPECT_DOUBLE_EQ(*a.landed_per_vial, 92.0);  // (900 + 20) / 10
    EXPECT_DOUBLE_EQ(*b.landed_per_vial, 90.0);  // 2 × 900 / 20
    EXPECT_EQ(a.purity, QString("\u2265 99%"));
    EXPECT_EQ(a.purity_num, 99.0);
    // Taken from L-7, the latest active lab result: L-6 is older and L-8 is inactive.
    EXPECT_EQ(b.purity, QString("99.1%"));
    EXPECT_EQ(b.purity_num, 99.1);
    EXPECT_FALSE(a.has_coa);
    EXPECT_FALSE(a.coa_batch);
    EXPECT_TRUE(b.has_coa);
    EXPECT_EQ(b.coa_batch, QString("L-7"));
    EXPECT_EQ(b.coa_purity, QString("99.1%"));
    ASSERT_TRUE(a.lead_range);
    EXPECT_EQ(a.lead_avg, 10.0);
    EXPECT_FALSE(b.lead_range);
    EXPECT_FALSE(b.lead_avg);
    // Flags in the order price, purity, speed. B wins on 90 against 92 landed and on 99.1 against
    // 99.0 purity; A is fastest as the one with a known lead time.
    EXPECT_EQ((std::vector<bool>{a.best_price, a.best_purity, a.fastest}), (std::vector<bool>{false, false, true}));
    EXPECT_EQ((std::vector<bool>{b.best_price, b.best_purity, b.fastest}), (std::vector<bool>{true, true, false}));

    // With nothing marked preferred, the lowest landed cost decides, so B wins despite its higher
    // vial price.
    const auto cheapest = suppliers::recommend_supplier(w.c, w.product);
    ASSERT_TRUE(cheapest);
    EXPECT_EQ(cheapest->row.integer("id"), w.off_b);
    // The preferred mark outranks price: A is now recommended although it lands at 92 against B's
    // 90.
    w.c.exec("UPDATE supplier_product SET preferred = 1 WHERE id = ?", {w.off_a});
    const auto preferred = suppliers::recommend_supplier(w.c, w.product);
    ASSERT_TRUE(preferred);
    EXPECT_EQ(preferred->row.integer("id"), w.off_a);
    EXPECT_TRUE(preferred->preferred());
}

TEST(Offerings, EqualLandedCostsAreFlaggedTogetherAndUnpricedNever) {
    test::TempDb t;
    auto& c = t.conn();
    const Id p = add_product(c);
    // Lands at 920 / 10 = 92 with no shipping, the same as B's (900 + 20) / 10, so both must carry
    // the best-price flag.
    const Id first = add_offering(c, add_supplier(c, "A"), p, {{"cost_per_vial", 92}, {"cost_full_kit", 920}});
    add_offering(c, add_supplier(c, "B", {{"ship_cost", 20}}), p, {{"cost_per_vial", 93}, {"cost_full_kit", 900}});
    add_offering(c, add_supplier(c, "C"), p, {{"cost_per_vial", 0}, {"purity", "0%"}});
    const auto list = suppliers::compare_offerings(c, p);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_FALSE(list[0].landed_per_vial);  // C sorts first at 0 per vial
    EXPECT_FALSE(list[0].best_price);
    EXPECT_FALSE(list[0].best_purity);  // a purity of 0 ranks nowhere
    EXPECT_TRUE(list[1].best_price);
    EXPECT_TRUE(list[2].best_price);
    // On equal landed costs the offering listed first wins, here A at 92 per vial against B at 93.
    EXPECT_EQ(suppliers::recommend_supplier(c, p)->row.integer("id"), first);
}

TEST(Offerings, WithoutAnActiveOfferingThereIsNothingToCompare) {
    test::TempDb t;
    auto& c = t.conn();
    const Id p = add_product(c);
    EXPECT_TRUE(suppliers::compare_offerings(c, p).empty());
    // An inactive supplier hides its offering just as an inactive offering hides itself; one of
    // each is added here.
    add_offering(c, add_supplier(c, "Gone", {{"active", 0}}), p, {{"cost_per_vial", 90}});
    add_offering(c, add_supplier(c, "Off"), p, {{"cost_per_vial", 90}, {"active", 0}});
    EXPECT_TRUE(suppliers::compare_offerings(c, p).empty());
    EXPECT_FALSE(suppliers::recommend_supplier(c, p));

    // Nothing preferred and nothing priced: the first by vial cost, then id.
    const Id first = add_offering(c, add_supplier(c, "X"), p, {});
    add_offering(c, add_supplier(c, "Y"), p, {});
    EXPECT_EQ(suppliers::recommend_supplier(c, p)->row.integer("id"), first);
}

TEST(Offerings, KitPriceOfASuppliersOffering) {
    test::TempDb t;
    auto& c = t.conn();
    const Id s = add_supplier(c, "S");
    struct Case {
        double full, vial;
        db::Value kit_size;
        std::optional<double> price;
    };
    // A stored kit price wins over the vial price. At 0 the price is vial price times kit size, so
    // 90 × 5 = 450, with a NULL size counted as 10. When both prices are 0 there is no kit price,
    // rather than one of 0.
    const std::vector<Case> cases = {
        {950, 90, 10, 950.0},
        {0, 90, 10, 900.0},
        {0, 90, db::Value(), 900.0},
        {0, 90, 5, 450.0},
        {0, 0, 10, std::nullopt},
    };
    for (const Case& k : cases) {
        // A fresh product for each case, so the lookup cannot find an offering left by an earlier
        // one.
        const Id p = add_product(c);
        add_offering(c, s, p, {{"cost_full_kit", k.full}, {"cost_per_vial", k.vial}, {"kit_size", k.kit_size}});
        EXPECT_EQ(suppliers::offering_kit_price(c, s, p), k.price) << k.full << " " << k.vial;
        EXPECT_FALSE(suppliers::offering_kit_price(c, std::nullopt, p));
        EXPECT_FALSE(suppliers::offering_kit_price(c, s, std::nullopt));
    }
    EXPECT_FALSE(suppliers::offering_kit_price(c, add_supplier(c, "Other"), add_product(c)));
}

// ---------------------------------------------------------------- the editor's save

TEST(Offerings, ABreakThatIsNoNumberOrNegativeIsRefusedByItsRowAndNothingIsSaved) {
    OneEach w;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<suppliers::TierEntry> tiers;
        // Counts from 0, while the sentence counts from 1: row 1 goes with "Row 2".
        std::size_t row;
        const char* sentence;
    };
    // The blank first row in the third case raises no error but still counts, so the faulty entry
    // is reported as row 3, where the user sees it. An infinite value gets the same sentence as
    // NaN.
    const std::vector<Case> cases = {
        {{{20.0, 800.0}, {50.0, nan}}, 1, "Row 2: the cost per kit is not a number."},
        {{{20.0, -800.0}}, 0, "Row 1: the cost per kit cannot be negative."},
        {{{std::nullopt, std::nullopt}, {20.0, 800.0}, {nan, 700.0}}, 2,
         "Row 3: the minimum number of kits is not a number."},
        {{{-20.0, 800.0}}, 0, "Row 1: the minimum number of kits cannot be negative."},
        {{{20.0, inf}}, 0, "Row 1: the cost per kit is not a number."},
    };
    // A saved offering with one break, to show that a refused save touches neither its price nor
    // its breaks.
    const Id kept = suppliers::save_offering(w.c, w.at(950), {{20.0, 900.0}});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sentence);
        // Runs each case as a new offering and as an update, since a bad break has to stop both
        // before anything is kept.
        for (const std::optional<Id> offering : {std::optional<Id>(), std::optional<Id>(kept)}) {
            const auto e = test::expect_throws_unchanged<suppliers::TierRowError>(
                w.t, [&] { suppliers::save_offering(w.c, w.at(900, offering), k.tiers); });
            ASSERT_TRUE(e.has_value());
            EXPECT_STREQ(e->what(), k.sentence);
            EXPECT_EQ(e->row(), k.row);
        }
    }
    ASSERT_EQ(suppliers::offering_tiers(w.c, kept).size(), 1u);
    EXPECT_EQ(suppliers::offering_tiers(w.c, kept)[0].cost_per_kit, 900.0);
}

TEST(Offerings, SavingAnOfferingWithItsBreaksIsOneUnit) {
    OneEach w;
    // Of the three breaks the one at 20 is stored: 1 kit is not above one, and a cost of 0 is no
    // cost.
    const Id o = suppliers::save_offering(w.c, w.at(950), {{20.0, 900.0}, {1.0, 940.0}, {50.0, 0.0}});
    EXPECT_FALSE(w.c.in_transaction());
    ASSERT_EQ(suppliers::offering_tiers(*w.t.reopen(), o).size(), 1u);
    // A failure at any write, the offering's own included, leaves everything as it was.
    for (const auto& [prefix, nth] : std::vector<std::pair<QString, int>>{
             {"INSERT INTO supplier_price_change", 1}, {"UPDATE supplier_product", 1},
             {"DELETE FROM supplier_price_tier", 1}, {"INSERT INTO supplier_price_tier", 2}}) {
        SCOPED_TRACE(prefix.toStdString());
        // Moving from 950 to 900 makes the save log a change, and two breaks are passed so that a
        // second break INSERT exists to fail.
        test::expect_throws_unchanged<test::InjectedFailure>(w.t, [&] {
            test::FailAt fail(w.c, prefix, nth);
            suppliers::save_offering(w.c, w.at(900, o), {{20.0, 880.0}, {50.0, 850.0}});
        });
    }
    // The same for a new offering: its own row is written before its breaks, so it has to
    // disappear when the first break fails.
    test::expect_throws_unchanged<test::InjectedFailure>(w.t, [&] {
        test::FailAt fail(w.c, "INSERT INTO supplier_price_tier");
        suppliers::save_offering(w.c, w.at(900), {{20.0, 880.0}});
    });
}

}  // namespace offerings_tests
