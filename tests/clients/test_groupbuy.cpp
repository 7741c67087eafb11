// The group buy over a real database: progress toward the threshold, the demand window, the
// cheapest order that reaches the floor, the clients to nudge and the one campaign's save.
#include "app/clients/groupbuy.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <QDate>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace groupbuy_tests {

using namespace cw;
using test::insert_row;

namespace {

using Id = std::int64_t;

// A fixed day handed to each dated call below, so the expected figures don't move with the clock.
const QDate TODAY(2026, 3, 2);
// The text must match the channel name the built-in catalogue uses, because several tests add no
// offering and expect the catalogue's price for this channel.
const QString CHINA = QStringLiteral("China Warehouse");

// A business in dose-free mode whose one client of TR10 takes `monthly` vials a month (the
// product's flat planning rate), so the demand is an exact figure.
struct Shop {
    // db has to stay declared before c: members are built in declaration order, and c is a
    // reference taken from db.
    test::TempDb db;
    db::Connection& c = db.conn();
    Id product = 0;

    // The client has no weekly dose, so the demand comes only from the product's monthly rate. At
    // the default of 20 vials and 10 vials a kit that is 2 kits a month.
    explicit Shop(double monthly = 20.0) {
        settings::set_setting(c, "dosing_safe", "1");
        product = insert_row(c, "product", {{"code", "TR10"}, {"name", "Tirzepatide"}, {"strength_mg", 10.0},
                                            {"active", 1}, {"typical_vials_per_month", monthly}});
        insert_row(c, "person", {{"name", "Ann"}, {"stage", "active"}, {"product_id", product}});
        c.commit();
    }
    // The active campaign after writing a row with these columns.
    db::Row campaign(const test::Columns& cols) {
        // Defaults a test can override by column name. A column that is not listed here, such as
        // kit_threshold or deadline, is added only when the test passes it.
        test::Columns all = {{"name", "July"}, {"product_id", product}, {"channel", CHINA}};
        for (const auto& [name, value] : cols) {
            const auto same = std::find_if(all.begin(), all.end(), [&](const auto& col) { return col.first == name; });
            // Replacing the default in place keeps each column named once in the insert. Passing
            // an empty db::Value this way writes a NULL channel or product.
            if (same != all.end()) same->second = value;
            else all.emplace_back(name, value);
        }
        // Each call adds a further row and leaves the earlier ones, so tests that call this in a
        // loop rely on active_campaign picking the row written last.
        insert_row(c, "group_buy", all);
        c.commit();
        // The optional is dereferenced unchecked, which holds because a row has just been inserted
        // and committed.
        return *groupbuy::active_campaign(c);
    }
    // Each call makes its own supplier, so two offerings on one channel compete as two sellers.
    // full_kit is a db::Value so that a test can leave the base price NULL, and per_vial only
    // prices a kit when it is given.
    Id offering(const QString& channel, db::Value full_kit, db::Value per_vial = 0.0, int active = 1,
                db::Value kit_size = 10) {
        const Id supplier = insert_row(c, "supplier", {{"name", "S"}});
        const Id id = insert_row(c, "supplier_product",
                                 {{"supplier_id", supplier}, {"product_id", product}, {"channel", channel},
                                  {"cost_full_kit", full_kit}, {"cost_per_vial", per_vial}, {"active", active},
                                  {"kit_size", kit_size}});
        c.commit();
        return id;
    }
    // min_kits is the smallest order that earns this kit price. With tiers at 10 and 25, an order
    // of 24 kits still pays the price of the first.
    void tier(Id offering, double min_kits, double cost) {
        insert_row(c, "supplier_price_tier", {{"offering_id", offering}, {"min_kits", min_kits}, {"cost_per_kit", cost}});
        c.commit();
    }
};

QString deadline_in(long long days) { return dates::iso(TODAY.addDays(days)); }

}  // namespace

TEST(GroupBuy, ProgressEitherSideOfTheOnTrackLine) {
    // Threshold 10, 20 vials a month at 10 vials a kit: 2 kits a month.
    struct Case {
        long long days;
        std::int64_t committed;
        bool on_track;
    };
    // Committed kits are the full kits of demand up to the deadline, with a month of 30 days. 74
    // days is 2.47 months, or 49.3 vials, which makes 4 kits; 75 days is 2.5 months, or 50 vials,
    // which makes 5. The on-track sum adds the unrounded 4.93, so one day moves both figures.
    const std::vector<Case> cases = {
        {60, 4, false},  // 4 committed + 4 more by the deadline = 8
        {74, 4, false},  // 4 + 4.93
        {75, 5, true},   // 5 + 5 = 10, exactly the threshold
        {150, 10, true},
    };
    Shop s;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.days);
        const auto p = groupbuy::campaign_progress(s.c, s.campaign({{"kit_threshold", 10}, {"deadline", deadline_in(k.days)}}),
                                                   TODAY);
        EXPECT_EQ(p.days_left, k.days);
        EXPECT_EQ(p.committed_kits, k.committed);
        EXPECT_EQ(p.gap, 10 - k.committed);
        // With a threshold of 10, each committed kit is worth 10 %.
        EXPECT_DOUBLE_EQ(p.pct, static_cast<double>(k.committed) * 10.0);
        EXPECT_DOUBLE_EQ(p.kits_per_month, 2.0);
        EXPECT_EQ(p.on_track, k.on_track);
        EXPECT_EQ(p.product_code, QString("TR10"));
    }
}

TEST(GroupBuy, TheWindowFollowsTheDeadline) {
    struct Case {
        const char* what;
        db::Value deadline;
        double window;
        std::optional<long long> days_left;
    };
    // The window is the days left divided by 30, but never under one month: 45 days give 1.5,
    // while 10 days give 1.0 and not 0.33. A deadline that is past, missing or unreadable also
    // gets one month. days_left keeps its own value, so a past deadline shows as -3 and an
    // unreadable one as no value.
    const std::vector<Case> cases = {
        {"45 days away", deadline_in(45), 1.5, 45},
        {"10 days away", deadline_in(10), 1.0, 10},
        {"today", deadline_in(0), 1.0, 0},
        {"past", deadline_in(-3), 1.0, -3},
        {"missing", db::Value(), 1.0, std::nullopt},
        {"not a date", "soon", 1.0, std::nullopt},
        {"a stamp after the day", deadline_in(45) + "T12:00:00", 1.5, 45},
    };
    Shop s;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const auto p = groupbuy::campaign_progress(s.c, s.campaign({{"kit_threshold", 10}, {"deadline", k.deadline}}), TODAY);
        EXPECT_DOUBLE_EQ(p.window_months, k.window);
        EXPECT_EQ(p.days_left, k.days_left);
        // Even the longest window falls short: 1.5 months make 3 committed kits, and 3 more by the
        // deadline reach 6 of 10.
        EXPECT_FALSE(p.on_track) << "behind without days left, or short of the threshold";
    }
    // The gap closed: on track even past the deadline; a threshold of 0 gives 0 % and on track.
    const auto met = groupbuy::campaign_progress(s.c, s.campaign({{"kit_threshold", 2}, {"deadline", deadline_in(-3)}}), TODAY);
    // The one-month minimum still applies after the deadline, so 20 vials make 2 kits and meet the
    // threshold of 2.
    EXPECT_EQ(met.gap, 0);
    EXPECT_TRUE(met.on_track);
    EXPECT_DOUBLE_EQ(met.pct, 100.0);
    const auto none = groupbuy::campaign_progress(s.c, s.campaign({{"kit_threshold", 0}}), TODAY);
    // The percentage divides by the threshold, so 0 needs its own answer.
    EXPECT_DOUBLE_EQ(none.pct, 0.0);
    EXPECT_TRUE(none.on_track);
    // A window given overrides the deadline's; a negative one pools nothing.
    EXPECT_EQ(groupbuy::campaign_progress(s.c, s.campaign({{"kit_threshold", 10}}), TODAY, 3.0).committed_kits, 6);
    EXPECT_EQ(groupbuy::aggregate_demand(s.c, s.product, -2.0, TODAY).kits, 0);
    // NaN is refused with an exception, whereas a negative window is accepted and counts as no
    // demand.
    EXPECT_THROW(groupbuy::aggregate_demand(s.c, s.product, std::nan(""), TODAY), std::invalid_argument);
}

TEST(GroupBuy, HugeFiguresNeitherOverflowNorThrow) {
    // At 1e300 vials a month the kit count is far beyond a 64-bit integer. Converting such a
    // double directly is undefined in C++, so the count has to be limited first.
    Shop s(1e300);
    const auto p = groupbuy::campaign_progress(
        s.c, s.campaign({{"kit_threshold", std::numeric_limits<std::int64_t>::max()}, {"deadline", "9999-12-31"}}), TODAY);
    EXPECT_GT(p.committed_kits, 0);
    // The threshold is the largest 64-bit value, so the subtraction behind the gap is tested at
    // its extreme and must not wrap below zero.
    EXPECT_GE(p.gap, 0);
    EXPECT_FALSE(p.best_option) << "an order too large to count has no price";
    // A negative threshold is read as 0, which leaves no gap to close.
    const auto negative = groupbuy::campaign_progress(s.c, s.campaign({{"kit_threshold", -5}}), TODAY);
    EXPECT_EQ(negative.threshold, 0);
    EXPECT_EQ(negative.gap, 0);
}

TEST(GroupBuy, NudgeKitsFollowTheWeeksOfCover) {
    // 1 vial a week of a 10 mg vial; the supply opened today lasts `vials` weeks.
    test::TempDb db;
    auto& c = db.conn();
    // With this setting at 0 the weeks of cover equal the vials on hand, even for the client with
    // 18 vials.
    settings::set_setting(c, "shelf_life_days", "0");
    const Id tr = insert_row(c, "product", {{"code", "TR10"}, {"strength_mg", 10.0}, {"active", 1}});
    const Id other = insert_row(c, "product", {{"code", "RT10"}, {"strength_mg", 10.0}, {"active", 1}});
    struct Case {
        const char* name;
        double weeks;
        std::int64_t kits;
    };
    // The suggested order grows with the cover a client already has: 0 or 1 week gives 1 kit, 6 or
    // 10 weeks give 2, and 14 or 18 weeks give 4. The rows are inserted out of order of urgency,
    // so the sorting check below cannot pass on insertion order alone.
    const std::vector<Case> cases = {{"Six", 6, 2}, {"Ten", 10, 2}, {"Fourteen", 14, 4}, {"Eighteen", 18, 4},
                                     {"One", 1, 1}, {"None", 0, 1}};
    for (const Case& k : cases)
        insert_row(c, "person", {{"name", k.name}, {"stage", "active"}, {"product_id", tr}, {"weekly_dose_mg", 10.0},
                                 {"current_vials", k.weeks}, {"last_opened_date", dates::iso(TODAY)}});
    // This client is active and running low but takes another product, so the size check below
    // fails if the product filter is lost.
    insert_row(c, "person", {{"name", "Elsewhere"}, {"stage", "active"}, {"product_id", other}, {"weekly_dose_mg", 10.0},
                             {"current_vials", 3.0}, {"last_opened_date", dates::iso(TODAY)}});
    c.commit();

    const auto nudge = groupbuy::clients_to_nudge(c, tr, TODAY);
    ASSERT_EQ(nudge.size(), cases.size());
    for (std::size_t i = 1; i < nudge.size(); ++i)
        EXPECT_LE(nudge[i - 1].days_until_runout, nudge[i].days_until_runout) << "most urgent first";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto it = std::find_if(nudge.begin(), nudge.end(), [&](const auto& n) { return n.name == k.name; });
        // An assert and not an expect, because the lines after it dereference the iterator.
        ASSERT_NE(it, nudge.end());
        EXPECT_DOUBLE_EQ(it->weeks_left, k.weeks);
        EXPECT_EQ(it->kits, k.kits);
        // The reorder date is 14 days before the supply runs out. Six weeks of cover run out after
        // 42 days, so the date is 28 days from today; with no cover it lies 14 days in the past.
        EXPECT_EQ(it->reorder_date, TODAY.addDays(static_cast<long long>(k.weeks * 7) - 14));
    }
    // An unknown product gives an empty list and no exception.
    EXPECT_TRUE(groupbuy::clients_to_nudge(c, 999, TODAY).empty());
}

TEST(GroupBuy, TheResolverReadsATieredOfferingAndFallsBackToTheCatalogue) {
    Shop s;
    // The resolver is made once, before any offering exists, and the later checks expect it to see
    // rows added since. It must therefore read the database when called and not keep a copy from
    // its creation.
    const auto price = groupbuy::kit_price_resolver(s.c);
    // Only the catalogue: TR10 on the China channel is 85, 82 from 20 kits, 78 from 50.
    EXPECT_EQ(price(CHINA, "TR10", 1), 85.0);
    EXPECT_EQ(price(CHINA, "TR10", 20), 82.0);

    const Id tiered = s.offering(CHINA, 80.0);
    s.tier(tiered, 10, 70.0);
    s.tier(tiered, 25, 60.0);
    s.offering(CHINA, 0.0, 7.5);          // 7.5 a vial × 10: 75 a kit
    s.offering(CHINA, 1.0, 0.0, 0);       // inactive: passed over
    s.offering("US Warehouse", 1.0);      // another channel
    s.offering(CHINA, db::Value(), 0.0);  // no base price: passed over
    struct Case {
        double kits;
        double want;
    };
    // The answer is the cheapest live offering at that order size. At 9.5 kits the tiered offering
    // still asks its base of 80, so the per-vial one wins at 75. From 10 kits the tier of 70 beats
    // it, and from 25 the tier of 60 does.
    for (const Case& k : std::vector<Case>{{1, 75.0}, {9.5, 75.0}, {10, 70.0}, {24, 70.0}, {25, 60.0}, {100, 60.0}}) {
        SCOPED_TRACE(k.kits);
        EXPECT_EQ(price(CHINA, "TR10", k.kits), k.want);
    }
    // Another channel of the same product, an unknown code and a channel nobody sells on.
    EXPECT_EQ(price("US Warehouse", "TR10", 1), 1.0);
    // BC10 has no product row in this database, so its price can only come from the catalogue.
    EXPECT_EQ(price(CHINA, "BC10", 1), 80.0);
    EXPECT_EQ(price("Local Pickup", "TR10", 1), std::nullopt);
    EXPECT_EQ(price(CHINA, "NOPE", 1), std::nullopt);
}

TEST(GroupBuy, TheCheapestOrderThatReachesTheFloor) {
    {  // The catalogue prices the cover of exactly the threshold: 10 × 85 + 90 shipping.
        Shop s;
        // The demand of 4 kits is below the threshold, so the order is raised to the 10 kits of
        // the floor.
        const auto best = groupbuy::best_order_option(s.c, s.campaign({{"kit_threshold", 10}}), 4);
        ASSERT_TRUE(best);
        EXPECT_EQ(best->label, "cover");
        EXPECT_EQ(best->kits, 10);
        EXPECT_DOUBLE_EQ(best->total, 940.0);
        // The landed price spreads the whole total, shipping included, over the vials: 940 over 10
        // kits of 10 vials is 9.4.
        EXPECT_DOUBLE_EQ(best->landed_per_vial, 9.4);
    }
    {  // Two offerings on the channel: the cheaper after bulk breaks, at the demand when larger.
        Shop s;
        // The stored shipping cost replaces the default of 90 used in the block above.
        settings::set_setting(s.c, "ship_cost_per_order", 50.0);
        s.tier(s.offering(CHINA, 80.0), 12, 66.0);
        s.offering(CHINA, 70.0);
        const db::Row campaign = s.campaign({{"kit_threshold", 10}});
        // At 10 kits the tier that starts at 12 is out of reach, so the choice is between 80 and
        // 70.
        EXPECT_DOUBLE_EQ(groupbuy::best_order_option(s.c, campaign, 4)->price_per_kit, 70.0);
        const auto larger = groupbuy::best_order_option(s.c, campaign, 12);
        // A demand above the threshold sets the order size. At 12 kits the first offering drops to
        // 66 and becomes the cheaper one, for a total of 842.
        EXPECT_EQ(larger->kits, 12);
        EXPECT_DOUBLE_EQ(larger->price_per_kit, 66.0);
        EXPECT_DOUBLE_EQ(larger->total, 12 * 66.0 + 50.0);
    }
    {  // No channel named: the China catalogue; a channel nobody prices: no order.
        Shop s;
        EXPECT_DOUBLE_EQ(groupbuy::best_order_option(s.c, s.campaign({{"channel", db::Value()}}), 0)->price_per_kit,
                         85.0);
        EXPECT_FALSE(groupbuy::best_order_option(s.c, s.campaign({{"channel", "Local Pickup"}}), 3));
        // A campaign without a product gives no order, the same answer as for a channel without a
        // price.
        EXPECT_FALSE(groupbuy::best_order_option(s.c, s.campaign({{"product_id", db::Value()}}), 3));
    }
}

TEST(GroupBuy, ChannelsVialsPerKitAndProducts) {
    Shop s;
    // Two channels are listed even before any offering exists.
    EXPECT_EQ(groupbuy::available_channels(s.c), (std::vector<QString>{CHINA, "US Warehouse"}));
    s.offering("Zeta Direct", 1.0);
    s.offering("Alpha Lab", 1.0);
    s.offering("Alpha Lab", 2.0);
    s.offering("US Warehouse", 1.0);
    s.offering("   ", 1.0);
    s.offering("Hidden", 1.0, 0.0, 0);
    // The two standing channels keep their place at the front and the others follow by name,
    // though Zeta was added before Alpha. Repeated names appear once, and blank or inactive ones
    // are left out.
    EXPECT_EQ(groupbuy::available_channels(s.c),
              (std::vector<QString>{CHINA, "US Warehouse", "Alpha Lab", "Zeta Direct"}));

    struct Case {
        const char* stored;
        std::int64_t want;
    };
    // The setting is stored as text. A fraction is cut down to whole vials, so 12.7 gives 12.
    // Zero, negatives, words and a number too large for the integer type all fall back to 10.
    for (const Case& k : std::vector<Case>{{"10", 10}, {"12.7", 12}, {"0", 10}, {"-4", 10}, {"many", 10}, {"1e30", 10}}) {
        SCOPED_TRACE(k.stored);
        settings::set_setting(s.c, "default_kit_vial_count", k.stored);
        EXPECT_EQ(groupbuy::vials_per_kit(s.c), k.want);
    }

    insert_row(s.c, "product", {{"code", "BA10"}, {"name", "Bac water"}, {"active", 1}, {"tier", 1}});
    insert_row(s.c, "product", {{"code", "BACW"}, {"name", "Bac water"}, {"active", 1}});
    insert_row(s.c, "product", {{"code", "AB1"}, {"name", "Gone"}, {"active", 0}});
    insert_row(s.c, "product", {{"code", "BC10"}, {"name", "BPC"}, {"active", 1}, {"tier", 1}});
    s.c.commit();
    QStringList codes;
    for (const auto& p : groupbuy::campaign_products(s.c)) codes << p.code;
    // Both Bac water rows stay out although they are active, and AB1 stays out as inactive. BC10
    // comes before TR10 although its row was inserted later.
    EXPECT_EQ(codes, QStringList({"BC10", "TR10"}));
}

TEST(GroupBuy, SavingEditsTheOneCampaignInPlace) {
    Shop s;
    // Before the first save both calls return an empty optional, so callers must check before
    // using the campaign or its progress.
    EXPECT_FALSE(groupbuy::active_campaign(s.c));
    EXPECT_FALSE(groupbuy::readout(s.c, TODAY).progress);
    const Id id = groupbuy::save_campaign(s.c, {.name = "  July  ", .product_id = s.product, .kit_threshold = 12,
                                                .deadline = "2026-04-01", .reward_note = " ", .channel = CHINA});
    // The row is read through a reopened database and not through s.c, so the save must have been
    // committed to be found here.
    auto row = groupbuy::active_campaign(*s.db.reopen());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->integer("id"), id);
    EXPECT_EQ(row->text("name"), "July");
    EXPECT_EQ(row->integer("kit_threshold"), 12);
    EXPECT_EQ(row->text("deadline"), "2026-04-01");
    // The note was a single space: blank text is stored as NULL, and the spaces around the name
    // are trimmed.
    EXPECT_TRUE(row->is_null("reward_note"));

    const Id other = insert_row(s.c, "product", {{"code", "RT10"}, {"active", 1}});
    s.c.commit();
    // No id is passed, yet the same id comes back: a save overwrites the existing campaign, even
    // when the product changes.
    EXPECT_EQ(groupbuy::save_campaign(s.c, {.name = "August", .product_id = other, .kit_threshold = 5,
                                            .deadline = "", .reward_note = "free COA", .channel = "US Warehouse"}),
              id);
    row = groupbuy::active_campaign(s.c);
    EXPECT_EQ(s.c.scalar("SELECT COUNT(*) FROM group_buy")->as_integer(), 1);
    EXPECT_EQ(row->text("name"), "August");
    EXPECT_EQ(row->integer("product_id"), other);
    // An empty deadline clears the one saved earlier and does not leave it in place.
    EXPECT_TRUE(row->is_null("deadline"));
    EXPECT_EQ(row->text("reward_note"), "free COA");
    EXPECT_EQ(row->text("channel"), "US Warehouse");
    const auto read = groupbuy::readout(s.c, TODAY);
    EXPECT_EQ(read.campaign->integer("id"), id);
    EXPECT_EQ(read.progress->threshold, 5);
}

TEST(GroupBuy, ImpossibleCampaignsAreRefusedBeforeAnyWrite) {
    Shop s;
    // Valid in every field, so a case that changes one field can only be refused because of that
    // field.
    const groupbuy::CampaignFields good{.name = "July", .product_id = s.product, .kit_threshold = 10,
                                        .deadline = "2026-04-01", .channel = CHINA};
    struct Case {
        const char* what;
        groupbuy::CampaignFields fields;
        const char* sentence;
    };
    // Works on a copy, so the changes of one case don't carry over to the next.
    auto with = [&](auto change) {
        groupbuy::CampaignFields f = good;
        change(f);
        return f;
    };
    // 30 February has the right shape but is no real day. Text after the date is refused on
    // saving, although campaign_progress reads a stored deadline that carries a time after the
    // day.
    const std::vector<Case> cases = {
        {"no kits", with([](auto& f) { f.kit_threshold = 0; }), "The kit threshold must be at least 1 kit."},
        {"fewer than none", with([](auto& f) { f.kit_threshold = -3; }), "The kit threshold must be at least 1 kit."},
        {"30 February", with([](auto& f) { f.deadline = "2026-02-30"; }),
         "The deadline \u201c2026-02-30\u201d is not a date (YYYY-MM-DD)."},
        {"a date with more after it", with([](auto& f) { f.deadline = "2026-04-01 noon"; }),
         "The deadline \u201c2026-04-01 noon\u201d is not a date (YYYY-MM-DD)."},
        {"a gone product", with([](auto& f) { f.product_id = 999; }), "The campaign's product no longer exists."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The helper checks the exception type and that the database is unchanged, then hands back
        // the exception for its message to be compared.
        const auto e = test::expect_throws_unchanged<std::invalid_argument>(
            s.db, [&] { groupbuy::save_campaign(s.c, k.fields); });
        ASSERT_TRUE(e);
        EXPECT_STREQ(e->what(), k.sentence);
    }
}

}  // namespace groupbuy_tests
