// The fulfilment packet: its recipe, the quantities of one delivery and the drawdown.
#include "app/clients/fulfillment.h"
#include "app/core/settings.h"
#include "app/stock/supplies.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <map>
#include <optional>

namespace fulfillment_tests {

using namespace cw;
using test::insert_row;
using Id = std::int64_t;

namespace {

// Each test gets a product to deliver, a second product, a Bac water product with 20 vials on the
// shelf and four supplies with known counts. The starter recipe is built from these rows, which is
// why its five lines match the four supplies and the Bac water. A test that wants other stock
// changes it before making a packet.
class PacketTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();
    Id peptide = 0, other = 0, bac = 0, pads = 0, draw = 0, injectors = 0, mylar = 0;

    void SetUp() override {
        // 10 mg and 60 days are the inputs of the shots-per-vial cases: the strength divided by
        // the dose, capped by the shelf life in weeks.
        peptide = insert_row(c, "product", {{"code", "BPC"}, {"name", "Bepro"}, {"strength_mg", 10.0},
                                            {"shelf_life_days", 60.0}, {"active", 1}});
        other = insert_row(c, "product", {{"code", "TB"}, {"name", "Tebo"}, {"strength_mg", 10.0}, {"active", 1}});
        bac = insert_row(c, "product", {{"code", "BA10"}, {"name", "Bac water"}, {"active", 1}});
        c.commit();
        pads = supplies::add_supply(c, {.name = "Alcohol prep pads", .category = "alcohol pads", .qty_on_hand = 500.0});
        draw = supplies::add_supply(c, {.name = "Lab syringes 3mL", .category = "syringes", .qty_on_hand = 100.0});
        injectors = supplies::add_supply(c, {.name = "Easy Touch 31G", .category = "syringes", .qty_on_hand = 200.0});
        mylar = supplies::add_supply(c, {.name = "Mylar bag", .category = "packaging", .qty_on_hand = 50.0});
        shelf(bac, 20);
    }
    void shelf(Id product, double vials) {
        insert_row(c, "inventory_event", {{"event_date", "2026-01-01"}, {"product_id", product},
                                          {"movement_type", "starting_balance"}, {"qty_in", vials},
                                          {"status", "Closed"}});
        c.commit();
    }
    Id person(double weekly_dose) {
        const Id id = insert_row(c, "person", {{"name", "Ana"}, {"stage", "active"}, {"product_id", peptide},
                                               {"weekly_dose_mg", weekly_dose}});
        c.commit();
        return id;
    }
    // Keyed by name, so two lines with the same name would fold into one; where a duplicate
    // matters, a test also checks the size of the packet itself.
    static std::map<QString, double> quantities(const std::vector<fulfillment::KitLine>& packet) {
        std::map<QString, double> out;
        for (const auto& l : packet) out[l.name] = l.qty;
        return out;
    }
    double count(Id supply) { return supplies::get_supply(c, supply)->opt_real("qty_on_hand").value_or(0.0); }
};

}  // namespace

TEST_F(PacketTest, TheStarterRecipeForFourVials) {
    const fulfillment::Seeded first = fulfillment::seed_default_recipe(c);
    EXPECT_EQ(first.created, 5);
    EXPECT_FALSE(first.recipe_existed);
    // recipe_existed tells a second call, which adds nothing because the lines are there, from a
    // first call that found nothing to build from.
    const fulfillment::Seeded again = fulfillment::seed_default_recipe(c);
    EXPECT_EQ(again.created, 0);
    EXPECT_TRUE(again.recipe_existed);
    const auto packet = fulfillment::kit_for_product(c, peptide, 4);
    // With no person a vial gives the typical 8 shots. The pads take 1 a vial and 1 a shot, 1 × 4
    // + 1 × 8 × 4 = 36. Lab syringes go 1 a vial, Bac water comes to 0.3 a vial, and the 10
    // injectors and the bag are per order, whatever the vials.
    const std::map<QString, double> expected = {{"Alcohol prep pads", 36.0}, {"BA10 \u2014 Bac water", 1.2},
                                                {"Easy Touch 31G", 10.0},    {"Lab syringes 3mL", 4.0},
                                                {"Mylar bag", 1.0}};
    const auto got = quantities(packet);
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [name, qty] : expected) EXPECT_NEAR(got.at(name), qty, 1e-9) << name.toStdString();
    // Sorted by name in character-code order.
    for (std::size_t i = 1; i < packet.size(); ++i) EXPECT_LT(packet[i - 1].name, packet[i].name);
    // The Bac water is a product, so its line is counted in vials, and its on-hand figure comes
    // from the inventory events, not from a supply count.
    const auto bac_line = std::find_if(packet.begin(), packet.end(), [](const auto& l) { return l.unit == "vials"; });
    EXPECT_DOUBLE_EQ(bac_line->on_hand, 20.0);
    EXPECT_DOUBLE_EQ(bac_line->short_qty, 0.0);
}

TEST_F(PacketTest, ARecipeReadOnceGivesThePacketOfAnyVialsWithoutReadingAgain) {
    fulfillment::seed_default_recipe(c);
    const Id ana = person(2.5);
    // The recipe is read with the person, so the dose is already in it and packet_for needs
    // nothing but the number of vials.
    const fulfillment::PacketRecipe recipe = fulfillment::packet_recipe(c, peptide, ana);
    for (const double vials : {0.0, 1.0, 4.0, 7.5}) {
        SCOPED_TRACE(vials);
        std::vector<fulfillment::KitLine> packet;
        EXPECT_EQ(test::statements_during(c, [&] { packet = fulfillment::packet_for(recipe, vials); }), 0);
        const auto read = fulfillment::kit_for_product(c, peptide, vials, ana);
        ASSERT_EQ(packet.size(), read.size());
        for (std::size_t i = 0; i < packet.size(); ++i) {
            EXPECT_EQ(packet[i].name, read[i].name);
            // Compared exactly and not within a tolerance, so the two ways must agree to the last
            // bit.
            EXPECT_EQ(packet[i].qty, read[i].qty);
            EXPECT_EQ(packet[i].on_hand, read[i].on_hand);
            EXPECT_EQ(packet[i].short_qty, read[i].short_qty);
        }
    }
    // No vials: only what each order takes.
    const auto none = quantities(fulfillment::packet_for(recipe, 0.0));
    // Pads, lab syringes and Bac water depend on the vials, come to 0 and are left out of the
    // packet instead of being listed with 0.
    EXPECT_EQ(none, (std::map<QString, double>{{"Easy Touch 31G", 10.0}, {"Mylar bag", 1.0}}));
}

TEST_F(PacketTest, ShotsPerVialFollowTheDoseTheShelfLifeAndTheMode) {
    struct Case {
        std::optional<double> dose;  // none: no person
        bool dose_free;
        double shots;
    };
    // The second case works out as 10 ÷ 0.5 = 20 doses against 60 ÷ 7 = 8.57 weeks of shelf life,
    // rounded down to 8. In the last three the dose is not used, so the typical value stands in.
    const Case cases[] = {
        {2.5, false, 4},           // 10 mg ÷ 2.5 mg
        {0.5, false, 8},           // 20 doses, capped at 60 days ÷ 7
        {2.5, true, 8},            // dose-free: the typical value
        {std::nullopt, false, 8},  // no person
        {0.0, false, 8},           // no dose: the typical value
    };
    for (const Case& k : cases) {
        settings::set_setting(c, "dosing_safe", k.dose_free ? 1 : 0);
        const std::optional<Id> who = k.dose ? std::optional(person(*k.dose)) : std::nullopt;
        EXPECT_DOUBLE_EQ(fulfillment::shots_per_vial(c, peptide, who), k.shots) << k.dose.value_or(-1);
    }
    settings::set_setting(c, "dosing_safe", 0);
    settings::set_setting(c, "typical_shots_per_vial", "0");
    EXPECT_DOUBLE_EQ(fulfillment::shots_per_vial(c, peptide), 8.0);
    settings::set_setting(c, "typical_shots_per_vial", "6");
    EXPECT_DOUBLE_EQ(fulfillment::shots_per_vial(c, peptide), 6.0);

    // 4 shots a vial: 4 + 1 × 4 × 4 = 20 pads for 4 vials.
    fulfillment::seed_default_recipe(c);
    // The person's 4 shots win over the setting of 6, which would have given 4 + 6 × 4 = 28.
    EXPECT_DOUBLE_EQ(quantities(fulfillment::kit_for_product(c, peptide, 4, person(2.5))).at("Alcohol prep pads"), 20.0);
}

TEST_F(PacketTest, AProductsOverridesReplaceOrRemoveItsItems) {
    fulfillment::seed_default_recipe(c);
    // No rates are given, so they are all zero, and a product's line at zero takes the item out of
    // its packet.
    fulfillment::upsert_component(c, {.item_kind = "supply", .supply_id = mylar, .for_product_id = peptide});
    // The override replaces the global line as a whole: its per-vial rate of 0 counts too, so
    // nothing is left of the 1 a vial.
    fulfillment::upsert_component(c, {.item_kind = "supply", .supply_id = pads, .for_product_id = peptide, .per_shot = 2});
    const auto mine = quantities(fulfillment::kit_for_product(c, peptide, 4));
    EXPECT_FALSE(mine.contains("Mylar bag"));
    EXPECT_DOUBLE_EQ(mine.at("Alcohol prep pads"), 64.0);  // 2 × 8 × 4, one pads line
    // Five global lines less the bag; an override added beside the global pads line would make it
    // five again.
    EXPECT_EQ(fulfillment::kit_for_product(c, peptide, 4).size(), 4u);
    const auto theirs = quantities(fulfillment::kit_for_product(c, other, 4));
    EXPECT_DOUBLE_EQ(theirs.at("Mylar bag"), 1.0);
    EXPECT_DOUBLE_EQ(theirs.at("Alcohol prep pads"), 36.0);
    // A global line at all-zero rates never shows.
    const Id gauze = supplies::add_supply(c, {.name = "Gauze", .qty_on_hand = 10.0});
    fulfillment::upsert_component(c, {.item_kind = "supply", .supply_id = gauze});
    EXPECT_EQ(fulfillment::kit_for_product(c, other, 4).size(), 5u);
}

TEST_F(PacketTest, TheDrawdownTakesWhatIsThereAndReportsTheRest) {
    c.exec("DELETE FROM inventory_event");
    c.commit();
    shelf(bac, 0.5);
    supplies::update_supply(c, pads, {{"qty_on_hand", 20.0}});
    fulfillment::seed_default_recipe(c);
    const Id who = person(0.5);

    // Computed without the person, so the pads are at the typical 8 shots, 36 in all. The person
    // passed to consume_packet does not change the given lines and is there to be written on the
    // event.
    auto lines = fulfillment::kit_for_product(c, peptide, 4);
    for (auto& l : lines)
        if (l.name == "Lab syringes 3mL") l.qty = 0;  // set to 0 by the operator: neither drawn nor listed
    const fulfillment::PacketResult r = fulfillment::consume_packet(
        c, peptide, 4, {.person_id = who, .lines = lines, .label = "Packet for Ana", .when = "2026-05-02"});

    // Four lines are drawn: an item that runs out part way still counts as consumed for what it
    // gave, and is listed among the shortfalls as well.
    EXPECT_EQ(r.consumed.size(), 4u);
    ASSERT_EQ(r.shortfalls.size(), 2u);
    std::map<QString, std::pair<double, double>> shorts;
    for (const auto& s : r.shortfalls) shorts[s.name] = {s.needed, s.got};
    EXPECT_EQ(shorts.at("BA10 \u2014 Bac water"), std::make_pair(1.2, 0.5));
    EXPECT_EQ(shorts.at("Alcohol prep pads"), std::make_pair(36.0, 20.0));
    EXPECT_DOUBLE_EQ(count(pads), 0.0);
    EXPECT_DOUBLE_EQ(count(draw), 100.0);
    EXPECT_DOUBLE_EQ(count(injectors), 190.0);

    const auto events = c.query("SELECT * FROM inventory_event WHERE movement_type = 'fulfillment_use'");
    // Only the Bac water leaves an event, for the 0.5 drawn and not the 1.2 wanted; the supplies
    // are drawn down in their own counts.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_DOUBLE_EQ(events[0].real("qty_out"), 0.5);
    EXPECT_EQ(events[0].text("event_date"), QString("2026-05-02"));
    EXPECT_EQ(events[0].text("status"), QString("Closed"));
    EXPECT_EQ(events[0].text("notes"), QString("Packet for Ana"));
    EXPECT_EQ(events[0].text("source_label"), QString("Packet"));
    EXPECT_EQ(events[0].integer("person_id"), who);

    // Nothing on the shelf: no event, a shortfall drawn 0.
    const auto again = fulfillment::consume_packet(c, peptide, 4);
    EXPECT_EQ(c.query("SELECT id FROM inventory_event WHERE movement_type = 'fulfillment_use'").size(), 1u);
    bool bac_short = false;
    for (const auto& s : again.shortfalls) bac_short |= s.name.startsWith("BA10") && s.got == 0.0;
    EXPECT_TRUE(bac_short);
}

TEST_F(PacketTest, AFailurePartWayDrawsNothing) {
    fulfillment::seed_default_recipe(c);
    // Failing at the second supply and not at the first means there is already a draw to undo.
    test::FailAt fail(c, "UPDATE supply", 2);  // after the first supply draw
    test::expect_throws_unchanged<test::InjectedFailure>(db, [&] { fulfillment::consume_packet(c, peptide, 4); });
}

TEST_F(PacketTest, NothingToSeedAndRefusalsBeforeAnyWrite) {
    // Seeding finds nothing to use once the Bac water has another code and the supplies are gone.
    // It then reports 0 created with no recipe existing, which differs from a repeated seeding.
    c.exec("UPDATE product SET code = 'BAC' WHERE id = ?", {bac});
    c.exec("DELETE FROM supply");
    c.commit();
    const fulfillment::Seeded seeded = fulfillment::seed_default_recipe(c);
    EXPECT_EQ(seeded.created, 0);
    EXPECT_FALSE(seeded.recipe_existed);
    EXPECT_TRUE(fulfillment::list_components(c, std::nullopt, false).empty());

    test::expect_throws_unchanged<std::invalid_argument>(db, [&] {
        fulfillment::consume_packet(c, peptide, 4, {.when = "2026-02-30"});
    });
    test::expect_throws_unchanged<std::invalid_argument>(db, [&] {
        fulfillment::upsert_component(c, {.item_kind = "supply", .per_vial = std::nan("")});
    });
}

TEST_F(PacketTest, DescribesMissingItemsWithoutRaising) {
    const Id line = fulfillment::upsert_component(c, {.item_kind = "supply", .supply_id = pads, .per_order = 1});
    c.exec("UPDATE kit_component SET supply_id = NULL WHERE id = ?", {line});
    c.commit();
    const auto row = fulfillment::list_components(c).front();
    EXPECT_EQ(fulfillment::_describe(c, row).name, QString("(unset)"));
    const auto described = fulfillment::_describe(
        c, c.query("SELECT 'product' AS item_kind, 999 AS product_id, NULL AS supply_id").front());
    EXPECT_EQ(described.name, QString("(missing product)"));
    EXPECT_EQ(described.unit, QString("vials"));
}

TEST_F(PacketTest, TheEditorsLinesNameTheirItemsAndCarryTheStoredRates) {
    fulfillment::seed_default_recipe(c);
    // Inactive and for one product: it must stay out of the global lines and still appear in the
    // product's own list.
    const Id override_line = fulfillment::upsert_component(
        c, {.item_kind = "supply", .supply_id = mylar, .for_product_id = peptide, .per_order = 2, .active = false});
    const auto global = fulfillment::recipe_lines(c, std::nullopt);
    ASSERT_EQ(global.size(), 5u);
    // The editor's order is not the packet's: here BA10 comes before the pads, while a packet
    // sorts by name and has Alcohol first.
    EXPECT_EQ(global[0].name, QString("BA10 \u2014 Bac water"));
    EXPECT_EQ(global[0].dynamic, fulfillment::BAC_RATIO);
    EXPECT_EQ(global[1].name, QString("Alcohol prep pads"));
    EXPECT_EQ(global[1].dynamic, std::nullopt);
    EXPECT_DOUBLE_EQ(global[1].per_vial, 1.0);
    EXPECT_DOUBLE_EQ(global[1].per_shot, 1.0);
    const auto overrides = fulfillment::recipe_lines(c, peptide);  // inactive lines too
    ASSERT_EQ(overrides.size(), 1u);
    EXPECT_EQ(overrides[0].id, override_line);
    EXPECT_DOUBLE_EQ(overrides[0].per_order, 2.0);
    // A product without overrides gets an empty list, not the global lines.
    EXPECT_TRUE(fulfillment::recipe_lines(c, other).empty());
}

// A rate of 1e308 is a finite rate and is stored; the packet it makes for two vials is not.
TEST_F(PacketTest, RatesThatAreNoFigureAreRefusedByEveryRecipeWriter) {
    const Id line = fulfillment::upsert_component(c, {.item_kind = "supply", .supply_id = pads, .per_vial = 1});
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double rate;
        const char* sentence;  // none: stored
    };
    // Minus infinity gets the sentence for no number and not the one for a negative rate, so the
    // test for a finite rate comes first.
    const Case cases[] = {{std::nan(""), "A recipe rate is not a number."},
                          {inf, "A recipe rate is not a number."},
                          {-inf, "A recipe rate is not a number."},
                          {-1, "A recipe rate cannot be negative."},
                          {1e308, nullptr}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rate);
        // The writers try a rate in each position of set_rates, in an update of a line and in a
        // new line.
        const std::vector<std::function<void()>> writers = {
            [&] { fulfillment::set_rates(c, line, k.rate, 0, 0); },
            [&] { fulfillment::set_rates(c, line, 0, k.rate, 0); },
            [&] { fulfillment::set_rates(c, line, 0, 0, k.rate); },
            [&] { fulfillment::upsert_component(c, {.line_id = line, .item_kind = "supply", .supply_id = pads,
                                                    .per_vial = k.rate}); },
            [&] { fulfillment::upsert_component(c, {.item_kind = "supply", .supply_id = mylar, .per_order = k.rate}); },
        };
        for (const auto& write : writers) {
            if (!k.sentence) {
                write();
                continue;
            }
            const auto e = test::expect_throws_unchanged<std::invalid_argument>(db, write);
            ASSERT_TRUE(e);
            EXPECT_STREQ(e->what(), k.sentence);
        }
    }
    // The three set_rates calls run first and move 1e308 from one rate to the next; the update
    // after them puts it back in per_vial, which is what is read here.
    EXPECT_DOUBLE_EQ(fulfillment::list_components(c).front().real("per_vial"), 1e308);
    // Two vials at 1e308 each overflow a double to infinity, so the check has to be made on the
    // computed quantity and not just on the stored rate.
    const auto e = test::expect_throws_unchanged<std::invalid_argument>(db, [&] {
        fulfillment::consume_packet(c, peptide, 2);
    });
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->what(), "A packet quantity is not a number.");
}

// The packet's door: the vials of a computed packet and the quantities of a given one.
TEST_F(PacketTest, APacketOfNoFigureIsRefusedBeforeAnyDraw) {
    fulfillment::seed_default_recipe(c);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double figure;
        const char* vials_sentence;  // none: drawn
        const char* line_sentence;   // none: drawn (a line not above 0 is skipped)
    };
    const Case cases[] = {
        {std::nan(""), "The number of vials is not a number.", "A packet quantity is not a number."},
        {inf, "The number of vials is not a number.", "A packet quantity is not a number."},
        {-inf, "The number of vials is not a number.", "A packet quantity is not a number."},
        {-1, "The number of vials cannot be negative.", nullptr},
        // A finite count of vials, but the pads (one a vial and one a shot) come to infinity.
        {1e308, "A packet quantity is not a number.", nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.figure);
        const auto vials = [&] { fulfillment::consume_packet(c, peptide, k.figure, {.when = "2026-02-01"}); };
        // The good bag line comes before the bad one, so the unchanged check would catch a packet
        // that drew the bag before looking at the pads.
        const auto line = [&] {
            fulfillment::consume_packet(
                c, peptide, 1,
                {.lines = std::vector<fulfillment::KitLine>{
                     {.item_kind = "supply", .supply_id = mylar, .name = "Mylar bag", .qty = 1},
                     {.item_kind = "supply", .supply_id = pads, .name = "Alcohol prep pads", .qty = k.figure}},
                 .when = "2026-02-01"});
        };
        for (const auto& [write, sentence] : {std::pair{std::function<void()>(vials), k.vials_sentence},
                                              std::pair{std::function<void()>(line), k.line_sentence}}) {
            if (!sentence) {
                // A line of −1 is skipped and one of 1e308 takes what is left, but both of these
                // packets still draw a bag.
                write();
                continue;
            }
            const auto e = test::expect_throws_unchanged<std::invalid_argument>(db, write);
            ASSERT_TRUE(e);
            EXPECT_STREQ(e->what(), sentence);
        }
    }
    EXPECT_DOUBLE_EQ(count(pads), 0.0);  // drawn out by the line of 1e308
}

}  // namespace fulfillment_tests
