/*
 * Checks the figures kept on clients and products against a temporary database: prices after
 * discounts, monthly economics, reorder alerts and suggested prices. Each test stores settings and
 * rows through the small insert helpers, then calls the function under test with a fixed TODAY
 * where a date matters, so results can be worked out by hand. Book supplies clients for the
 * run-rate and Clinic supplies clients whose vials run out on a chosen day. Some tests also count
 * SQL statements, to hold that number steady as the book grows.
 */
#include "app/clients/franchisee.h"

#include "app/clients/scoring.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QStringList>

#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace franchisee_tests {

using namespace cw;
using std::nullopt;

namespace {

using Id = std::int64_t;
using Columns = std::vector<std::pair<QString, db::Value>>;

// Inserts a row with the given columns (names are the test's own constants).
Id insert(db::Connection& conn, const QString& table, const Columns& cols) {
    // Names, marks and values grow in step, so the nth mark receives the nth value. Table and
    // column names go into the SQL text directly, as these cannot be bound.
    QStringList names, marks;
    db::Params params;
    for (const auto& [name, value] : cols) {
        names << name;
        marks << "?";
        params.push_back(value);
    }
    conn.exec("INSERT INTO " + table + " (" + names.join(", ") + ") VALUES (" + marks.join(", ") + ")", params);
    // Has to be read before another insert on the same connection replaces it.
    return conn.last_insert_id();
}

// The row has to exist, because the result is dereferenced without a check; callers pass an id
// that insert just returned.
db::Row row_of(db::Connection& conn, const QString& table, Id id) {
    return *conn.query_one("SELECT * FROM " + table + " WHERE id = ?", {id});
}

// Steps must not be empty, since the name uses the last one. The name combines the count and the
// last week, so {1, 9} gives 'L209' and ladders of different shape get different names.
Id add_ladder(db::Connection& conn, const std::vector<std::pair<int, double>>& steps) {
    const Id t = insert(conn, "dose_template", {{"name", QString("L%1").arg(steps.size() * 100 + steps.back().first)}});
    for (const auto& [week, dose] : steps)
        insert(conn, "dose_step", {{"template_id", t}, {"week_start", week}, {"weekly_dose_mg", dose}});
    return t;
}

// Handed to the functions as an argument, so these tests need no pinned clock.
const QDate TODAY(2026, 3, 2);

}  // namespace

// ---------------------------------------------------------------- prices and shelf arguments

TEST(Franchisee, EffectivePricePerVial) {
    struct Case {
        const char* what;
        db::Value price_full;
        std::optional<QString> kit_tier;
        std::optional<Id> wholesale_tier;
        bool wholesale_on;
        double expected;
    };
    // The kit tier picks the base price, then the wholesale tier takes its share off. Gold pays
    // 100 × 0.65 = 65 and Silver on a full kit pays 80 × 0.75 = 60. The tier text is matched
    // without regard to blanks and letter case, and a full tier without a full price falls back to
    // the unit price. Tier 0 and NULL both mean no discount.
    const std::vector<Case> cases = {
        {"Gold client, wholesale on", {}, QString("Unit"), 3, true, 65.0},
        {"Gold client, wholesale off", {}, QString("Unit"), 3, false, 100.0},
        {"blank-padded full tier", 80.0, QString(" full "), 0, true, 80.0},
        {"full tier with a Silver discount", 80.0, QString(" full "), 2, true, 60.0},
        {"full tier without a full price", {}, QString("Full"), nullopt, true, 100.0},
        {"NULL tiers", {}, nullopt, nullopt, true, 100.0},
    };
    test::TempDb db;
    auto& conn = db.conn();
    for (const auto& c : cases) {
        // Has to come before the call below, because wholesale_discounts reads the switch and
        // returns an empty table when it is off.
        settings::set_setting(conn, "wholesale_enabled", c.wholesale_on ? "1" : "0");
        const Id p = insert(conn, "product", {{"code", "P"}, {"price_unit", 100.0}, {"price_full_kit", c.price_full}});
        EXPECT_NEAR(franchisee::eff_price_per_vial(row_of(conn, "product", p), c.kit_tier, c.wholesale_tier,
                                                   franchisee::wholesale_discounts(conn)),
                    c.expected, 1e-9)
            << c.what;
    }
}

TEST(Franchisee, StoredSettingsThatAreNotNumbersReadAsDefaults) {
    test::TempDb db;
    auto& conn = db.conn();
    // Text that is no number leaves the switch off, and no discount applies.
    settings::set_setting(conn, "wholesale_enabled", "yes");
    EXPECT_FALSE(franchisee::wholesale_enabled(conn));
    EXPECT_TRUE(franchisee::wholesale_discounts(conn).empty());
    settings::set_setting(conn, "wholesale_enabled", "1.0");
    EXPECT_TRUE(franchisee::wholesale_enabled(conn));
    // With the switch on, tier 3 is the 35% behind the Gold price of 65.
    EXPECT_DOUBLE_EQ(franchisee::wholesale_discounts(conn).at(3), 0.35);
}

TEST(Franchisee, DoseFreeSwitch) {
    struct Case {
        const char* stored;
        bool on;
    };
    // Blank text and any spelling of zero are off, everything else is on. Note the difference from
    // the wholesale switch: 'yes' turns this one on.
    const std::vector<Case> cases = {{"0", false}, {"", false}, {" ", false}, {"0.0", false},
                                     {"1", true},  {"2", true}, {"0.5", true}, {"yes", true}};
    test::TempDb db;
    auto& conn = db.conn();
    for (const auto& c : cases) {
        settings::set_setting(conn, "dosing_safe", c.stored);
        EXPECT_EQ(franchisee::dose_free(conn), c.on) << "'" << c.stored << "'";
    }
    // A row that is missing altogether reads like an empty one.
    conn.exec("DELETE FROM setting WHERE key = 'dosing_safe'");
    conn.commit();
    EXPECT_FALSE(franchisee::dose_free(conn));
}

TEST(Franchisee, ShelfArguments) {
    struct Case {
        const char* what;
        db::Value product_shelf;
        const char* global_shelf;
        bool ladder;
        int week;  // today's ladder week when on the ladder
        std::optional<double> life;
        double buffer;
    };
    // The product's own shelf life wins if it is above zero, then the global one, and zero in both
    // places means none. The buffer follows from that: 0 without a shelf life, 7 days while the
    // dose is still climbing, and 12 once it is steady, either off the ladder or from its top step
    // onward.
    const std::vector<Case> cases = {
        {"own shelf life while the global one is off", 30.0, "0", false, 0, 30.0, 12.0},
        {"neither set", {}, "0", false, 0, nullopt, 0.0},
        {"own shelf life of 0 falls to the global", 0.0, "60", false, 0, 60.0, 12.0},
        {"climbing in week 3 of 9", {}, "60", true, 3, 60.0, 7.0},
        {"week 9 is the top step", {}, "60", true, 9, 60.0, 12.0},
        {"past the top step", {}, "60", true, 12, 60.0, 12.0},
    };
    test::TempDb db;
    auto& conn = db.conn();
    // Two steps are enough: the dose climbs from week 1 and reaches its top in week 9.
    const Id t = add_ladder(conn, {{1, 1.0}, {9, 4.0}});
    for (const auto& c : cases) {
        settings::set_setting(conn, "shelf_life_days", c.global_shelf);
        const Id p = insert(conn, "product", {{"code", "P"}, {"shelf_life_days", c.product_shelf}});
        // Week 1 begins on the start date itself, so week 3 needs a start 14 days back. Cases off
        // the ladder carry week 0 and never use this date.
        const QString start = dates::iso(TODAY.addDays(-7 * (c.week - 1)));
        Columns cols = {{"name", "C"}, {"stage", "active"}, {"weekly_dose_mg", 2.0}};
        // Without a ladder the client stays on the fixed weekly dose set above.
        if (c.ladder) {
            cols.emplace_back("dose_template_id", t);
            cols.emplace_back("titration_start_date", start);
        }
        const Id person = insert(conn, "person", cols);
        const auto steps = franchisee::dose_templates_steps(conn);
        // Kept in a variable because shelf_args takes its address.
        const db::Row product = row_of(conn, "product", p);
        const auto args = franchisee::shelf_args(conn, row_of(conn, "person", person), steps, TODAY, nullopt, &product);
        EXPECT_EQ(args.shelf_life_days, c.life) << c.what;
        EXPECT_EQ(args.vial_buffer_days, c.buffer) << c.what;
    }
    // Without settings at hand the dose model is pure.
    const Id person = insert(conn, "person", {{"name", "C"}});
    // The overload without a connection has no global setting to read and gets no product here, so
    // both figures stay at none.
    const auto args = franchisee::shelf_args(row_of(conn, "person", person), {}, TODAY, nullopt);
    EXPECT_EQ(args.shelf_life_days, nullopt);
    EXPECT_EQ(args.vial_buffer_days, 0.0);
}

// ---------------------------------------------------------------- one client's economics

TEST(Franchisee, OneClientsEconomics) {
    // 7 mg a week from 15 mg vials is 2 vials a month; landed cost 10 + 90 ÷ 20 + 2 = 16.5.
    struct Case {
        const char* what;
        db::Value price;
        const char* dose_free;
        db::Value typical;
        double revenue;
        double gross;
        double vials;
    };
    // 7 mg a week is 1 mg a day, so 30 days use 30 mg, or two 15 mg vials. At 100 a vial that
    // brings in 200 and leaves 2 × (100 - 16.5) = 167. Without a price the cost still counts, so
    // gross turns negative at -33. In dose-free mode the 3 planned vials replace the 2 from the
    // dose, and without a planning rate there are no vials and so no money either.
    const std::vector<Case> cases = {
        {"dose model", 100.0, "0", 3.0, 200.0, 2 * 83.5, 2.0},
        {"no sell price", {}, "0", 3.0, 0.0, -2 * 16.5, 2.0},
        {"dose-free takes the planning rate, not the dose", 100.0, "1", 3.0, 300.0, 3 * 83.5, 3.0},
        {"dose-free without a planning rate", 100.0, "1", {}, 0.0, 0.0, 0.0},
    };
    test::TempDb db;
    auto& conn = db.conn();
    for (const auto& c : cases) {
        settings::set_setting(conn, "dosing_safe", c.dose_free);
        const Id p = insert(conn, "product", {{"code", "P"}, {"strength_mg", 15.0}, {"price_unit", c.price},
                                              {"cost_per_vial", 10.0}, {"typical_vials_per_month", c.typical}});
        const Id person = insert(conn, "person", {{"name", "C"}, {"stage", "active"}, {"product_id", p},
                                                  {"weekly_dose_mg", 7.0}, {"kit_tier", "Unit"}});
        const db::Row product = row_of(conn, "product", p);
        // The same in each case: landed cost depends neither on the sell price nor on the dosing
        // mode.
        EXPECT_NEAR(franchisee::landed_cost(conn, product), 16.5, 1e-9) << c.what;
        const auto e = franchisee::_person_economics(conn, row_of(conn, "person", person), product, nullopt, {}, {},
                                                     nullopt, TODAY);
        EXPECT_NEAR(e.revenue, c.revenue, 1e-9) << c.what;
        EXPECT_NEAR(e.gross, c.gross, 1e-9) << c.what;
        EXPECT_NEAR(e.vials, c.vials, 1e-9) << c.what;
    }
}

TEST(Franchisee, StackEconomicsSumsKnownProductsAtThePersonsDiscount) {
    test::TempDb db;
    auto& conn = db.conn();
    settings::set_setting(conn, "wholesale_enabled", "1");
    // With shipping and add-ins at zero, the landed cost is the product's own 10.
    settings::set_setting(conn, "ship_cost_per_order", "0");
    settings::set_setting(conn, "addin_cost_per_vial", "0");
    const Id p = insert(conn, "product", {{"code", "P"}, {"strength_mg", 15.0}, {"price_unit", 100.0},
                                          {"price_half_kit", 80.0}, {"cost_per_vial", 10.0}});
    // Stored and used by a stack item, but taken out of the map below. Its item has to be skipped
    // without an error and without adding vials.
    const Id gone = insert(conn, "product", {{"code", "G"}, {"strength_mg", 15.0}, {"price_unit", 100.0}});
    const Id person = insert(conn, "person", {{"name", "C"}, {"stage", "active"}, {"wholesale_tier", 1}});
    // The same product twice under different kit tiers, so each item has to take the price of its
    // own tier, 100 and 80.
    insert(conn, "stack_item", {{"person_id", person}, {"product_id", p}, {"weekly_dose_mg", 7.0}, {"kit_tier", "Unit"}});
    insert(conn, "stack_item", {{"person_id", person}, {"product_id", p}, {"weekly_dose_mg", 7.0}, {"kit_tier", "half"}});
    insert(conn, "stack_item", {{"person_id", person}, {"product_id", gone}, {"weekly_dose_mg", 7.0}});
    auto products = franchisee::products_by_id(conn);
    products.erase(gone);
    const auto params = franchisee::economics_params(conn);
    const auto discounts = franchisee::wholesale_discounts(conn);
    // Bronze takes 15%: 2 vials at 85 and 2 at 68, each against a cost of 10.
    const auto e = franchisee::stack_economics(conn, person, products, params, {}, discounts, 1, nullopt, TODAY);
    // 170 + 136 = 306 in revenue and 150 + 116 = 266 gross; the item whose product is gone adds
    // nothing to either.
    EXPECT_NEAR(e.revenue, 2 * 85.0 + 2 * 68.0, 1e-9);
    EXPECT_NEAR(e.gross, 2 * 75.0 + 2 * 58.0, 1e-9);
    EXPECT_NEAR(e.vials, 4.0, 1e-9);
    // A person without stack items gets the zero value, not an error.
    EXPECT_EQ(franchisee::stack_economics(conn, 999, products, params, {}, discounts, 1, nullopt, TODAY),
              franchisee::PersonEconomics{});
}

// ---------------------------------------------------------------- the run-rate

namespace {

struct Book {
    test::TempDb db;
    Id p = 0;      // 100 a vial, 2 vials a month
    Id q = 0;      // 50 a vial, 1 vial a month
    Id prospect = 0;

    // Dose-free on flat planning rates with nothing but the sell price, so every figure is
    // the rate times the price.
    Book() {
        // The order of the steps matters little here, but all three settings are needed: a
        // leftover shipping or add-in cost would pull gross below revenue.
        auto& conn = db.conn();
        settings::set_setting(conn, "dosing_safe", "1");
        settings::set_setting(conn, "ship_cost_per_order", "0");
        settings::set_setting(conn, "addin_cost_per_vial", "0");
        p = insert(conn, "product", {{"code", "P"}, {"price_unit", 100.0}, {"typical_vials_per_month", 2.0}});
        q = insert(conn, "product", {{"code", "Q"}, {"price_unit", 50.0}, {"typical_vials_per_month", 1.0}});
    }
    // The stage doubles as the name. Eligibility and percentage default to NULL; an eligible
    // client without a percentage of their own pays the default 15%, as in 200 × 0.15 = 30.
    Id person(const char* stage, db::Value product, db::Value eligible = {}, db::Value pct = {}) {
        return insert(db.conn(), "person", {{"name", stage}, {"stage", stage}, {"product_id", product},
                                            {"commission_eligible", eligible}, {"commission_pct", pct}});
    }
    // A stack item without a dose. In dose-free mode its vials come from the product's planning
    // rate.
    void stack(Id person, Id product) {
        insert(db.conn(), "stack_item", {{"person_id", person}, {"product_id", product}, {"kit_tier", "Unit"}});
    }
    void add_clients() {
        // One client for each rule of the summary. Calling this again adds the same set once more,
        // which is how the statement count test enlarges the book.
        person("active", p, 1);                    // gross 200, commission 30
        // Carries a rate of 20% but is not eligible at first, so the rate must be ignored until a
        // test switches eligibility on.
        stack(person("active", p, 0, 0.2), q);     // gross 250, not eligible
        prospect = person("prospect", p);          // gross 200
        // A missing main product drops the whole client, even though the stacked product exists.
        stack(person("active", 999, 1), q);        // its product is gone: nothing, stack included
        stack(person("paused", p, 1), q);          // adds nothing
        person("archived", p, 1);
    }
};

}  // namespace

TEST(Franchisee, MoneySummaryOfTheBook) {
    Book b;
    b.add_clients();
    auto& conn = b.db.conn();
    // Starts below any accepted score, so the assertion after the loop fails if the prospect was
    // not scored at all.
    double score = -1;
    for (const auto& s : scoring::score_prospects(conn))
        if (s.person_id == b.prospect) score = s.suggested;
    ASSERT_GE(score, 0.0);

    // Two clients count. The first brings 2 × 100 = 200 and the second 200 plus 1 × 50 from the
    // stack, together 450 on 5 vials. Gross equals revenue because nothing here costs anything,
    // and net is 450 - 30 = 420.
    const auto m = franchisee::money_summary(conn, TODAY);
    EXPECT_NEAR(m.active_revenue, 450.0, 1e-9);
    EXPECT_NEAR(m.active_gross, 450.0, 1e-9);
    EXPECT_NEAR(m.active_commission, 30.0, 1e-9);
    EXPECT_NEAR(m.active_net, 420.0, 1e-9);
    EXPECT_EQ(m.active_count, 2);
    EXPECT_NEAR(m.active_monthly_vials, 5.0, 1e-9);
    EXPECT_NEAR(m.prospect_revenue_unweighted, 200.0, 1e-9);
    EXPECT_NEAR(m.prospect_gross_unweighted, 200.0, 1e-9);
    // The weight is the score that scoring suggests for this prospect, used as a fraction of the
    // gross.
    EXPECT_NEAR(m.prospect_gross_weighted, 200.0 * score, 1e-9);
    EXPECT_EQ(m.prospect_count, 1);

    // A client's own commission_pct; and the dose model counts no vials without a dose.
    conn.exec("UPDATE person SET commission_eligible = 1 WHERE commission_pct = 0.2");
    conn.commit();
    EXPECT_NEAR(franchisee::money_summary(conn, TODAY).active_commission, 30.0 + 50.0, 1e-9);
    // Under the dose model these clients have no dose and the products no strength, so revenue
    // falls to zero while the clients are still counted.
    settings::set_setting(conn, "dosing_safe", "0");
    const auto dosed = franchisee::money_summary(conn, TODAY);
    EXPECT_EQ(dosed.active_count, 2);
    EXPECT_EQ(dosed.active_revenue, 0.0);
}

TEST(Franchisee, MoneySummaryReadsEachTableOncePerComputation) {
    // Both modes are measured, since each takes its own way to the vials.
    for (const char* dose_free : {"0", "1"}) {
        // Builds a book of the given size and counts the statements of a single summary. The hook
        // is set only after the setup, so the inserts are not counted.
        auto count = [&](int rounds) {
            Book b;
            settings::set_setting(b.db.conn(), "dosing_safe", dose_free);
            for (int i = 0; i < rounds; ++i) b.add_clients();
            int n = 0;
            b.db.conn().before_statement = [&](const QString&) { ++n; };
            franchisee::money_summary(b.db.conn(), TODAY);
            // The hook refers to n, which is destroyed before the book is, so it must be removed
            // while n still exists.
            b.db.conn().before_statement = nullptr;
            return n;
        };
        // Equal counts for one and five rounds show that no query is made per client; the number
        // itself is left open.
        EXPECT_EQ(count(1), count(5)) << "dose-free " << dose_free;
    }
}

// ---------------------------------------------------------------- reorder alerts

namespace {

// 10 mg a week from 10 mg vials: one vial a week, so one vial opened on `opened` runs out
// seven days later.
struct Clinic {
    test::TempDb db;
    Id p = 0;
    Id q = 0;
    Id r = 0;  // carries its own lead of 30 days
    Clinic() {
        auto& conn = db.conn();
        p = insert(conn, "product", {{"code", "P"}, {"strength_mg", 10.0}});
        q = insert(conn, "product", {{"code", "Q"}, {"strength_mg", 10.0}});
        // The only product with its own lead time; P and Q use the reorder buffer from the
        // settings.
        r = insert(conn, "product", {{"code", "R"}, {"strength_mg", 10.0}, {"reorder_lead_days", 30}});
    }
    // A client of `product` whose single vial runs out `days` from TODAY.
    Id client(const char* name, Id product, long long days, const char* stage = "active") {
        // One vial lasts seven days, so the opening date is set days - 7 from today: for 3 it was
        // opened four days ago, for -10 seventeen days ago. Above 7 the date lies in the future,
        // which the alerts accept.
        return insert(db.conn(), "person", {{"name", name}, {"stage", stage}, {"product_id", product},
                                            {"weekly_dose_mg", 10.0}, {"current_vials", 1.0},
                                            {"last_opened_date", dates::iso(TODAY.addDays(days - 7))}});
    }
};

}  // namespace

// The engines that read only the product facts get from the table what the product rows give.
TEST(Franchisee, ProductFactsReadByPositionMatchTheRows) {
    test::TempDb db;
    auto& conn = db.conn();
    // Three kinds of row: every figure set, none set, and a zero that has to be told apart from a
    // real figure. Each column gets a different value, so two columns read in the wrong order
    // would show.
    insert(conn, "product", {{"code", "FULL"}, {"name", "Every figure"}, {"strength_mg", 10.0}, {"reorder_lead_days", 21},
                             {"typical_vials_per_month", 4.5}, {"shelf_life_days", 28.0}, {"price_unit", 60.0},
                             {"price_half_kit", 280.0}, {"price_full_kit", 500.0}});
    insert(conn, "product", {{"code", db::Value()}, {"name", "Nothing set"}});
    insert(conn, "product", {{"code", "ZERO"}, {"name", "Zero shelf life"}, {"shelf_life_days", 0.0}, {"strength_mg", 5}});
    conn.commit();

    // The same table by two routes: straight from a query by column position, and through full
    // product rows. Changing the columns of one means changing the other.
    const franchisee::ProductFactsById read = franchisee::read_product_facts(conn);
    const franchisee::ProductFactsById rows = franchisee::product_facts(franchisee::products_by_id(conn));
    ASSERT_EQ(read.size(), 3u);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& [id, want] : rows) {
        SCOPED_TRACE(want.code.toStdString());
        const franchisee::ProductFacts& got = read.at(id);
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.code, want.code);
        EXPECT_EQ(got.strength_mg, want.strength_mg);
        EXPECT_EQ(got.reorder_lead_days, want.reorder_lead_days);
        EXPECT_EQ(got.typical_vials_per_month, want.typical_vials_per_month);
        EXPECT_EQ(got.shelf_life, want.shelf_life);
        EXPECT_EQ(got.prices.unit, want.prices.unit);
        EXPECT_EQ(got.prices.half_kit, want.prices.half_kit);
        EXPECT_EQ(got.prices.full_kit, want.prices.full_kit);
    }
    // The map is ordered by id, so its first entry is the first row inserted and its last entry
    // the third.
    EXPECT_EQ(read.begin()->second.shelf_life, 28.0);
    EXPECT_EQ(read.rbegin()->second.shelf_life, nullopt);  // 0 is none
    EXPECT_EQ(read.rbegin()->second.strength_mg, 5.0);     // an integer reads as a figure
}

TEST(Franchisee, ReorderAlertsOfTheBook) {
    Clinic c;
    auto& conn = c.db.conn();
    const Id ann = c.client("Ann", c.p, 3);
    // A stack item without an open date counts from today: 0 vials run out today.
    insert(conn, "stack_item", {{"person_id", ann}, {"product_id", c.q}, {"weekly_dose_mg", 10.0}});
    const Id bob = c.client("Bob", c.p, 0);
    const Id cal = c.client("Cal", c.p, -10);
    const Id dee = c.client("Dee", c.r, 40);
    // The same supply as Ann's, but a paused client gets no alert.
    c.client("Eve", c.p, 3, "paused");
    const Id fay = c.client("Fay", c.p, 3);
    // Without a vial count there is nothing to run down, so no runout and no alert.
    conn.exec("UPDATE person SET current_vials = NULL WHERE id = ?", {fay});
    const Id gus = c.client("Gus", c.p, 3);
    // Without a dose the vials are never used up, so this client is left out too.
    conn.exec("UPDATE person SET weekly_dose_mg = NULL WHERE id = ?", {gus});
    // A ladder that falls to 0 mg in week 2, before five vials are used: no runout day.
    const Id hal = c.client("Hal", c.p, 3);
    const Id t = add_ladder(conn, {{1, 10.0}, {2, 0.0}});
    // Five vials hold 50 mg. Week 1 uses 10 and the dose is then 0, so 40 mg remain for good.
    conn.exec("UPDATE person SET current_vials = 5, dose_template_id = ?, titration_start_date = ? WHERE id = ?",
              {t, dates::iso(TODAY), hal});

    struct Expected {
        Id person;
        const char* name;
        const char* code;
        long long days;
        double weeks_left;
        long long lead;
        const char* urgency;
    };
    // Weeks left never go below zero, as for Cal, whose days are -10. The lead moves only the
    // reorder date: Dee's 30 days put it at day 10. Her urgency still goes by the general buffer
    // of 14, and 40 days lie beyond the 'soon' band that ends at 14 + 21 = 35.
    const std::vector<Expected> expected = {
        {cal, "Cal", "P", -10, 0.0, 14, "overdue"},
        {ann, "Ann", "Q", 0, 0.0, 14, "due_now"},  // ties with Bob and keeps the person order
        {bob, "Bob", "P", 0, 0.0, 14, "due_now"},
        {ann, "Ann", "P", 3, 3.0 / 7.0, 14, "due_now"},
        {dee, "Dee", "R", 40, 40.0 / 7.0, 30, "ok"},
    };
    const auto alerts = franchisee::reorder_alerts(conn, TODAY);
    ASSERT_EQ(alerts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& a = alerts[i];
        const auto& e = expected[i];
        EXPECT_EQ(a.person_id, e.person) << i;
        EXPECT_EQ(a.name, e.name) << i;
        EXPECT_EQ(a.product_code, e.code) << i;
        EXPECT_EQ(a.days_until_runout, e.days) << i;
        EXPECT_NEAR(a.weeks_left, e.weeks_left, 1e-12) << i;
        EXPECT_EQ(a.runout_date, TODAY.addDays(e.days)) << i;
        // Runout less the lead, so it may lie in the past: Cal's is day -24.
        EXPECT_EQ(a.reorder_date, TODAY.addDays(e.days - e.lead)) << i;
        EXPECT_EQ(a.urgency, e.urgency) << i;
    }

    // A stored date that is not a date is reported, not read as none.
    conn.exec("UPDATE person SET last_opened_date = 'last week' WHERE id = ?", {bob});
    // One bad date fails the whole call, not just the alert of that client.
    EXPECT_THROW(franchisee::reorder_alerts(conn, TODAY), std::invalid_argument);
}

TEST(Franchisee, UrgencyBands) {
    struct Case {
        long long days;
        const char* at_14;
        const char* at_10_7;
        const char* at_minus_5;  // a buffer before today: nothing is ever due now
    };
    // Below zero is overdue whatever the buffer. Up to the buffer it is due now, and for the 21
    // days after that it is soon: with 14 the limits are 14 and 35, with 10 they are 10 and 31.
    // With -5 the first band is empty and the second ends at 16, so day 0 is already soon.
    const std::vector<Case> cases = {
        {-1, "overdue", "overdue", "overdue"}, {0, "due_now", "due_now", "soon"}, {10, "due_now", "due_now", "soon"},
        {11, "due_now", "soon", "soon"},       {14, "due_now", "soon", "soon"},   {15, "soon", "soon", "soon"},
        {16, "soon", "soon", "soon"},          {17, "soon", "soon", "ok"},        {31, "soon", "soon", "ok"},
        {32, "soon", "ok", "ok"},              {35, "soon", "ok", "ok"},          {36, "ok", "ok", "ok"},
    };
    Clinic c;
    auto& conn = c.db.conn();
    // Holds pointers into cases, which stays unchanged for the rest of the test. Alerts come back
    // sorted, so the person is the only way to find the matching case.
    std::map<Id, const Case*> by_person;
    for (const auto& k : cases) by_person[c.client("C", c.p, k.days)] = &k;
    // The setting is stored as text and cut to whole days: 10.7 counts as 10, not 11. A negative
    // buffer is accepted as it is.
    for (const auto& [stored, expect_buffer] :
         {std::pair{"14", 14LL}, std::pair{"10.7", 10LL}, std::pair{"-5", -5LL}}) {
        settings::set_setting(conn, "reorder_buffer_days", stored);
        EXPECT_EQ(franchisee::reorder_buffer_days(conn), expect_buffer);
        const auto alerts = franchisee::reorder_alerts(conn, TODAY);
        // All cases yield an alert, even those marked ok, so callers that want only urgent ones
        // must filter.
        ASSERT_EQ(alerts.size(), cases.size());
        for (const auto& a : alerts) {
            const Case& k = *by_person.at(a.person_id);
            EXPECT_EQ(a.days_until_runout, k.days);
            const char* want = expect_buffer == 14 ? k.at_14 : expect_buffer == 10 ? k.at_10_7 : k.at_minus_5;
            EXPECT_EQ(a.urgency, want) << stored << " d=" << k.days;
        }
        // Within a class the fewest days come first.
        for (std::size_t i = 1; i < alerts.size(); ++i)
            EXPECT_LT(alerts[i - 1].days_until_runout, alerts[i].days_until_runout);
    }
    // Text that is no number falls back to 14 days.
    settings::set_setting(conn, "reorder_buffer_days", "soon");
    EXPECT_EQ(franchisee::reorder_buffer_days(conn), 14);
}

// Stack items entered in any order still come with their person, in the order entered; a
// person not in the book (paused) takes theirs away with them.
TEST(Franchisee, ReorderAlertsKeepEachPersonsStackWithThem) {
    Clinic c;
    auto& conn = c.db.conn();
    // Eve is created between Ann and Bob, so her stack item has to be skipped without shifting
    // anyone else's.
    const Id ann = c.client("Ann", c.p, 0);
    const Id eve = c.client("Eve", c.p, 0, "paused");
    const Id bob = c.client("Bob", c.p, 0);
    // Bob's first item is entered before Ann's, which means that taking the items simply in table
    // order would attach them to the wrong person.
    for (const auto& [who, product] : std::vector<std::pair<Id, Id>>{{bob, c.q}, {eve, c.q}, {ann, c.r}, {bob, c.r}})
        insert(conn, "stack_item", {{"person_id", who}, {"product_id", product}, {"weekly_dose_mg", 10.0}});
    // Every supply runs out today, so the ties keep the order the alerts were made in.
    std::vector<std::pair<Id, QString>> got;
    for (const auto& a : franchisee::reorder_alerts(conn, TODAY)) got.emplace_back(a.person_id, a.product_code);
    // People in id order, each with the main product first and then the stack: Bob keeps Q before
    // R as entered, and Eve's Q is gone.
    const std::vector<std::pair<Id, QString>> want = {{ann, "P"}, {ann, "R"}, {bob, "P"}, {bob, "Q"}, {bob, "R"}};
    EXPECT_EQ(got, want);
}

TEST(Franchisee, ReorderAlertsReadEachTableOncePerComputation) {
    // Each client gets a main supply and a stacked one on a ladder, so products, stack items and
    // dose steps are all read during the count.
    auto count = [](int clients) {
        Clinic c;
        auto& conn = c.db.conn();
        const Id t = add_ladder(conn, {{1, 10.0}, {4, 20.0}});
        for (int i = 0; i < clients; ++i) {
            const Id who = c.client("C", c.p, i);
            insert(conn, "stack_item", {{"person_id", who}, {"product_id", c.q}, {"weekly_dose_mg", 10.0},
                                        {"current_vials", 2.0}, {"dose_template_id", t},
                                        {"titration_start_date", dates::iso(TODAY)}});
        }
        int n = 0;
        conn.before_statement = [&](const QString&) { ++n; };
        // Checking the size inside the count makes sure the statements really produced two alerts
        // per client and not an early empty result.
        EXPECT_EQ(franchisee::reorder_alerts(conn, TODAY).size(), std::size_t(2 * clients));
        // Cleared because the hook holds a reference to n, which goes out of scope before the
        // clinic does.
        conn.before_statement = nullptr;
        return n;
    };
    EXPECT_EQ(count(1), count(6));
}

// Each alert comes with the cadence of its own client and product and the days between the
// date that cadence expects and the runout; the histories are read once, however many alerts.
TEST(Franchisee, ReorderAlertsComeWithTheirClientsCadence) {
    Clinic c;
    auto& conn = c.db.conn();
    // Records a past delivery as a backfill row, one of the histories the cadence is drawn from.
    const auto delivered = [&](Id person, Id product, const QDate& day) {
        insert(conn, "client_backfill",
               {{"person_id", person}, {"product_id", product}, {"delivered_date", dates::iso(day)}, {"vials", 2.0}});
    };
    // All four clients run out on the same day, so only their delivery histories tell them apart.
    const QDate runout = TODAY.addDays(10);
    const Id ann = c.client("Ann", c.p, 10);  // expected 15 days after the runout
    // The deliveries are 20 days apart, so the next is expected 20 days after the last: -5 + 20 =
    // 15 days past the runout.
    delivered(ann, c.p, runout.addDays(-25));
    delivered(ann, c.p, runout.addDays(-5));
    const Id bob = c.client("Bob", c.p, 10);  // expected 19 days before it
    // Also 20 days apart, but longer ago: -39 + 20 = -19, so the next delivery was expected before
    // the runout.
    delivered(bob, c.p, runout.addDays(-59));
    delivered(bob, c.p, runout.addDays(-39));
    const Id cy = c.client("Cy", c.p, 10);  // one delivery: no cadence
    delivered(cy, c.p, runout.addDays(-10));
    const Id di = c.client("Di", c.p, 10);  // deliveries of another product only
    // The same dates as Ann's, on product Q. A cadence worked out per client instead of per client
    // and product would give Di a gap of 15.
    delivered(di, c.q, runout.addDays(-25));
    delivered(di, c.q, runout.addDays(-5));
    conn.commit();

    const std::map<Id, std::optional<long long>> gap = {{ann, 15}, {bob, -19}, {cy, std::nullopt}, {di, std::nullopt}};
    // The plain alerts serve as the yardstick: adding the cadence may neither drop an alert nor
    // change the order.
    const auto alerts = franchisee::reorder_alerts(conn, TODAY);
    const auto rows = franchisee::reorder_alerts_with_cadence(conn, TODAY);
    ASSERT_EQ(rows.size(), alerts.size());
    ASSERT_EQ(rows.size(), gap.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(row.alert.person_id, alerts[i].person_id) << i;
        EXPECT_EQ(row.alert.runout_date, runout) << i;
        EXPECT_EQ(row.gap_days, gap.at(row.alert.person_id)) << row.alert.name.toStdString();
        // The gap exists exactly when the cadence does, so a caller may test either one.
        EXPECT_EQ(row.cadence.has_value(), row.gap_days.has_value()) << row.alert.name.toStdString();
        if (row.cadence) {
            EXPECT_EQ(row.cadence->expected, runout.addDays(*row.gap_days));
        }
    }

    const auto reads = [](int clients) {
        Clinic more;
        auto& conn = more.db.conn();
        for (int i = 0; i < clients; ++i) {
            const Id who = more.client("C", more.p, i);
            // Two deliveries are the least that give an interval, so each client has a cadence to
            // compute.
            for (int d : {-40, -20})
                insert(conn, "client_backfill", {{"person_id", who}, {"product_id", more.p},
                                                 {"delivered_date", dates::iso(TODAY.addDays(d))}, {"vials", 2.0}});
        }
        conn.commit();
        int n = 0;
        conn.before_statement = [&](const QString&) { ++n; };
        EXPECT_EQ(franchisee::reorder_alerts_with_cadence(conn, TODAY).size(), std::size_t(clients));
        conn.before_statement = nullptr;
        return n;
    };
    // The histories must be fetched in one go: a lookup per alert would make six clients cost more
    // statements than one.
    EXPECT_EQ(reads(1), reads(6));
}

// ---------------------------------------------------------------- pricing targets

TEST(Franchisee, IndexedPrices) {
    struct Case {
        const char* what;
        db::Value control_cost;
        db::Value control_price;
        std::optional<double> multiple;
        double at_13;
        double at_15;
    };
    // The control product's price over its cost is the multiple, 50 ÷ 20 = 2.5, and other costs
    // are scaled by it. Halves go to the even dollar: 13 × 2.5 = 32.5 becomes 32 and 15 × 2.5 =
    // 37.5 becomes 38. If the control lacks a cost or a price there is no multiple, and the
    // indexed price is 0.
    const std::vector<Case> cases = {
        {"cost 20, price 50", 20.0, 50.0, 2.5, 32.0, 38.0},  // 32.5 and 37.5 go to the even dollar
        {"control without a cost", 0.0, 50.0, nullopt, 0.0, 0.0},
        {"control without a price", 20.0, {}, nullopt, 0.0, 0.0},
    };
    test::TempDb db;
    auto& conn = db.conn();
    for (const auto& c : cases) {
        // Clears the earlier case, since the first product with the control code is the one that
        // counts.
        conn.exec("DELETE FROM product");
        insert(conn, "product", {{"code", "TR60"}, {"cost_per_vial", c.control_cost}, {"price_unit", c.control_price}});
        // Its own multiple would be 9, so using this row by mistake would be obvious.
        insert(conn, "product", {{"code", "TR60"}, {"cost_per_vial", 10.0}, {"price_unit", 90.0}});  // not the first
        EXPECT_EQ(franchisee::price_index_multiple(conn), c.multiple) << c.what;
        EXPECT_EQ(franchisee::indexed_price(conn, 13.0), c.at_13) << c.what;
        EXPECT_EQ(franchisee::indexed_price(conn, 15.0), c.at_15) << c.what;
        // A cost of zero or none gives 0 even when there is a multiple.
        EXPECT_EQ(franchisee::indexed_price(conn, 0.0), 0.0) << c.what;
        EXPECT_EQ(franchisee::indexed_price(conn, nullopt), 0.0) << c.what;
    }
    conn.exec("DELETE FROM product");
    // The code is compared by exact letter case, so the default control finds nothing here until
    // the lower-case code is passed explicitly.
    insert(conn, "product", {{"code", "tr60"}, {"cost_per_vial", 20.0}, {"price_unit", 50.0}});
    EXPECT_EQ(franchisee::price_index_multiple(conn), nullopt);
    EXPECT_EQ(franchisee::indexed_price(conn, 13.0), 0.0);
    EXPECT_EQ(franchisee::price_index_multiple(conn, "tr60"), 2.5);
}

TEST(Franchisee, SuggestedPricesAndTierMargins) {
    test::TempDb db;
    auto& conn = db.conn();
    // Landed cost 33.5 + 90 ÷ 20 + 2 = 40.
    const Id p = insert(conn, "product", {{"code", "P"}, {"cost_per_vial", 33.5}, {"price_unit", 100.0},
                                          {"price_half_kit", 80.0}, {"price_full_kit", 0.0}});
    const db::Row product = row_of(conn, "product", p);
    struct Case {
        const char* tier;
        const char* stored;  // the tier's target as stored, nullptr for none
        double margin;
        double price;
    };
    // The price is the landed cost over one minus the margin, to the whole dollar: 40 ÷ 0.45 =
    // 88.89 gives 89. A stored 0 is a real target and yields the cost itself, 40, while text that
    // is no number and 'nan' leave the default in place.
    const std::vector<Case> cases = {
        {"unit", nullptr, 0.55, 89.0},   // 88.89
        {"half", nullptr, 0.45, 73.0},   // 72.73
        {"full", nullptr, 0.40, 67.0},   // 66.67
        {"Half", nullptr, 0.55, 89.0},   // compared exactly: the unit target
        {"full", "0", 0.0, 40.0},
        {"full", "0.5", 0.5, 80.0},
        {"half", "lots", 0.45, 73.0},
        {"half", "nan", 0.45, 73.0},
    };
    for (const auto& c : cases) {
        // Removes the target stored by the previous case, so that nullptr really means no stored
        // target.
        conn.exec("DELETE FROM setting WHERE key LIKE 'target_margin%'");
        conn.commit();
        if (c.stored)
            settings::set_setting(conn, QString(c.tier) == "full" ? "target_margin_full" : "target_margin_half",
                                  c.stored);
        EXPECT_DOUBLE_EQ(franchisee::target_margin(conn, c.tier), c.margin) << c.tier << " " << (c.stored ? c.stored : "");
        EXPECT_EQ(franchisee::suggested_price(conn, product, c.tier), c.price) << c.tier;
    }

    // Margin is the share of the price left after the landed cost: (100 - 40) ÷ 100 = 0.6 and (80
    // - 40) ÷ 80 = 0.5. A price of 0 counts as not set and gives an empty entry.
    const auto m = franchisee::tier_margins(conn, product);
    EXPECT_DOUBLE_EQ(m.landed, 40.0);
    EXPECT_EQ(m.unit.price, 100.0);
    EXPECT_NEAR(*m.unit.margin, 0.6, 1e-12);
    EXPECT_EQ(m.half.price, 80.0);
    EXPECT_NEAR(*m.half.margin, 0.5, 1e-12);
    EXPECT_EQ(m.full, franchisee::TierMargin{});

    // Nothing to price against: no cost, no shipping, no add-ins.
    settings::set_setting(conn, "ship_cost_per_order", "0");
    settings::set_setting(conn, "addin_cost_per_vial", "0");
    const Id free = insert(conn, "product", {{"code", "F"}, {"price_unit", 10.0}});
    const db::Row unpriced = row_of(conn, "product", free);
    // With a landed cost of zero the formula has nothing to scale, and 0 stands for no suggestion.
    for (const char* tier : {"unit", "half", "full"}) EXPECT_EQ(franchisee::suggested_price(conn, unpriced, tier), 0.0);
    const auto z = franchisee::tier_margins(conn, unpriced);
    EXPECT_EQ(z.landed, 0.0);
    // The whole price of 10 is margin when nothing was spent, so this is exactly 1 and not an
    // empty value.
    EXPECT_EQ(z.unit.margin, 1.0);
    EXPECT_EQ(z.half.price, nullopt);
}

TEST(Franchisee, BacWaterRatio) {
    struct Case {
        const char* per_recon;
        const char* vial_ml;
        double ratio;
    };
    // The ratio is the millilitres per reconstitution over the millilitres in a vial, 5 ÷ 20 =
    // 0.25, and 0.3 with the defaults. A vial size of 0 cannot be a divisor and falls back to its
    // default, but 0 per reconstitution is kept and gives 0. The dose page differs there: it reads
    // that stored 0 as 3.
    const std::vector<Case> cases = {
        {nullptr, nullptr, 0.3},
        {nullptr, "0", 0.3},
        {"5", "20", 0.25},
        {"0", "10", 0.0},
    };
    test::TempDb db;
    auto& conn = db.conn();
    for (const auto& c : cases) {
        // Both rows are removed first, so a nullptr in a case means the setting is absent and not
        // left over from the case before.
        conn.exec("DELETE FROM setting WHERE key IN ('bac_ml_per_recon', 'bac_vial_ml')");
        conn.commit();
        if (c.per_recon) settings::set_setting(conn, "bac_ml_per_recon", c.per_recon);
        if (c.vial_ml) settings::set_setting(conn, "bac_vial_ml", c.vial_ml);
        EXPECT_NEAR(franchisee::bac_ratio(conn), c.ratio, 1e-12) << (c.per_recon ? c.per_recon : "-") << "/"
                                                                  << (c.vial_ml ? c.vial_ml : "-");
    }
}

}  // namespace franchisee_tests
