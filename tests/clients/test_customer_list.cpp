// The customer list reads the book by position; every figure of a client's row must be what
// the per-person engines work out from the person's whole row, in both demand modes.
#include "app/clients/customers.h"
#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/model/titration.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <map>

namespace customer_list_tests {

using namespace cw;
using test::insert_row;
using Id = std::int64_t;

// The date is fixed so that every date derived from it stays the same on each run: a week ago is
// 2026-03-03, and thirty days ago is 2026-02-08.
const QDate TODAY(2026, 3, 10);

// Checks the list against a second calculation. The expected rows are built one person at a time
// from the franchisee functions, keyed by name, and each listed row is then compared with them
// field by field.
TEST(CustomerList, EachRowIsWhatThePersonEnginesWorkOut) {
    test::TempDb db;
    db::Connection& c = db.conn();
    settings::set_setting(c, "wholesale_enabled", "1");
    // P carries a price for each of the three kit sizes, because Ari buys it by the half kit and
    // Cy by the full kit. Q has only a unit price, which is all that Ari's "Unit" stack item
    // needs.
    const Id p = insert_row(c, "product", {{"code", "P"}, {"name", "P"}, {"strength_mg", 10.0}, {"price_unit", 100.0},
                                           {"price_half_kit", 85.0}, {"price_full_kit", 70.0}, {"cost_per_vial", 20.0},
                                           {"typical_vials_per_month", 2.0}, {"shelf_life_days", 28}});
    const Id q = insert_row(c, "product", {{"code", "Q"}, {"name", "Q"}, {"strength_mg", 5.0}, {"price_unit", 50.0},
                                           {"cost_per_vial", 10.0}, {"typical_vials_per_month", 1.0}});
    const Id ladder = insert_row(c, "dose_template", {{"name", "Climb"}});
    // The steps start in weeks 1 and 4. Bo starts thirty days before TODAY, more than four whole
    // weeks, so the second step has been reached by then.
    insert_row(c, "dose_step", {{"template_id", ladder}, {"week_start", 1}, {"weekly_dose_mg", 2.5}});
    insert_row(c, "dose_step", {{"template_id", ladder}, {"week_start", 4}, {"weekly_dose_mg", 5.0}});
    const QString week_ago = dates::iso(TODAY.addDays(-7));

    // A Half-kit Silver client with a commission of their own and a stack (one item of a
    // product that is gone); a paused client on the ladder; an archived one with only a stack;
    // one whose product is gone; a prospect the list never shows.
    const Id referrer = insert_row(c, "person", {{"name", "Rue"}, {"stage", "prospect"}});
    const Id ari = insert_row(c, "person", {{"name", "Ari"}, {"stage", "active"}, {"product_id", p},
                                            {"weekly_dose_mg", 7.0}, {"current_vials", 4.0},
                                            {"last_opened_date", week_ago}, {"kit_tier", "Half"},
                                            {"wholesale_tier", 2}, {"commission_eligible", 1},
                                            {"commission_pct", 0.2}, {"is_distributor", 1},
                                            {"activated_date", "2025-06-01"}, {"referred_by_person_id", referrer}});
    insert_row(c, "stack_item", {{"person_id", ari}, {"product_id", q}, {"weekly_dose_mg", 3.5}, {"kit_tier", "Unit"}});
    // SQLite ignores a change to foreign_keys while a transaction is open. The pending rows are
    // committed first, or enforcement would stay on for the inserts that name product 999.
    c.commit();
    // An older file's rows may name a product that is gone.
    c.exec("PRAGMA foreign_keys = OFF");
    // Product 999 is never inserted. Ari therefore has one stack item that can be priced and one
    // that cannot.
    insert_row(c, "stack_item", {{"person_id", ari}, {"product_id", 999}, {"weekly_dose_mg", 3.5}});
    insert_row(c, "person", {{"name", "Bo"}, {"stage", "paused"}, {"product_id", p}, {"dose_template_id", ladder},
                             {"titration_start_date", dates::iso(TODAY.addDays(-30))}, {"current_vials", 2.0},
                             {"last_opened_date", week_ago}, {"commission_eligible", 1}});
    // Cy has no product of their own, so whatever the row earns has to come from the stack item
    // below.
    const Id cy = insert_row(c, "person", {{"name", "Cy"}, {"stage", "archived"}, {"current_vials", 1.0}});
    insert_row(c, "stack_item", {{"person_id", cy}, {"product_id", p}, {"weekly_dose_mg", 5.0}, {"kit_tier", "Full"}});
    insert_row(c, "person", {{"name", "Di"}, {"stage", "active"}, {"product_id", 999}, {"weekly_dose_mg", 7.0}});
    // Committing again closes the transaction, so that switching enforcement back on takes effect.
    c.commit();
    c.exec("PRAGMA foreign_keys = ON");

    // The setting is written before both the list and the book are built, so within one pass the
    // two work in the same demand mode.
    for (const char* dose_free : {"0", "1"}) {
        SCOPED_TRACE(dose_free);
        settings::set_setting(c, "dosing_safe", dose_free);
        const customers::CustomerList list = customers::customer_list(c, {}, TODAY);
        // Ari, Bo, Cy and Di are listed, while Rue is left out as a prospect. The count matters
        // because the comparison below walks only the rows the list returned and would not notice
        // a missing one.
        ASSERT_EQ(list.rows.size(), 4u);

        const franchisee::ClientBook book(c, TODAY);
        const auto stacks = franchisee::all_stack_items(c);
        std::map<QString, customers::CustomerRow> expected;
        // The left join keeps people without a referrer. The referrer's name gets an alias of its
        // own, since both sides of the join have a name column. Rue is filtered out as a person
        // but still supplies Ari's referrer name.
        for (const db::Row& person :
             c.query("SELECT p.*, r.name AS referrer_name FROM person p LEFT JOIN person r "
                     "ON r.id = p.referred_by_person_id WHERE p.stage <> 'prospect'")) {
            const Id id = person.integer("id");
            const db::Row* product = book.product_of(person);
            const auto items = stacks.contains(id) ? stacks.at(id) : std::vector<db::Row>{};
            // A null product leaves the primary figures empty, so the person's totals rest on the
            // stack alone.
            franchisee::PersonEconomics e = product ? book.primary(person, *product) : franchisee::PersonEconomics{};
            const franchisee::PersonEconomics s = book.stack(person, items);
            // Commission is worked out on the gross of the main product and the stack together,
            // then taken off that same sum to give the net. Working it out on either part alone
            // would give another figure.
            const double gross = e.gross + s.gross;
            const double commission = franchisee::person_commission(person, gross);
            // A person with no kit tier stored is expected to be listed as "Unit".
            const QString tier = person.text_or_empty("kit_tier");
            expected[person.text("name")] = {
                .person_id = id,
                .name = person.text("name"),
                .referred_by = person.opt_text("referrer_name"),
                .stage = person.text("stage"),
                .distributor = person.opt_integer("is_distributor").value_or(0) != 0,
                .product_code = product ? product->opt_text("code") : std::nullopt,
                .stack_count = static_cast<int>(items.size()),
                .weekly_dose_mg = franchisee::effective_weekly_dose(person, book.steps, TODAY),
                .on_ladder = titration::on_ladder(person.opt_integer("dose_template_id"),
                                                  person.opt_text("titration_start_date"), book.steps)
                                 .has_value(),
                .kit_tier = tier.isEmpty() ? QStringLiteral("Unit") : tier,
                .vials_on_hand =
                    franchisee::snapshot_on(person, book.steps, TODAY, product, TODAY, book.shelf).value_or(0.0),
                .revenue = e.revenue + s.revenue,
                .net = gross - commission,
                .commission = commission,
            };
        }
        for (const customers::CustomerRow& row : list.rows) {
            SCOPED_TRACE(row.name.toStdString());
            // This has to stop the test on a name that was not expected, because at() on the next
            // line would throw for a missing key.
            ASSERT_TRUE(expected.contains(row.name));
            const customers::CustomerRow& want = expected.at(row.name);
            EXPECT_EQ(row.person_id, want.person_id);
            EXPECT_EQ(row.referred_by, want.referred_by);
            EXPECT_EQ(row.stage, want.stage);
            EXPECT_EQ(row.distributor, want.distributor);
            EXPECT_EQ(row.product_code, want.product_code);
            EXPECT_EQ(row.stack_count, want.stack_count);
            EXPECT_EQ(row.weekly_dose_mg, want.weekly_dose_mg);
            EXPECT_EQ(row.on_ladder, want.on_ladder);
            EXPECT_EQ(row.kit_tier, want.kit_tier);
            // The vials and money figures are compared as doubles with gtest's small rounding
            // allowance, since the two sides may add the same terms in a different order. The
            // fields above must match exactly.
            EXPECT_DOUBLE_EQ(row.vials_on_hand, want.vials_on_hand);
            EXPECT_DOUBLE_EQ(row.revenue, want.revenue);
            EXPECT_DOUBLE_EQ(row.net, want.net);
            EXPECT_DOUBLE_EQ(row.commission, want.commission);
        }
        // The fixture reaches every branch: a ladder, a stack, a discount, a commission.
        EXPECT_TRUE(expected.at("Bo").on_ladder);
        // Two zeros would also compare equal, so these checks make sure that the matching figures
        // are real amounts.
        EXPECT_GT(expected.at("Ari").vials_on_hand, 0.0);
        EXPECT_GT(expected.at("Ari").commission, 0.0);
        EXPECT_GT(expected.at("Cy").revenue, 0.0);
    }
}

}  // namespace customer_list_tests
