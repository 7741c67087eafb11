/*
 * These tests check two calculations against a temporary database: the vials of each product that
 * active clients use in a month, and the money given up per month to wholesale discounts. Each
 * scenario starts from a fresh Shop, adds clients and stack items through its helpers or raw rows,
 * commits, and compares the result with figures worked out by hand. The dosing_safe setting
 * chooses the source of the vials: at "0" they follow the doses, at "1" a plan, past deliveries or
 * the product's flat rate. Dates are passed in where the answer depends on them, so the results do
 * not drift with the calendar.
 */
#include "app/clients/demand_plans.h"
#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <QDate>

#include <optional>
#include <vector>

namespace franchisee_demand_tests {

using namespace cw;
using std::nullopt;

namespace {

using Id = std::int64_t;
using test::insert_row;

// A fixed day that the relative dates below are counted from: 14 days earlier is the start of a
// dose ladder, 10 days earlier an activation.
const QDate TODAY(2026, 3, 2);
constexpr double STRENGTH = 10.0;

// The weekly dose that uses `vials` 10 mg vials per 30 days without a shelf cap.
double dose_for(double vials) { return vials * 7.0 * STRENGTH / 30.0; }

// Products P (100 a vial) and Q (50 a vial), 10 mg each, with no shelf-life cap, so a
// client's monthly vials follow from the dose alone.
struct Shop {
    test::TempDb db;
    Id p = 0;
    Id q = 0;
    Shop() {
        auto& conn = db.conn();
        settings::set_setting(conn, "shelf_life_days", "0");
        p = insert_row(conn, "product", {{"code", "P"}, {"strength_mg", STRENGTH}, {"price_unit", 100.0},
                                         {"typical_vials_per_month", 10.0}});
        q = insert_row(conn, "product", {{"code", "Q"}, {"strength_mg", STRENGTH}, {"price_unit", 50.0},
                                         {"typical_vials_per_month", 3.0}});
        conn.commit();
    }
    // An empty db::Value is stored as NULL, so a test can leave out the product, dose, tier or
    // activation date. The defaults give an active retail client with no activation date. The row
    // is committed before its id is returned, so the id can be used at once for a stack item.
    Id client(db::Value product, db::Value dose, const char* stage = "active", db::Value tier = 0,
              db::Value activated = {}) {
        const Id id = insert_row(db.conn(), "person",
                                 {{"name", "C"}, {"stage", stage}, {"product_id", product}, {"weekly_dose_mg", dose},
                                  {"wholesale_tier", tier}, {"activated_date", activated}});
        db.conn().commit();
        return id;
    }
    void stack(Id person, db::Value product, db::Value dose, db::Value kit_tier = {}) {
        insert_row(db.conn(), "stack_item", {{"person_id", person}, {"product_id", product},
                                             {"weekly_dose_mg", dose}, {"kit_tier", kit_tier}});
        db.conn().commit();
    }
};

// Equal sizes plus the presence of each wanted key mean that the two key sets match, so a surplus
// product with 0 vials fails too. The count check must come before at(), which throws on a missing
// key. A failed ASSERT leaves this helper but not the calling test.
void expect_map(const franchisee::MonthlyVialsMap& got, const franchisee::MonthlyVialsMap& want) {
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [id, vials] : want) {
        ASSERT_EQ(got.count(id), 1u) << "product " << id;
        EXPECT_NEAR(got.at(id), vials, 1e-9) << "product " << id;
    }
}

}  // namespace

// ---------------------------------------------------------------- monthly demand

TEST(FranchiseeDemand, DoseDrivenDemandByProduct) {
    // Cases name products by letter because the ids do not exist until a Shop is built; the loop
    // below turns the letters into ids. The setup is a plain function pointer, so its lambdas
    // cannot capture anything and must reach the database through the Shop.
    struct Case {
        const char* what;
        void (*setup)(Shop&);
        std::vector<std::pair<char, double>> want;  // 'P' or 'Q' to vials
    };
    const std::vector<Case> cases = {
        {"no active clients", [](Shop& s) { s.client(s.p, dose_for(5), "paused"); }, {}},
        {"two clients on one product",
         [](Shop& s) {
             s.client(s.p, dose_for(1.2));
             s.client(s.p, dose_for(0.8));
         },
         {{'P', 2.0}}},
        {"a client without a dose still keys its product", [](Shop& s) { s.client(s.p, db::Value()); }, {{'P', 0.0}}},
        {"stack items add to their own products",
         [](Shop& s) { s.stack(s.client(s.p, dose_for(1.0)), s.q, dose_for(0.5)); },
         {{'P', 1.0}, {'Q', 0.5}}},
        {"a stack item counts when the primary product is gone",
         [](Shop& s) { s.stack(s.client(999, dose_for(4.0)), s.q, dose_for(2.0)); },
         {{'Q', 2.0}}},
        {"a stack item without a product counts nowhere",
         [](Shop& s) { s.stack(s.client(s.p, dose_for(1.0)), db::Value(), dose_for(2.0)); },
         {{'P', 1.0}}},
        {"a paused client's stack counts nowhere",
         [](Shop& s) { s.stack(s.client(s.p, dose_for(1.0), "paused"), s.q, dose_for(2.0)); },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new database for each case keeps the clients of one case out of the sums of the next.
        Shop s;
        c.setup(s);
        franchisee::MonthlyVialsMap want;
        for (const auto& [code, vials] : c.want) want[code == 'P' ? s.p : s.q] = vials;
        expect_map(franchisee::monthly_vials_by_product(s.db.conn(), TODAY), want);
    }
}

TEST(FranchiseeDemand, DoseDrivenDemandFollowsTheLadderAndTheShelfLife) {
    Shop s;
    auto& conn = s.db.conn();
    const Id ladder = insert_row(conn, "dose_template", {{"name", "L"}});
    insert_row(conn, "dose_step", {{"template_id", ladder}, {"week_start", 1}, {"weekly_dose_mg", dose_for(1.0)}});
    insert_row(conn, "dose_step", {{"template_id", ladder}, {"week_start", 3}, {"weekly_dose_mg", dose_for(3.0)}});
    // The client's own dose would give 9 vials; expecting 3 and 1 below proves that the ladder
    // takes precedence over it.
    const Id c = s.client(s.p, dose_for(9.0));
    conn.exec("UPDATE person SET dose_template_id = ?, titration_start_date = ? WHERE id = ?",
              {ladder, dates::iso(TODAY.addDays(-14)), c});  // week 3 today
    conn.commit();
    expect_map(franchisee::monthly_vials_by_product(conn, TODAY), {{s.p, 3.0}});
    // Same rows, earlier date: on the start day the client is in week 1, so the first step applies
    // and the demand is 1 vial.
    expect_map(franchisee::monthly_vials_by_product(conn, TODAY.addDays(-14)), {{s.p, 1.0}});

    // A tiny dose from a vial that keeps 30 days: one vial per shelf life plus the
    // maintenance buffer of 12 days.
    conn.exec("UPDATE person SET dose_template_id = NULL, weekly_dose_mg = 0.1 WHERE id = ?", {c});
    conn.commit();
    // At 0.1 mg a week a 10 mg vial would last 100 weeks, so the 30 days of shelf life decide
    // instead. One vial then covers 30 + 12 = 42 days, which is 30 / 42, or about 0.71 vials a
    // month; by dose alone it would be about 0.04.
    settings::set_setting(conn, "shelf_life_days", "30");
    expect_map(franchisee::monthly_vials_by_product(conn, TODAY), {{s.p, 30.0 / 42.0}});
}

TEST(FranchiseeDemand, DoseFreeDemandFromModelsHistoryAndFlatRates) {
    Shop s;
    auto& conn = s.db.conn();
    settings::set_setting(conn, "dosing_safe", "1");
    // Q has a default model: 4 vials a month for the first 30 days after activation.
    demand_plans::save_plan(conn, s.q, "Course", false, true,
                            {{.phase_type = "run", .duration_days = 30, .planned_vials_per_30_days = 4}});
    // Ten days in, this falls inside the model's 30 days; at the second check, 60 days later, 70
    // days have passed and the model has run out.
    const QString activated = dates::iso(TODAY.addDays(-10));
    s.client(s.q, dose_for(50), "active", 0, activated);          // the model: 4
    const Id history = s.client(s.q, dose_for(50), "active", 0);  // no activation: its history, 6
    conn.exec("INSERT INTO client_backfill(person_id, product_id, delivered_date, vials) VALUES(?, ?, ?, ?)",
              {history, s.q, "2026-01-01", 6.0});
    // The second delivery comes 30 days after the first, so the 6 vials delivered first cover that
    // gap and give 6 a month. The 2 vials of the last delivery do not raise the expected rate, and
    // the rate stays 6 at the later date as well.
    insert_row(conn, "inventory_event", {{"event_date", "2026-01-31"}, {"product_id", s.q},
                                         {"movement_type", "deliver_use"}, {"person_id", history}, {"qty_out", 2.0}});
    s.client(s.q, db::Value(), "active", 0);  // no activation, no history: the flat 3
    // P has no model: the flat 10 whatever the dose; its stack item of Q follows the model.
    s.stack(s.client(s.p, dose_for(50), "active", 0, activated), s.q, dose_for(50));
    // The flat rate is cleared before anything is computed, so P's client contributes 0 instead of
    // 10. The product still keeps its key in the result.
    conn.exec("UPDATE product SET typical_vials_per_month = NULL WHERE id = ?", {s.p});
    conn.commit();
    const Id r = insert_row(conn, "product", {{"code", "R"}, {"active", 0}, {"typical_vials_per_month", 1.5}});
    s.client(r, db::Value());  // an inactive product's flat rate still counts
    conn.commit();
    expect_map(franchisee::monthly_vials_by_product(conn, TODAY), {{s.p, 0.0}, {s.q, 4.0 + 6.0 + 3.0 + 4.0}, {r, 1.5}});
    // Past the model's end, the model says nothing moves.
    expect_map(franchisee::monthly_vials_by_product(conn, TODAY.addDays(60)),
               {{s.p, 0.0}, {s.q, 0.0 + 6.0 + 3.0 + 0.0}, {r, 1.5}});
}

// Compares the number of SQL statements for one client and for five. Equal counts mean that no
// query is issued per client or per stack item; the number itself is not fixed, so a further query
// that runs once per computation does not break the test.
TEST(FranchiseeDemand, EachTableIsReadOncePerComputation) {
    for (const char* dose_free : {"0", "1"}) {
        auto count = [&](int clients, auto&& compute) {
            Shop s;
            settings::set_setting(s.db.conn(), "dosing_safe", dose_free);
            for (int i = 0; i < clients; ++i) {
                const Id c = s.client(s.p, dose_for(1.0), "active", 2, "2026-01-01");
                s.stack(c, s.q, dose_for(1.0));
            }
            int n = 0;
            // The hook is installed after the setup so that the inserts are not counted. It holds
            // a reference to the local n, so it is removed before the lambda returns and the Shop
            // is torn down.
            s.db.conn().before_statement = [&](const QString&) { ++n; };
            compute(s.db.conn());
            s.db.conn().before_statement = nullptr;
            return n;
        };
        const auto demand = [](db::Connection& c) { franchisee::monthly_vials_by_product(c, TODAY); };
        const auto impact = [](db::Connection& c) { franchisee::wholesale_impact(c); };
        EXPECT_EQ(count(1, demand), count(5, demand)) << "dose-free " << dose_free;
        EXPECT_EQ(count(1, impact), count(5, impact)) << "dose-free " << dose_free;
    }
}

// ---------------------------------------------------------------- wholesale impact

TEST(FranchiseeDemand, WholesaleImpactIsVialsTimesPriceTimesDiscount) {
    // The doses are chosen to equal the flat rates, 10 vials of P and 3 of Q, so the same expected
    // amounts hold in both modes.
    for (const char* dose_free : {"0", "1"}) {
        SCOPED_TRACE(dose_free);
        Shop s;
        auto& conn = s.db.conn();
        settings::set_setting(conn, "dosing_safe", dose_free);
        // Silver on 10 vials of P a month (the flat rate in dose-free mode).
        const Id silver = s.client(s.p, dose_for(10.0), "active", 2);
        s.client(s.p, dose_for(10.0), "active", 0);            // retail: neither counted nor costed
        s.client(s.p, dose_for(10.0), "paused", 4);            // not active
        s.client(999, dose_for(10.0), "active", 3);            // its primary product is gone
        s.client(s.p, dose_for(10.0), "active", db::Value());  // NULL tier is retail

        // The amount is computed even while wholesale is switched off; the enabled flag merely
        // reports the setting. Only the silver client counts: 10 vials x 100 x 0.25 = 250.
        const auto off = franchisee::wholesale_impact(conn);
        EXPECT_NEAR(off.given_up_per_mo, 10 * 100.0 * 0.25, 1e-9);
        EXPECT_EQ(off.wholesale_clients, 1);
        EXPECT_FALSE(off.enabled);
        settings::set_setting(conn, "wholesale_enabled", "1");
        EXPECT_TRUE(franchisee::wholesale_impact(conn).enabled);

        // A preview scale; the stack is discounted at the person's tier too.
        s.stack(silver, s.q, dose_for(3.0), "Unit");
        // The scale maps a tier to its discount and replaces the configured one for this call. At
        // 0.5 for tier 2, P gives 500 and Q gives 75, together 575. The stack item adds money but
        // not a second client. An empty scale, by contrast, means no discount for any tier, so the
        // amount is 0.
        const auto preview = franchisee::wholesale_impact(conn, franchisee::WholesaleDiscounts{{2, 0.5}});
        EXPECT_NEAR(preview.given_up_per_mo, 10 * 100.0 * 0.5 + 3 * 50.0 * 0.5, 1e-9);
        EXPECT_EQ(preview.wholesale_clients, 1);
        EXPECT_EQ(franchisee::wholesale_impact(conn, franchisee::WholesaleDiscounts{}).given_up_per_mo, 0.0);

        // The same through the vials the demand reports.
        settings::set_setting(conn, "wholesale_pct_silver", "0.3");
        const double vials_p = 10.0, vials_q = 3.0;
        EXPECT_NEAR(franchisee::wholesale_impact(conn).given_up_per_mo, (vials_p * 100.0 + vials_q * 50.0) * 0.3, 1e-9);
    }
}

// With no clients the amount is exactly 0 and the enabled flag still follows the setting. The
// demand map is empty although P and Q exist: a product gets a key through an active client, not
// by being in the catalogue.
TEST(FranchiseeDemand, WholesaleImpactWithoutActiveClients) {
    Shop s;
    settings::set_setting(s.db.conn(), "wholesale_enabled", "1");
    const auto impact = franchisee::wholesale_impact(s.db.conn());
    EXPECT_EQ(impact.given_up_per_mo, 0.0);
    EXPECT_EQ(impact.wholesale_clients, 0);
    EXPECT_TRUE(impact.enabled);
    EXPECT_TRUE(franchisee::monthly_vials_by_product(s.db.conn()).empty());
}

}  // namespace franchisee_demand_tests
