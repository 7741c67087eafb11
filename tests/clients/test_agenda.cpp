// The agenda over a real database with today fixed: each kind's items with their dates, texts
// and urgencies, the horizon, the order within a day, and a kind whose reading fails left out
// alone.
#include "app/clients/agenda.h"
#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/stock/supplies.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

namespace agenda_tests {

using namespace cw;
using agenda::AgendaItem;
using test::insert_row;

namespace {

using Id = std::int64_t;

// The whole agenda is measured from this date; it is a literal so that the expected days do not
// shift with the real clock.
const QDate TODAY(2026, 3, 1);

// Dates are built as offsets from TODAY, so day(10) is 11 March and day(-4) is 25 February 2026.
QString day(int offset) { return dates::iso(TODAY.addDays(offset)); }

// GoogleTest builds a new fixture for each test, so rows do not carry over. Members are
// constructed in the order declared: the fixed date is in place before the database opens, and the
// connection reference can be bound only once db exists.
class AgendaTest : public ::testing::Test {
protected:
    dates::FixedToday fixed{TODAY};
    test::TempDb db;
    db::Connection& c = db.conn();

    Id product(const QString& code) {
        const Id id = insert_row(c, "product", {{"code", code}, {"name", code + " name"}, {"strength_mg", 10.0},
                                                {"active", 1}});
        c.commit();
        return id;
    }
    // An active client taking one vial a week, whose `vials` were opened today.
    Id client(const QString& name, Id product_id, double vials) {
        // A weekly dose of 10 mg against vials of 10 mg makes the vial count equal the weeks of
        // supply, and opening them today means nothing has been used up yet. So 2.0 vials run out
        // in 14 days.
        const Id id = insert_row(c, "person", {{"name", name}, {"stage", "active"}, {"product_id", product_id},
                                               {"weekly_dose_mg", 10.0}, {"current_vials", vials},
                                               {"last_opened_date", day(0)}});
        c.commit();
        return id;
    }
    // Takes raw columns so that a test can leave out dates or set odd ones; the order starts
    // without lines.
    Id order(const test::Columns& cols) {
        const Id id = insert_row(c, "purchase_order", cols);
        c.commit();
        return id;
    }
    void line(Id order_id, Id product_id, double kits, db::Value per_kit) {
        insert_row(c, "order_line",
                   {{"order_id", order_id}, {"product_id", product_id}, {"qty_kits", kits}, {"vials_per_kit", per_kit}});
        c.commit();
    }
    // Passes no date, so the agenda has to take today from the fixed clock, whereas kinds() passes
    // TODAY outright. Both ways must give the same day.
    std::vector<AgendaItem> of_kind(const QString& kind, int horizon = 14) {
        std::vector<AgendaItem> out;
        for (const AgendaItem& item : agenda::agenda_items(c, std::nullopt, horizon))
            if (item.kind == kind) out.push_back(item);
        return out;
    }
    QStringList kinds(int horizon = 14) {
        QStringList out;
        for (const AgendaItem& item : agenda::agenda_items(c, TODAY, horizon)) out.append(item.kind);
        return out;
    }
};

}  // namespace

TEST_F(AgendaTest, AnEmptyDatabaseHasNothingDated) { EXPECT_TRUE(agenda::agenda_items(c).empty()); }

TEST_F(AgendaTest, UrgencyBandsFollowTheDaysOut) {
    // The cases sit on both sides of each boundary: -1 and 0, 0 and 1, SOON_DAYS and 4. Raising
    // SOON_DAYS to 4 would make the last two contradict each other.
    const std::pair<long long, const char*> cases[] = {
        {-10, "overdue"}, {-1, "overdue"}, {0, "today"}, {1, "soon"}, {agenda::SOON_DAYS, "soon"}, {4, "later"}};
    for (const auto& [days, urgency] : cases) EXPECT_EQ(agenda::urgency_of(days), QString(urgency)) << days;
    EXPECT_LT(agenda::URGENCY_ORDER.at("overdue"), agenda::URGENCY_ORDER.at("today"));
    EXPECT_LT(agenda::URGENCY_ORDER.at("soon"), agenda::URGENCY_ORDER.at("later"));
}

TEST_F(AgendaTest, PromoSupplyAndProspectItemsKeepToTheHorizon) {
    const Id tr = product("TR60");
    insert_row(c, "local_promo", {{"title", "Spring"}, {"product_id", tr}, {"discount_pct", 15.0}, {"ends", day(10)}});
    insert_row(c, "local_promo", {{"title", "Any"}, {"ends", day(0)}});  // no product, no discount
    // Ended yesterday, so it is dropped at every horizon below, unlike a prospect whose date has
    // passed.
    insert_row(c, "local_promo", {{"title", "Gone"}, {"discount_pct", 5.0}, {"ends", day(-1)}});
    insert_row(c, "local_promo", {{"title", "Off"}, {"discount_pct", 5.0}, {"ends", day(2)}, {"active", 0}});
    insert_row(c, "local_promo", {{"title", "Later"}, {"discount_pct", 20.0}, {"ends", day(25)}});
    insert_row(c, "person", {{"name", "Pia"}, {"stage", "prospect"}, {"pipeline_status", "very_warm"},
                             {"expected_start_date", day(3)}});
    // The time after the date must not stop it from being read. With no pipeline status, the
    // detail falls back to "prospect".
    insert_row(c, "person", {{"name", "Pat"}, {"stage", "prospect"}, {"expected_start_date", day(-4) + "T09:00"}});
    insert_row(c, "person", {{"name", "Quinn"}, {"stage", "prospect"}, {"pipeline_status", "hot"},
                             {"expected_start_date", day(20)}});
    // Text that is no date leaves this person out without disturbing the other prospects.
    insert_row(c, "person", {{"name", "Nobody"}, {"stage", "prospect"}, {"expected_start_date", "soon"}});
    c.commit();
    supplies::add_supply(c, {.name = "Syringes", .qty_on_hand = 2.5, .reorder_at = 5.0});
    // With 9 on hand against a reorder point of 5, this supply yields no item.
    supplies::add_supply(c, {.name = "Pads", .qty_on_hand = 9.0, .reorder_at = 5.0});

    // Fields in order: date, days out, kind, title, detail, urgency and the key of the page to
    // open.
    const AgendaItem spring{day(10), 10, "promo", "Promo ends \u2014 Spring", "15% off \u00b7 TR60", "later", "Promos"};
    const AgendaItem any{day(0), 0, "promo", "Promo ends \u2014 Any", "promo \u00b7 any product", "today", "Promos"};
    const AgendaItem later{day(25), 25, "promo", "Promo ends \u2014 Later", "20% off \u00b7 any product", "later", "Promos"};
    const AgendaItem pia{day(3), 3, "prospect", "Follow up \u2014 Pia", "expected start \u00b7 very warm", "soon", "Pipeline"};
    const AgendaItem pat{day(-4), -4, "prospect", "Follow up \u2014 Pat", "expected start \u00b7 prospect", "overdue",
                         "Pipeline"};
    const AgendaItem quinn{day(20), 20, "prospect", "Follow up \u2014 Quinn", "expected start \u00b7 hot", "later", "Pipeline"};
    // A supply has no date of its own, so a low one is dated today and shows even at horizon 0.
    const AgendaItem syringes{day(0), 0, "supply", "Reorder supply \u2014 Syringes", "2.5 on hand \u00b7 reorder at 5",
                              "today", "Supplies"};
    struct Case {
        int horizon;
        std::vector<AgendaItem> expected;
    };
    // The lists run by date, and on day 0 the promo comes before the supply. The horizon cuts off
    // later items but not overdue ones: Pat, four days late, stays at horizon 0.
    const Case cases[] = {
        {14, {pat, any, syringes, pia, spring}},
        {0, {pat, any, syringes}},
        {30, {pat, any, syringes, pia, spring, quinn, later}},
        {-5, {pat, any, syringes}},  // a negative horizon counts as 0
    };
    for (const Case& k : cases) EXPECT_EQ(agenda::agenda_items(c, std::nullopt, k.horizon), k.expected) << k.horizon;
}

TEST_F(AgendaTest, AReorderItemIsDatedAtTheReorderDateAndStaysOnceOverdue) {
    const Id tr = product("TR60");
    client("Ann", tr, 2.0);   // runs out in two weeks, so the reorder date is today
    client("Bo", tr, 0.58);   // out in four days: the reorder date ten days ago
    client("Cy", tr, 20.0);   // twenty weeks away
    // Horizon 0 keeps what is due today or overdue. Cy's reorder date is 140 − 14 = 126 days away
    // and drops out.
    const auto items = of_kind("reorder", 0);
    ASSERT_EQ(items.size(), 2u);
    // Bo was added after Ann but comes first, having the earlier date. 0.58 weeks is about four
    // days, and 4 − 14 gives -10.
    EXPECT_EQ(items[0].title, QString("Bo \u2014 reorder TR60"));
    EXPECT_EQ(items[0].days_out, -10);
    EXPECT_EQ(items[0].urgency, QString("overdue"));
    EXPECT_EQ(items[0].detail, QString("0.6w left of supply"));
    EXPECT_EQ(items[0].nav_key, QString("Customers"));
    EXPECT_EQ(items[1].title, QString("Ann \u2014 reorder TR60"));
    EXPECT_EQ(items[1].date, day(0));
    EXPECT_EQ(items[1].detail, QString("2.0w left of supply"));
}

TEST_F(AgendaTest, AnOrderOnItsWayIsExpectedAfterTheFallbackLead) {
    const Id a = product("A");
    // Carries neither a sent nor an ordered date, so the day it was created is what the fallback
    // lead counts from; the time of day is ignored.
    const Id ordered = order({{"status", "Ordered"}, {"created_at", day(0) + " 10:00:00"}});
    line(ordered, a, 2, 10);
    line(ordered, a, 1, 0);  // a kit of an old line holds 10 vials
    order({{"status", "Draft"}, {"ordered_date", day(0)}});
    order({{"status", "Received"}, {"ordered_date", day(0)}});
    // Still marked Ordered, but its delivered date takes it off the list of orders on their way.
    order({{"status", "Ordered"}, {"ordered_date", day(-30)}, {"delivered_date", day(-2)}});

    const auto items = of_kind("delivery", 14);
    ASSERT_EQ(items.size(), 1u);
    // Created today plus the fallback lead of 14 days.
    EXPECT_EQ(items[0].date, day(14));
    EXPECT_EQ(items[0].title, QString("Delivery expected \u2014 A"));
    // 2 × 10 + 1 × 10 = 30 vials, the second line counting 10 per kit in place of its stored 0.
    EXPECT_EQ(items[0].detail, QString("30 vials \u00b7 Sent"));
    EXPECT_EQ(items[0].nav_key, QString("Stock"));
    // A delivery 14 days out lies beyond a horizon of 7.
    EXPECT_TRUE(of_kind("delivery", 7).empty());
}

TEST_F(AgendaTest, AnOrderSentTodayWithNothingLearnedIsExpectedTodayAndNamesItsStage) {
    // Unlike the order in the previous test, this one has a sent date, and no fallback lead is
    // added to it: it must show up at horizon 0. The tracking number turns its stage from "Sent"
    // to "Shipped".
    const Id shipped = order({{"status", "Ordered"}, {"sent_date", day(0)}, {"tracking_number", "1Z"}});
    insert_row(c, "order_line", {{"order_id", shipped}, {"qty_kits", 0.0}});  // no product, so no code
    c.commit();
    const auto items = of_kind("delivery", 0);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].urgency, QString("today"));
    EXPECT_EQ(items[0].title, QString("Delivery expected \u2014 order"));
    // The line has zero kits, so the detail leaves out the vial count and gives the stage alone.
    EXPECT_EQ(items[0].detail, QString("Shipped"));
}

TEST_F(AgendaTest, AGroupBuyWithoutANameIsNamedByItsProduct) {
    const Id tr = product("TR60");
    insert_row(c, "group_buy", {{"product_id", tr}, {"kit_threshold", 5}, {"deadline", day(6)}});
    c.commit();
    const auto items = of_kind("group_buy");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, QString("Group buy deadline \u2014 TR60"));
    EXPECT_EQ(items[0].detail, QString("0/5 kits \u00b7 needs a push"));
    EXPECT_EQ(items[0].nav_key, QString("Group Buy"));
    // The deadline is six days out, one day past this horizon.
    EXPECT_TRUE(of_kind("group_buy", 5).empty());
}

TEST_F(AgendaTest, OnOneDateAReorderComesBeforeADeliveryBeforeASupply) {
    // Two weeks of supply put the reorder date on today, the same day as the delivery and the
    // supply below, so the order among them does not come from their dates.
    client("Ann", product("TR60"), 2.0);
    order({{"status", "Ordered"}, {"sent_date", day(0)}});
    supplies::add_supply(c, {.name = "Pads", .reorder_at = 5.0});
    EXPECT_EQ(kinds(0), (QStringList{"reorder", "delivery", "supply"}));
}

TEST_F(AgendaTest, AKindThatCannotBeReadIsLeftOutAndTheOthersStay) {
    const Id tr = product("TR60");
    client("Ann", tr, 2.0);
    order({{"status", "Ordered"}, {"sent_date", day(0)}});
    supplies::add_supply(c, {.name = "Pads", .reorder_at = 5.0});
    insert_row(c, "local_promo", {{"title", "Spring"}, {"ends", day(1)}});
    c.commit();
    // The starting state must hold before anything is broken, or the comparisons below would prove
    // nothing.
    ASSERT_EQ(kinds(), (QStringList{"reorder", "delivery", "supply", "promo"}));

    struct Case {
        const char* what;
        std::function<void()> breaks;
        std::function<void()> mends;
    };
    // Each case breaks the reading of deliveries in its own way and then undoes it. The fixed ids
    // let the second step delete exactly the row the first one added.
    const Case cases[] = {
        {"an order's sent day that is no date",
         [&] { order({{"id", 90}, {"status", "Ordered"}, {"sent_date", "garbage"}}); },
         [&] { c.exec("DELETE FROM purchase_order WHERE id = 90"); }},
        {"a fallback lead that is no number",
         [&] {
             order({{"id", 91}, {"status", "Ordered"}, {"created_at", day(0)}});  // dated by the fallback lead alone
             // The setting matters here through order 91: the order from the setup has a sent date
             // and does not need the fallback lead.
             settings::set_setting(c, "reorder_lead_days", "two weeks");
         },
         [&] {
             c.exec("DELETE FROM purchase_order WHERE id = 91");
             settings::set_setting(c, "reorder_lead_days", "14");
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.breaks();
        // The sound order sent today disappears too, because a failed reading drops its whole
        // kind. The reorder item stays, even with the unreadable lead in the settings.
        EXPECT_EQ(kinds(), (QStringList{"reorder", "supply", "promo"}));
        k.mends();
        c.commit();
        // Checks that the data is whole again, so that the next case starts from the same four
        // items and a failure there belongs to that case.
        EXPECT_EQ(kinds(), (QStringList{"reorder", "delivery", "supply", "promo"}));
    }
}

}  // namespace agenda_tests
