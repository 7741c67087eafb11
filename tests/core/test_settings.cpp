/*
 * Exercises the settings store on a temporary database that already holds the seeded rows. Values
 * are written with set_setting and read back as text, as a real or as a QVariant with an optional
 * cast, which shows when a read gives the default and when the stored text. The last test runs
 * db::migrate again over changed, added and deleted rows.
 */
#include "app/core/schema.h"
#include "app/core/settings.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

namespace settings_tests {

using namespace cw;
using cw::test::TempDb;

TEST(Settings, ReadsKeepTheStoreRules) {
    TempDb t;
    auto& c = t.conn();
    using settings::Cast;
    EXPECT_EQ(settings::get_setting(c, "missing", 7), QVariant(7));
    c.exec("INSERT INTO setting(key, value) VALUES ('nullkey', NULL)");
    c.commit();
    // A stored NULL counts as missing, and the default comes back as given, without the cast: "d"
    // stays a text.
    EXPECT_EQ(settings::get_setting(c, "nullkey", "d", Cast::Integer), QVariant("d"));
    settings::set_setting(c, "dosing_safe", 1);
    EXPECT_EQ(settings::get_setting(c, "dosing_safe", 0, Cast::Integer), QVariant(1LL));
    settings::set_setting(c, "dosing_safe", 0);
    EXPECT_EQ(settings::get_setting(c, "dosing_safe", 0, Cast::Integer), QVariant(0LL));
    settings::set_setting(c, "rate", 90.0);
    EXPECT_EQ(settings::get_text(c, "rate"), "90.0");
    EXPECT_EQ(settings::get_setting(c, "rate"), QVariant(90.0));
    // The cast takes integer text only. "90.0" does not qualify, so the stored text is returned
    // rather than 90 or the default.
    EXPECT_EQ(settings::get_setting(c, "rate", {}, Cast::Integer), QVariant("90.0"));
    EXPECT_EQ(settings::get_setting(c, "partner_commission_low", {}, Cast::Integer), QVariant("0.15"));
    // A seeded empty text is a stored value, under any cast.
    EXPECT_EQ(settings::get_setting(c, "shipto_name", 5), QVariant(""));
    // Unlike get_setting, get_real cannot return an empty text and falls back to its default.
    EXPECT_EQ(settings::get_real(c, "shipto_name", 5.0), 5.0);
    settings::set_setting(c, "spaced", " 14 ");
    EXPECT_EQ(settings::get_setting(c, "spaced", {}, Cast::Integer), QVariant(14LL));
    settings::set_setting(c, "comma", "1,5");
    EXPECT_EQ(settings::get_setting(c, "comma"), QVariant("1,5"));  // never read in a local format
    settings::set_setting(c, "flag", true);
    EXPECT_EQ(settings::get_text(c, "flag"), "1");
}

TEST(Settings, RealTextIsShortestRoundTripWithAFraction) {
    struct Case { double v; const char* text; };
    // The text must read back as the same double, so 0.1 + 0.2 keeps all its 17 digits. A whole
    // number gains ".0" unless it is in exponent form, as 1e22 is.
    for (auto [v, text] : {Case{90.0, "90.0"}, Case{0.15, "0.15"}, Case{0.1 + 0.2, "0.30000000000000004"},
                           Case{-3.0, "-3.0"}, Case{1e22, "1e+22"}}) {
        EXPECT_EQ(settings::real_text(v), QString(text)) << v;
    }
}

TEST(Settings, SeedingNeverOverwritesAndLabelsStay) {
    TempDb t;
    auto& c = t.conn();
    settings::set_setting(c, "ship_cost_per_order", 120);
    settings::set_setting(c, "brand_new", "x");
    // Seeding runs again here and must leave the stored 120 alone.
    db::migrate(c);
    EXPECT_EQ(settings::get_text(c, "ship_cost_per_order"), "120");
    EXPECT_EQ(c.scalar("SELECT label FROM setting WHERE key='ship_cost_per_order'")->as_text(),
              "Shipping cost per supplier order (USD)");
    // A key that the seed does not know has no label.
    EXPECT_TRUE(c.scalar("SELECT label FROM setting WHERE key='brand_new'")->is_null());
    c.exec("DELETE FROM setting WHERE key = 'ship_cost_per_order'");
    c.commit();
    // With its row gone the key is seeded afresh, so the value is the default 90 and not the
    // earlier 120.
    db::migrate(c);
    EXPECT_EQ(settings::get_text(c, "ship_cost_per_order"), "90");
    EXPECT_EQ(settings::get_text(c, "label_purity"), QString::fromUtf8("\u2265 99%"));
}

}  // namespace settings_tests
