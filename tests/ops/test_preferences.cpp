// The Settings page's reads and saves over a real database file.
#include "app/ops/preferences.h"

#include "app/core/settings.h"

#include "support/db_checks.h"
#include "support/temp_db.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace preferences_tests {

using namespace cw;

namespace {

// The fallback text shows a key that was never written, which would otherwise look the same as one
// stored empty.
QString stored(db::Connection& c, const char* key) { return settings::get_text(c, key, "<missing>"); }

std::int64_t product(db::Connection& c, const QString& code, int tier, int active, double rate, double price = 0) {
    // Only what the planning and price tests need is set; the name follows from the code, so B
    // becomes "B name", as the label test expects.
    c.exec("INSERT INTO product(code, name, tier, active, typical_vials_per_month, price_unit) VALUES(?, ?, ?, ?, ?, ?)",
           {code, code + " name", tier, active, rate, price});
    const auto id = c.last_insert_id();
    c.commit();
    return id;
}

}  // namespace

TEST(Preferences, AFreshDatabaseReadsTheSeededAndDefaultValues) {
    test::TempDb t;
    // Nothing has been saved yet, so these figures come from the seeded rows or from the defaults
    // in the code.
    const auto form = preferences::read_form(t.conn());
    EXPECT_FALSE(form.dose_free);
    EXPECT_EQ(form.business.number_prefix, "INV-");
    EXPECT_EQ(form.business.default_terms, "Thanks for your business.");
    EXPECT_TRUE(form.kits_enabled);
    EXPECT_DOUBLE_EQ(form.pricing.margin_unit_pct, 55.0);
    EXPECT_DOUBLE_EQ(form.pricing.margin_half_pct, 45.0);
    EXPECT_DOUBLE_EQ(form.pricing.margin_full_pct, 40.0);
    EXPECT_DOUBLE_EQ(form.pricing.ship_cost_per_order, 90.0);
    EXPECT_DOUBLE_EQ(form.pricing.vials_per_order, 20.0);
    EXPECT_DOUBLE_EQ(form.pricing.addin_cost_per_vial, 2.0);
    EXPECT_TRUE(form.snapshots.empty());

    const auto r = preferences::read_refreshed(t.conn());
    EXPECT_EQ(r.explorer_url, preferences::default_explorer_url());
    EXPECT_TRUE(r.explorer_url.endsWith("/tx/"));
    EXPECT_EQ(r.shipto.at("country"), "USA");
    // Four bands, each with the quantity at which it starts and a discount at the same index.
    EXPECT_EQ(r.wholesale.threshold, (std::array<long long, 4>{1, 10, 25, 50}));
    EXPECT_DOUBLE_EQ(r.wholesale.discount_pct[1], 25.0);
    EXPECT_FALSE(r.preview.reference_price);
    EXPECT_EQ(r.preview.impact.wholesale_clients, 0);
}

TEST(Preferences, SavesStoreTheFormsTheCardsPromise) {
    test::TempDb t;
    auto& c = t.conn();
    // Outer blanks and line ends go, inner ones stay: " 1 Road\nTown " keeps its line break. A
    // prefix of two blanks is stored as empty text, and only reading the form turns it into INV-.
    preferences::save_business_profile(c, {.name = "  Copper Co \n", .address = " 1 Road\nTown ", .number_prefix = "  ",
                                           .default_terms = "", .footer_credit = true});
    EXPECT_EQ(stored(c, "biz_name"), "Copper Co");
    EXPECT_EQ(stored(c, "biz_address"), "1 Road\nTown");
    EXPECT_EQ(stored(c, "doc_number_prefix"), "");
    EXPECT_EQ(stored(c, "doc_default_terms"), "");
    EXPECT_EQ(stored(c, "doc_footer_credit"), "1");
    EXPECT_EQ(preferences::read_form(c).business.number_prefix, "INV-");  // an empty prefix shows the default

    // A link of blanks alone is replaced by the default when it is saved, so the stored value is
    // already usable, unlike the empty prefix above.
    preferences::save_explorer(c, true, "   ");
    EXPECT_EQ(stored(c, "explorer_enabled"), "1");
    EXPECT_EQ(stored(c, "explorer_base_url"), preferences::default_explorer_url());
    preferences::save_explorer(c, false, " https://example.org/tx/ ");
    EXPECT_EQ(stored(c, "explorer_base_url"), "https://example.org/tx/");

    // The form holds percentages and the settings hold fractions: 95.0 is stored as 0.95 and 15.56
    // as 0.1556. Zero is a real margin here, stored as 0.0 and not replaced by a default.
    preferences::save_pricing(c, {.margin_unit_pct = 95.0, .margin_half_pct = 15.56, .margin_full_pct = 0.0,
                                  .ship_cost_per_order = 0.0, .vials_per_order = 1.0, .addin_cost_per_vial = 2.5});
    EXPECT_EQ(stored(c, "target_margin"), "0.95");
    EXPECT_EQ(stored(c, "target_margin_half"), "0.1556");
    EXPECT_EQ(stored(c, "target_margin_full"), "0.0");
    EXPECT_EQ(stored(c, "addin_cost_per_vial"), "2.5");

    // The array index chooses the band: index 0 is stored under bronze and index 3 under platinum.
    preferences::save_wholesale(c, {.enabled = false, .discount_pct = {15.56, 0, 50, 90}, .threshold = {0, 3, 7, 100000}});
    EXPECT_EQ(stored(c, "wholesale_enabled"), "0");
    EXPECT_EQ(stored(c, "wholesale_pct_bronze"), "0.1556");
    EXPECT_EQ(stored(c, "wholesale_band_platinum"), "100000");
    // Reading turns the fraction back into the percentage, so 15.56 survives the way to 0.1556 and
    // back.
    EXPECT_DOUBLE_EQ(preferences::read_refreshed(c).wholesale.discount_pct[0], 15.56);
}

TEST(Preferences, ThePlanningListAndOnlyTheGivenRates) {
    test::TempDb t;
    auto& c = t.conn();
    // Four products tell the rules of the list apart. A is created before Z but has tier 2, so it
    // comes last; OFF is inactive, so it is missing from the list while its rate is still in
    // rate_by_id.
    const auto b = product(c, "B", 1, 1, 2.25);
    const auto a = product(c, "A", 2, 1, 1500);
    const auto z = product(c, "Z", 1, 1, 0);
    const auto off = product(c, "OFF", 1, 0, 4);

    const auto r = preferences::read_refreshed(c);
    ASSERT_EQ(r.planning.size(), 3u);
    EXPECT_EQ(r.planning[0].label, QString::fromUtf8("B \u2014 B name"));
    EXPECT_EQ(r.planning[1].product_id, z);
    EXPECT_EQ(r.planning[2].product_id, a);
    EXPECT_DOUBLE_EQ(r.rate_by_id.at(off), 4.0);

    // Only B is handed over, and the 1500 of A must stay as it was.
    preferences::save_planning_rates(c, {{b, 3.5}});
    EXPECT_DOUBLE_EQ(preferences::read_refreshed(c).rate_by_id.at(b), 3.5);
    EXPECT_DOUBLE_EQ(preferences::read_refreshed(c).rate_by_id.at(a), 1500.0);

    // The valid rate of B stands before the bad one of A. A save that wrote B and then stopped at
    // A would leave a changed row, and the comparison would show it.
    for (double bad : {std::nan(""), -1.0, std::numeric_limits<double>::infinity()}) {
        const auto e = test::expect_throws_unchanged<std::invalid_argument>(
            t, [&] { preferences::save_planning_rates(c, {{b, 1.0}, {a, bad}}); });
        ASSERT_TRUE(e);
    }
    test::expect_throws_unchanged<std::invalid_argument>(
        t, [&] { preferences::save_pricing(c, {.ship_cost_per_order = std::nan("")}); });
    test::expect_throws_unchanged<std::invalid_argument>(
        t, [&] { preferences::save_wholesale(c, {.threshold = {1, -2, 3, 4}}); });
}

TEST(Preferences, TheWholesalePreviewNamesTheReferencePriceWhenItHasOne) {
    test::TempDb t;
    auto& c = t.conn();
    // Three states in turn: no TR60 product, one with price 0, and one priced at 45. Only the last
    // gives a reference price, so a price of 0 counts as none.
    EXPECT_FALSE(preferences::wholesale_preview(c, {15, 25, 35, 45}).reference_price);
    const auto tr60 = product(c, "TR60", 1, 1, 0, 0);
    EXPECT_FALSE(preferences::wholesale_preview(c, {15, 25, 35, 45}).reference_price);
    c.exec("UPDATE product SET price_unit = 45 WHERE id = ?", {tr60});
    c.commit();
    EXPECT_EQ(preferences::wholesale_preview(c, {15, 25, 35, 45}).reference_price, 45.0);
}

}  // namespace preferences_tests
