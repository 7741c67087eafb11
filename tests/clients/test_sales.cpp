/*
 * Checks what recording a delivery does to the database: the stock event, the person's vial
 * snapshot, the release of owed reservations and the booked sale. The helpers at the top write and
 * commit fixture rows directly in SQL. The tests then call the sales functions on a temporary
 * database and read the affected rows back. Several tests run a table of cases against one
 * database, so each case makes its own product and people to stay clear of earlier rows. Others
 * expect a refusal or a failure partway and compare the stored data before and after.
 */
#include "app/clients/people.h"
#include "app/clients/sales.h"
#include "app/core/settings.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <QDate>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sales_tests {

using namespace cw;
using std::nullopt;

namespace {

using Id = std::int64_t;

// The default strength of 10 mg is what the hand-worked vial lifetimes below rest on: at 2.5 mg a
// week it gives four weeks a vial. Without a shelf life of its own the product falls back on the
// shelf_life_days setting. The same code may be added repeatedly to one database, so products are
// told apart by the returned id.
Id add_product(db::Connection& c, const QString& code, std::optional<double> strength = 10.0,
               std::optional<double> shelf_life = nullopt) {
    c.exec("INSERT INTO product(code, name, strength_mg, shelf_life_days, active) VALUES(?, ?, ?, ?, 1)",
           {code, code + " name", strength, shelf_life});
    // Read straight after the insert, because the next insert on this connection replaces it.
    Id id = c.last_insert_id();
    // Committed here so that a rollback in the code under test cannot take the fixture with it.
    c.commit();
    return id;
}

// A field left out stays empty and is stored as NULL, so a test names just the columns that matter
// to it. Designated initializers have to follow the order of declaration, so moving a field breaks
// the callers that name it.
struct PersonInput {
    std::optional<Id> product_id = nullopt;
    std::optional<double> weekly_dose_mg = nullopt;
    // The snapshot is this count together with the day in last_opened. With the count alone
    // nothing can be projected, and with the day alone there is nothing to use up; the first test
    // has a case for each.
    std::optional<double> current_vials = nullopt;
    std::optional<QString> last_opened = nullopt;
    // Takes effect together with titration_start, which says on which day week 1 of the ladder
    // begins.
    std::optional<Id> dose_template_id = nullopt;
    std::optional<QString> titration_start = nullopt;
};

// Everyone gets the same name and the stage 'active', so people made here can be told apart by id
// alone.
Id add_person(db::Connection& c, const PersonInput& p) {
    c.exec("INSERT INTO person(name, stage, product_id, weekly_dose_mg, current_vials, last_opened_date, "
           "dose_template_id, titration_start_date) VALUES('Client', 'active', ?, ?, ?, ?, ?, ?)",
           {p.product_id, p.weekly_dose_mg, p.current_vials, p.last_opened, p.dose_template_id, p.titration_start});
    Id id = c.last_insert_id();
    c.commit();
    return id;
}

// Each step is the week it starts in, counted from 1, and the weekly dose from then on; a dose
// holds until the next step's week. An empty list still makes a template, one without steps, which
// one case relies on. The name carries the number of templates already present, giving "ladder 0",
// then "ladder 1", so that repeated calls in one database do not reuse a name.
Id add_ladder(db::Connection& c, const std::vector<std::pair<int, double>>& steps) {
    c.exec("INSERT INTO dose_template(name) VALUES(?)",
           {QStringLiteral("ladder %1").arg(c.scalar("SELECT count(*) FROM dose_template")->as_integer().value())});
    // Taken before the steps go in, since each dose_step insert moves the last insert id on.
    Id id = c.last_insert_id();
    for (auto [week, dose] : steps)
        c.exec("INSERT INTO dose_step(template_id, week_start, weekly_dose_mg) VALUES(?, ?, ?)", {id, week, dose});
    c.commit();
    return id;
}

// Writes the reservation directly instead of through a delivery, so that a test can start from
// states such as partly released or without a status. What is still owed is reserved less
// released. The fixed note has no prepaid tag, so such a reservation counts as owed but not as
// prepaid.
Id add_reservation(db::Connection& c, Id person, Id product, const QString& day, double reserved,
                   double released = 0.0, std::optional<QString> status = QStringLiteral("Open")) {
    c.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, person_id, qty_reserved, "
           "qty_released, status, notes) VALUES(?, ?, 'reserve_owed', ?, ?, ?, ?, 'by hand')",
           {day, product, person, reserved, released, status});
    Id id = c.last_insert_id();
    c.commit();
    return id;
}

// The result is dereferenced unchecked, so the id has to exist in the table.
db::Row row_of(db::Connection& c, const QString& table, Id id) {
    // The table names are this file's own constants.
    return *c.query_one("SELECT * FROM " + table + " WHERE id = ?", {id});
}

// Every row of one of this file's tables, as text.
QString table_text(db::Connection& c, const QString& table) {
    QString out;
    // Ordering by id makes two texts of unchanged data equal, whatever order the rows would
    // otherwise come in.
    for (const auto& row : c.query("SELECT * FROM " + table + " ORDER BY id")) {
        // A cell without a text value is written as NULL to tell it from an empty one, and the bar
        // after each cell keeps 1 and 23 from reading like 12 and 3.
        for (int i = 0; i < row.size(); ++i) out += row.value(i).as_text().value_or("NULL") + "|";
        out += "\n";
    }
    return out;
}

// Meant for queries that yield one integer, such as count(*); value() throws if the cell holds
// none.
int count(db::Connection& c, const QString& sql, const db::Params& params = {}) {
    return static_cast<int>(c.scalar(sql, params)->as_integer().value());
}

}  // namespace

// The snapshot of the primary product after a delivery of `vials` on `on`. Every expected value
// is worked out by hand from the consumption model: a dose-limited vial lasts strength ÷ dose
// weeks; a vial whose dose would outlast its shelf life is used at one per (shelf life + gap)
// days, the gap being the climbing buffer while the ladder's week is below its last step's week
// and the maintenance buffer otherwise (and always for a flat dose).
TEST(Sales, SnapshotIsProjectedToTheDeliveryDayAndTopped) {
    struct Case {
        const char* why;
        PersonInput person;
        std::vector<std::pair<int, double>> ladder;  // with titration_start set, the person follows it
        // Empty means the product has no shelf life of its own and the setting decides.
        std::optional<double> product_shelf_life;
        // Just the settings that differ from the defaults the loop below puts in force.
        std::map<QString, QString> settings;
        QString on;
        double vials;
        // What is left of the old snapshot on the delivery day, plus the delivered vials; the
        // cases write it as that sum so that both parts can be seen.
        double expected;
    };
    // 2.5 mg a week in weeks 1 to 4, then 5 mg from week 5. Week 5 is thus the last step's week,
    // where the gap changes from climbing to maintenance.
    const std::vector<std::pair<int, double>> ramp{{1, 2.5}, {5, 5.0}};
    const std::vector<Case> cases{
        // 2.5 mg a week from 10 mg vials: 28 days a vial (under the 60-day shelf life), 0.25 a week;
        // 4 weeks use 1 of 4, leaving 3, plus 3 delivered.
        {"flat, dose-limited",
         {.weekly_dose_mg = 2.5, .current_vials = 4, .last_opened = "2024-01-01"},
         {}, nullopt, {}, "2024-01-29", 3, 3.0 + 3.0},
        // 0.5 mg a week would empty a vial in 140 days, past the 50-day shelf life set here: one vial
        // per 50 + 13 (maintenance gap) = 63 days; 63 days later 1 of 2 is used. With the default
        // settings (60 + 12) only 0.875 would be gone.
        {"flat, shelf-limited: maintenance gap",
         {.weekly_dose_mg = 0.5, .current_vials = 2, .last_opened = "2024-01-01"},
         {}, nullopt, {{"shelf_life_days", "50"}, {"vial_buffer_maintenance_days", "13"}}, "2024-03-04", 2,
         1.0 + 2.0},
        // Week 3 of a ladder whose last step starts in week 5: climbing, gap 7. Weeks 1-2 at 2.5 mg
        // from 10 mg vials would last 28 days, past the product's own 14-day shelf life (which beats
        // the setting's 60): one vial per 14 + 7 = 21 days, 1/3 a week; 2 weeks use 2/3 of 2.
        {"ladder, climbing: climbing gap, product shelf life over the setting",
         {.current_vials = 2, .last_opened = "2024-01-01", .titration_start = "2024-01-01"},
         ramp, 14, {}, "2024-01-15", 2, 2.0 - 2.0 / 3.0 + 2.0},
        // The same with a climbing gap of 10: one vial per 24 days, 7/24 a week, 7/12 in 2 weeks.
        {"ladder, climbing: the climbing gap is the setting's",
         {.current_vials = 2, .last_opened = "2024-01-01", .titration_start = "2024-01-01"},
         ramp, 14, {{"vial_buffer_days", "10"}}, "2024-01-15", 2, 2.0 - 7.0 / 12.0 + 2.0},
        // Delivered on the first day of week 5, the last step's week: maintenance, gap 12. Weeks 1-4
        // at 2.5 mg are shelf-limited: 7/26 a week, 4 weeks use 28/26 of 3 (the climbing gap would
        // have used 4/3).
        {"ladder, on its last step: maintenance gap",
         {.current_vials = 3, .last_opened = "2024-01-01", .titration_start = "2024-01-01"},
         ramp, 14, {}, "2024-01-29", 1, 3.0 - 28.0 / 26.0 + 1.0},
        // The same with a maintenance gap of 19: one vial per 33 days, 4 weeks use 28/33.
        {"ladder, on its last step: the maintenance gap is the setting's",
         {.current_vials = 3, .last_opened = "2024-01-01", .titration_start = "2024-01-01"},
         ramp, 14, {{"vial_buffer_maintenance_days", "19"}}, "2024-01-29", 1, 3.0 - 28.0 / 33.0 + 1.0},
        // Week 5 (the 7 days before 2024-02-05) runs at 5 mg: 14 days a vial, exactly the shelf life,
        // so dose-limited at 0.5 a week, on top of the 28/26 of weeks 1-4.
        {"ladder, past its last step",
         {.current_vials = 3, .last_opened = "2024-01-01", .titration_start = "2024-01-01"},
         ramp, 14, {}, "2024-02-05", 1, 3.0 - 28.0 / 26.0 - 0.5 + 1.0},
        // A ladder without steps is no ladder: the flat 2.5 mg applies, as in the first case.
        {"ladder without steps: the flat dose",
         {.weekly_dose_mg = 2.5, .current_vials = 4, .last_opened = "2024-01-01", .titration_start = "2024-01-01"},
         {}, nullopt, {}, "2024-01-29", 3, 3.0 + 3.0},
        {"delivery dated before the snapshot: nothing is used",
         {.weekly_dose_mg = 2.5, .current_vials = 4, .last_opened = "2024-02-01"},
         {}, nullopt, {}, "2024-01-20", 3, 4.0 + 3.0},
        {"no snapshot: exactly the delivered vials",
         {.weekly_dose_mg = 2.5, .current_vials = nullopt, .last_opened = "2024-01-01"},
         {}, nullopt, {}, "2024-01-29", 3, 3.0},
        {"a snapshot without its day is kept whole",
         {.weekly_dose_mg = 2.5, .current_vials = 4, .last_opened = nullopt},
         {}, nullopt, {}, "2024-01-29", 3, 4.0 + 3.0},
        {"used up long ago: floored at 0",
         {.weekly_dose_mg = 2.5, .current_vials = 1, .last_opened = "2023-01-01"},
         {}, nullopt, {}, "2024-01-29", 2, 2.0},
    };
    test::TempDb t;
    auto& c = t.conn();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        // Each case starts from the seeded buffers and shelf life, then applies its own.
        std::map<QString, QString> in_force{
            {"shelf_life_days", "60"}, {"vial_buffer_days", "7"}, {"vial_buffer_maintenance_days", "12"}};
        for (const auto& [key, value] : k.settings) in_force[key] = value;
        // All three are written every time because the cases share one database. The maintenance
        // gap of 19 set by one case would otherwise still hold in the next, which expects the
        // default 12.
        for (const auto& [key, value] : in_force) settings::set_setting(c, key, value);
        Id product = add_product(c, "P1", 10.0, k.product_shelf_life);
        PersonInput p = k.person;
        p.product_id = product;
        // The start date decides whether a ladder is made, not the list of steps, so the case with
        // a start date and no steps gets an empty template and has to fall back on the flat dose.
        if (p.titration_start) p.dose_template_id = add_ladder(c, k.ladder);
        Id person = add_person(c, p);

        auto r = sales::deliver(c, {.person_id = person, .product_id = product, .vials = k.vials, .txn_date = k.on});
        db::Row after = row_of(c, "person", person);
        // Compared with a tolerance because shares such as 2/3 or 28/26 of a vial have no exact
        // binary value.
        EXPECT_NEAR(after.real("current_vials"), k.expected, 1e-9);
        // The snapshot takes the delivery's day even when that is the earlier one: the case
        // delivered on 2024-01-20 moves its date back from 2024-02-01.
        EXPECT_EQ(after.text("last_opened_date"), k.on);
        EXPECT_FALSE(after.is_null("updated_at"));
        // A delivery commits its own work, unlike release_owed, which leaves that to its caller.
        EXPECT_FALSE(c.in_transaction());
        // The event records the full delivered quantity, whatever the projection did to the old
        // snapshot.
        EXPECT_EQ(row_of(c, "inventory_event", r.event_id).real("qty_out"), k.vials);
    }
}

// The snapshot on the person row belongs to the person's primary product. Delivering a different
// one must leave that row alone, although stock, reservations and money are handled as usual.
TEST(Sales, OtherProductsLeaveThePersonRowAlone) {
    test::TempDb t;
    auto& c = t.conn();
    Id primary = add_product(c, "P1");
    Id stacked = add_product(c, "S1");
    Id person = add_person(c, {.product_id = primary, .weekly_dose_mg = 2.5, .current_vials = 4,
                               .last_opened = "2024-01-01"});
    // The delivered product has a snapshot of its own here. It has to stay at 1 after 2 vials are
    // delivered, which shows that a delivery does not update stack items either.
    c.exec("INSERT INTO stack_item(person_id, product_id, weekly_dose_mg, current_vials, last_opened_date) "
           "VALUES(?, ?, 2.5, 1, '2024-01-01')",
           {person, stacked});
    c.commit();
    Id owed = add_reservation(c, person, stacked, "2024-01-02", 1);
    // Kept as text of the whole table, so that a change to any column of the person, updated_at
    // included, would show.
    const QString person_before = table_text(c, "person");

    auto r = sales::deliver(c, {.person_id = person, .product_id = stacked, .vials = 2, .unit_price = 10.0,
                                .txn_date = "2024-01-29"});
    EXPECT_EQ(table_text(c, "person"), person_before);
    // The stack item above is the first row in a fresh table, hence id 1.
    EXPECT_EQ(row_of(c, "stack_item", 1).real("current_vials"), 1.0);
    // Stock, owed product and the books still move.
    EXPECT_EQ(row_of(c, "inventory_event", r.event_id).text("movement_type"), "deliver_use");
    EXPECT_EQ(row_of(c, "inventory_event", owed).text("status"), "Closed");
    // Two vials arrive but one was owed, so the release stops at 1.
    EXPECT_EQ(r.released, 1.0);
    ASSERT_TRUE(r.txn_id);
    // Both vials are charged, 2 × 10, including the one that settled the reservation.
    EXPECT_EQ(row_of(c, "finance_txn", *r.txn_id).real("amount_usd"), 20.0);
}

// The delivered count is spread over the open reservations by date, each taking what it still
// lacks until the count runs out. With 2 and 3 owed and 4 delivered, the first takes 2 and closes,
// and the second takes the remaining 2 and stays open with 1 outstanding.
TEST(Sales, OwedReservationsAreReleasedOldestFirst) {
    // The first four fields describe the reservation as inserted, the last two what must be stored
    // after the delivery.
    struct Res {
        QString day;
        double reserved, released;
        std::optional<QString> status;
        double released_after;
        std::optional<QString> status_after;
    };
    struct Case {
        const char* why;
        std::vector<Res> reservations;  // inserted in this order
        double vials;
        bool paid;
        // The total taken off reservations, which can be less than the vials: 3 delivered against
        // one open reservation of 2 release 2.
        double released;
        // Counts are printed without needless decimals, 4 but 2.5. The unpaid mark comes before
        // the release part, and the release part is left out when nothing was released.
        QString note;
    };
    const QString open = "Open", closed = "Closed";
    const std::vector<Case> cases{
        {"2 older and 3 newer, deliver 4",
         {{"2024-01-01", 2, 0, open, 2, closed}, {"2024-01-05", 3, 0, open, 2, open}},
         4, true, 4, "Delivered 4 vials · released 4 owed"},
        {"by date before id: the later-inserted older one goes first",
         {{"2024-01-05", 3, 0, open, 0.5, open}, {"2024-01-01", 2, 0, open, 2, closed}},
         2.5, false, 2.5, "Delivered 2.5 vials (unpaid) · released 2.5 owed"},
        {"one of three, partly released, stays open",
         {{"2024-01-01", 3, 0, open, 1, open}},
         1, true, 1, "Delivered 1 vials · released 1 owed"},
        {"the rest of a partly released one closes it",
         {{"2024-01-01", 3, 1, open, 3, closed}},
         2, true, 2, "Delivered 2 vials · released 2 owed"},
        {"nothing outstanding but still open: skipped and untouched",
         {{"2024-01-01", 2, 2, open, 2, open}, {"2024-01-02", 1, 0, open, 1, closed}},
         1, true, 1, "Delivered 1 vials · released 1 owed"},
        {"a reservation without a status is open",
         {{"2024-01-01", 2, 0, nullopt, 1, nullopt}},
         1, true, 1, "Delivered 1 vials · released 1 owed"},
        {"closed and pending ones: only 'Closed' ends a reservation",
         {{"2024-01-01", 2, 0, closed, 0, closed}, {"2024-01-02", 2, 0, QString("Pending"), 2, closed}},
         3, true, 2, "Delivered 3 vials · released 2 owed"},
        {"no reservations: no release note",
         {}, 3, true, 0, "Delivered 3 vials"},
    };
    test::TempDb t;
    auto& c = t.conn();
    // Several cases leave reservations partly open in the shared database; the new product and
    // people of each round keep those out of the next one's reach.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        Id product = add_product(c, "P1");
        Id other_product = add_product(c, "P2");
        Id person = add_person(c, {.product_id = product});
        Id other_person = add_person(c, {.product_id = product});
        std::vector<Id> ids;
        for (const auto& r : k.reservations)
            ids.push_back(add_reservation(c, person, product, r.day, r.reserved, r.released, r.status));
        // Someone else's reservation and one of another product are never touched.
        Id foreign = add_reservation(c, other_person, product, "2023-12-01", 5);
        // Dated before every reservation in the cases, as is the other person's above. If the
        // release stopped filtering by person or product, these would be served first and the
        // checks at the end of the loop would fail.
        Id other_kind = add_reservation(c, person, other_product, "2023-12-01", 5);

        auto r = sales::deliver(c, {.person_id = person, .product_id = product, .vials = k.vials,
                                    .txn_date = "2024-02-01", .paid = k.paid});
        EXPECT_NEAR(r.released, k.released, 1e-12);
        EXPECT_EQ(row_of(c, "inventory_event", r.event_id).text("notes"), k.note);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // The ids were collected in the order of the case's list, so the same index finds the
            // expected values.
            db::Row row = row_of(c, "inventory_event", ids[i]);
            EXPECT_NEAR(row.real("qty_released"), k.reservations[i].released_after, 1e-12) << i;
            EXPECT_EQ(row.opt_text("status"), k.reservations[i].status_after) << i;
        }
        for (Id untouched : {foreign, other_kind}) {
            EXPECT_EQ(row_of(c, "inventory_event", untouched).real("qty_released"), 0.0);
            EXPECT_EQ(row_of(c, "inventory_event", untouched).text("status"), "Open");
        }
    }
}

// The release is one step of a larger unit of writes, so it must not commit by itself: otherwise a
// failure in a later step could no longer undo it.
TEST(Sales, ReleaseLeavesTheCommitToItsCaller) {
    test::TempDb t;
    auto& c = t.conn();
    Id product = add_product(c, "P1");
    Id person = add_person(c, {.product_id = product});
    Id owed = add_reservation(c, person, product, "2024-01-01", 3);
    // Asked while 3 are still outstanding, so the 0 comes from the count requested and not from a
    // lack of reservations.
    EXPECT_EQ(sales::detail::release_owed(c, person, product, 0.0), 0.0);
    // More is offered than is owed; the result is what was really released.
    EXPECT_EQ(sales::detail::release_owed(c, person, product, 5.0), 3.0);
    EXPECT_TRUE(c.in_transaction());
    // A separately opened view of the database sees committed data only, so it still reads 0 while
    // the release is pending.
    EXPECT_EQ(t.reopen()->scalar("SELECT qty_released FROM inventory_event WHERE id = ?", {owed})->as_real(), 0.0);
    c.rollback();
}

TEST(Sales, SaleIsBookedInCentsAndLinked) {
    struct Case {
        const char* why;
        std::optional<double> price;
        double vials;
        bool paid;
        QString notes;
        // Reported to the caller even when no sale is booked: the unpaid case expects 20 here and
        // no finance row.
        double amount;
        bool booked;
        // The two can differ, since marks about payment go on the event alone. The sale's note is
        // left empty where no sale is expected, and the loop skips its check.
        QString event_note, sale_note;
    };
    const std::vector<Case> cases{
        {"paid", 12.5, 3, true, {}, 37.5, true, "Delivered 3 vials", "Delivered 3 vials"},
        {"a tie goes to the even cent", 0.125, 1, true, {}, 0.12, true, "Delivered 1 vials", "Delivered 1 vials"},
        {"and up when that is even", 0.375, 1, true, {}, 0.38, true, "Delivered 1 vials", "Delivered 1 vials"},
        {"a tie of the product, not the price", 0.0625, 2, true, {}, 0.12, true, "Delivered 2 vials",
         "Delivered 2 vials"},
        {"fractional vials", 20, 2.5, true, {}, 50, true, "Delivered 2.5 vials", "Delivered 2.5 vials"},
        {"the operator's note replaces the generated one", 10, 1, true, "Gift box", 10, true, "Gift box", "Gift box"},
        {"a blank note counts as none", 10, 1, true, "   ", 10, true, "Delivered 1 vials", "Delivered 1 vials"},
        {"price 0: nothing booked", 0, 2, true, {}, 0, false, "Delivered 2 vials", {}},
        {"no price: nothing booked", nullopt, 2, true, {}, 0, false, "Delivered 2 vials", {}},
        {"under half a cent: nothing booked", 0.001, 2, true, {}, 0, false, "Delivered 2 vials", {}},
        {"unpaid: nothing booked whatever the amount", 10, 2, false, {}, 20, false, "Delivered 2 vials (unpaid)", {}},
    };
    test::TempDb t;
    auto& c = t.conn();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        Id product = add_product(c, "P1");
        Id person = add_person(c, {.product_id = product});
        auto r = sales::deliver(c, {.person_id = person, .product_id = product, .vials = k.vials,
                                    .unit_price = k.price, .txn_date = "2024-03-09", .paid = k.paid,
                                    .method = "Venmo", .notes = k.notes});
        // Compared exactly, so the rounded amount has to be the very double that the cents literal
        // gives.
        EXPECT_EQ(r.amount, k.amount);
        // Paid at hand-over is not prepaid; that flag belongs to sales whose vials follow later.
        EXPECT_FALSE(r.prepaid);
        EXPECT_EQ(row_of(c, "inventory_event", r.event_id).text("notes"), k.event_note);
        // Counted for this person, because sales from earlier cases are still in the table.
        EXPECT_EQ(count(c, "SELECT count(*) FROM finance_txn WHERE person_id = ?", {person}), k.booked ? 1 : 0);
        EXPECT_EQ(r.txn_id.has_value(), k.booked);
        if (!r.txn_id) continue;
        db::Row sale = row_of(c, "finance_txn", *r.txn_id);
        EXPECT_EQ(sale.text("txn_date"), "2024-03-09");
        EXPECT_EQ(sale.text("kind"), "sale");
        EXPECT_EQ(sale.real("amount_usd"), k.amount);
        EXPECT_EQ(sale.text("method"), "Venmo");
        EXPECT_EQ(sale.integer("person_id"), person);
        EXPECT_EQ(sale.text("category"), "product");
        EXPECT_EQ(sale.text("notes"), k.sale_note);
        EXPECT_EQ(sale.integer("event_id"), r.event_id);
        EXPECT_FALSE(c.in_transaction());
    }
}

// With deliver_now off, the vials are written as an open reservation and no stock goes out.
// Payment is independent of that: a paid order books its sale at once, an unpaid one does not.
TEST(Sales, DeliverLaterReservesAndMovesNothingElse) {
    test::TempDb t;
    auto& c = t.conn();
    Id product = add_product(c, "P1");
    Id person = add_person(c, {.product_id = product, .weekly_dose_mg = 2.5, .current_vials = 4,
                               .last_opened = "2024-01-01"});
    // The stock delivery below releases 1 of these 2. The check at the end that it still reads 1
    // therefore shows that none of the later orders released more.
    Id older = add_reservation(c, person, product, "2024-01-01", 2);
    // A delivery from stock the same day does not stop a reservation either.
    sales::deliver(c, {.person_id = person, .product_id = product, .vials = 1, .txn_date = "2024-03-01",
                       .paid = false});
    // Taken after the stock delivery, which itself moves the snapshot to 2024-03-01; an earlier
    // copy would differ for that reason.
    const db::Row person_before = row_of(c, "person", person);

    auto paid = sales::deliver(c, {.person_id = person, .product_id = product, .vials = 3, .unit_price = 15.0,
                                   .txn_date = "2024-03-01", .method = "Zelle", .deliver_now = false});
    EXPECT_TRUE(paid.prepaid);
    EXPECT_EQ(paid.released, 0.0);
    EXPECT_EQ(paid.amount, 45.0);
    db::Row res = row_of(c, "inventory_event", paid.event_id);
    EXPECT_EQ(res.text("movement_type"), "reserve_owed");
    EXPECT_EQ(res.real("qty_reserved"), 3.0);
    EXPECT_EQ(res.real("qty_out"), 0.0);
    EXPECT_EQ(res.text("status"), "Open");
    EXPECT_EQ(res.text("event_date"), "2024-03-01");
    EXPECT_EQ(res.text("notes"), "Pre-sold 3 vials (deliver later) [prepaid]");
    ASSERT_TRUE(paid.txn_id);
    db::Row sale = row_of(c, "finance_txn", *paid.txn_id);
    // The prepaid tag is added to the event's note and not to the sale's, as it describes the
    // reservation.
    EXPECT_EQ(sale.text("notes"), "Pre-sold 3 vials (deliver later)");
    EXPECT_EQ(sale.integer("event_id"), paid.event_id);
    EXPECT_EQ(sale.text("method"), "Zelle");

    auto unpaid = sales::deliver(c, {.person_id = person, .product_id = product, .vials = 3, .unit_price = 15.0,
                                     .txn_date = "2024-03-01", .paid = false, .deliver_now = false});
    EXPECT_EQ(row_of(c, "inventory_event", unpaid.event_id).text("notes"),
              "Pre-sold 3 vials (deliver later) (unpaid pre-order)");
    // The tag is how a prepaid reservation is told from a pre-order: only the paid one has it.
    EXPECT_TRUE(res.text("notes").contains(sales::PREPAID_TAG));
    EXPECT_FALSE(row_of(c, "inventory_event", unpaid.event_id).text("notes").contains(sales::PREPAID_TAG));
    EXPECT_FALSE(unpaid.txn_id);
    auto noted = sales::deliver(c, {.person_id = person, .product_id = product, .vials = 1, .unit_price = 15.0,
                                    .txn_date = "2024-03-01", .notes = "For March", .deliver_now = false});
    // The tag is appended to the operator's own note as well, so that a custom text does not hide
    // that the reservation was paid.
    EXPECT_EQ(row_of(c, "inventory_event", noted.event_id).text("notes"), "For March [prepaid]");
    EXPECT_EQ(row_of(c, "finance_txn", *noted.txn_id).text("notes"), "For March");

    // No snapshot change and no release.
    db::Row person_after = row_of(c, "person", person);
    for (const char* col : {"current_vials", "last_opened_date", "updated_at"})
        EXPECT_EQ(person_after.value(col), person_before.value(col)) << col;
    EXPECT_EQ(row_of(c, "inventory_event", older).real("qty_released"), 1.0);  // the stock delivery's release
    // One for the paid order and one for the order with a note; the unpaid stock delivery and the
    // unpaid pre-order book none.
    EXPECT_EQ(count(c, "SELECT count(*) FROM finance_txn"), 2);
}

// A second delivery from stock to the same person, of the same product and on the same date, is
// refused unless allow_duplicate is set. The exception carries the newest earlier delivery so that
// the operator can be shown what was already recorded.
TEST(Sales, SameDayGuardNamesTheNewestEarlierDelivery) {
    test::TempDb t;
    auto& c = t.conn();
    Id product = add_product(c, "P1");
    Id other_product = add_product(c, "P2");
    Id person = add_person(c, {.product_id = product});
    // Serves as the call to be refused and as the pattern for the variants below, each of which
    // changes one field.
    const sales::DeliverOptions again{.person_id = person, .product_id = product, .vials = 1, .unit_price = 5.0,
                                      .txn_date = "2023-06-01"};
    sales::deliver(c, {.person_id = person, .product_id = product, .vials = 3, .txn_date = "2023-06-01"});
    // Needs allow_duplicate because the first delivery has already used this day. It differs in
    // count and note, so the exception's details show which of the two was picked.
    auto second = sales::deliver(c, {.person_id = person, .product_id = product, .vials = 2.5,
                                     .txn_date = "2023-06-01", .notes = "Top-up", .allow_duplicate = true});
    EXPECT_EQ(count(c, "SELECT count(*) FROM inventory_event WHERE movement_type = 'deliver_use'"), 2);
    const QString created = row_of(c, "inventory_event", second.event_id).text("created_at");

    auto e = test::expect_throws_unchanged<sales::DuplicateDelivery>(t, [&] { sales::deliver(c, again); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->prior.id, second.event_id);
    EXPECT_EQ(e->prior.qty_out, 2.5);
    EXPECT_EQ(e->prior.notes, "Top-up");
    EXPECT_EQ(e->prior.created_at, created);
    // "today" whatever the day; the stamp as the database wrote it.
    EXPECT_EQ(QString::fromStdString(e->what()),
              "Already recorded 2.5 vial(s) to this person today at " + created + " (“Top-up”).");
    const std::runtime_error& base = *e;
    // The message must also be readable through the base class, for callers that catch
    // std::runtime_error.
    EXPECT_STREQ(base.what(), e->what());

    // Neither another product, another day nor a reservation is stopped.
    auto other = again;
    other.product_id = other_product;
    EXPECT_NO_THROW(sales::deliver(c, other));
    // Starts again from the refused call, so that each variant differs from it in a single field.
    other = again;
    other.txn_date = "2023-06-02";
    EXPECT_NO_THROW(sales::deliver(c, other));
    other = again;
    other.deliver_now = false;
    EXPECT_NO_THROW(sales::deliver(c, other));
    // The accepted variants in between have not lifted the guard for the original call.
    EXPECT_THROW(sales::deliver(c, again), sales::DuplicateDelivery);
}

// A missing date is replaced once for the whole unit, so event, sale and snapshot agree on the
// day. A given date has to exist in the calendar: February 2024 ends on the 29th, so the 30th is
// refused.
TEST(Sales, EmptyDateIsTodayAndABadDateWritesNothing) {
    test::TempDb t;
    auto& c = t.conn();
    Id product = add_product(c, "P1");
    Id person = add_person(c, {.product_id = product});
    auto r = sales::deliver(c, {.person_id = person, .product_id = product, .vials = 1, .unit_price = 3.0});
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    EXPECT_EQ(row_of(c, "inventory_event", r.event_id).text("event_date"), today);
    EXPECT_EQ(row_of(c, "finance_txn", *r.txn_id).text("txn_date"), today);
    EXPECT_EQ(row_of(c, "person", person).text("last_opened_date"), today);

    test::expect_throws_unchanged<std::invalid_argument>(t, [&] {
        sales::deliver(c, {.person_id = person, .product_id = product, .vials = 1, .txn_date = "2024-02-30"});
    });
}

// SQLite would store a NaN count as NULL: the event without a quantity, the snapshot wiped.
TEST(Sales, VialsThatAreNoCountAreRefusedBeforeAnyWrite) {
    test::TempDb t;
    auto& c = t.conn();
    Id product = add_product(c, "P1");
    Id person = add_person(c, {.product_id = product, .weekly_dose_mg = 2.5, .current_vials = 4,
                               .last_opened = "2024-01-01"});
    // Gives the delivery something to release, so that a release made before the refusal would
    // show in the comparison too.
    add_reservation(c, person, product, "2024-01-01", 2);
    // One copy serves every round, because none of the calls may change anything.
    const QString before = test::dump(c);
    struct Case {
        double vials;
        const char* sentence;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Minus infinity gets the "not a number" sentence and not the "negative" one, so the test for
    // a finite value has to come before the test of the sign.
    const Case cases[] = {
        {std::nan(""), "The number of vials is not a number."},
        {inf, "The number of vials is not a number."},
        {-inf, "The number of vials is not a number."},
        {-1, "The number of vials cannot be negative."},
    };
    for (const Case& k : cases) {
        // Both ways are tried because they write different rows: a stock event with release and
        // snapshot, or a reservation.
        for (bool now : {true, false}) {
            SCOPED_TRACE(testing::Message() << k.vials << (now ? " from stock" : " deliver later"));
            try {
                sales::deliver(c, {.person_id = person, .product_id = product, .vials = k.vials,
                                   .unit_price = 10.0, .txn_date = "2024-03-01", .deliver_now = now});
                // Records the failure without leaving the test, so the checks below still show
                // what an accepted call wrote.
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), k.sentence);
            }
            EXPECT_FALSE(c.in_transaction());
            EXPECT_EQ(test::dump(c), before);
        }
    }
}

// A NaN price recorded the delivery without its sale, an infinite one booked an infinite
// sale. 1e308 a vial is a finite price and is booked; for two vials the amount is not.
TEST(Sales, APriceThatIsNoFigureIsRefusedBeforeAnyWrite) {
    test::TempDb t;
    auto& c = t.conn();
    Id product = add_product(c, "P1");
    Id person = add_person(c, {.product_id = product, .weekly_dose_mg = 2.5, .current_vials = 4,
                               .last_opened = "2024-01-01"});
    add_reservation(c, person, product, "2024-01-01", 2);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double price;
        double vials;
        const char* sentence;  // none: booked
    };
    // The largest double is about 1.8e308, so 1e308 for two vials overflows to infinity although
    // price and count are each valid. That is why the product needs a check of its own.
    const Case cases[] = {
        {std::nan(""), 1, "The unit price is not a number."},
        {inf, 1, "The unit price is not a number."},
        {-inf, 1, "The unit price is not a number."},
        {-1, 1, "The unit price cannot be negative."},
        {1e308, 2, "The sale's amount is not a number."},
        {1e308, 1, nullptr},
    };
    for (const Case& k : cases) {
        for (bool now : {true, false}) {
            SCOPED_TRACE(testing::Message() << k.price << " × " << k.vials << (now ? " from stock" : " deliver later"));
            const sales::DeliverOptions o{.person_id = person, .product_id = product, .vials = k.vials,
                                          .unit_price = k.price, .txn_date = now ? "2024-03-01" : "2024-03-02",
                                          .deliver_now = now};
            if (!k.sentence) {
                // No allow_duplicate is needed for the stock delivery: the calls refused before it
                // left no event on that day.
                const sales::DeliverResult r = sales::deliver(c, o);
                ASSERT_TRUE(r.txn_id);
                // Multiplying 1e308 by 100 would overflow, so the rounding to cents has to cope
                // with amounts of this size and hand back the same figure.
                EXPECT_EQ(row_of(c, "finance_txn", *r.txn_id).real("amount_usd"), 1e308);
                continue;
            }
            const auto e = test::expect_throws_unchanged<std::invalid_argument>(t, [&] { sales::deliver(c, o); });
            ASSERT_TRUE(e);
            EXPECT_STREQ(e->what(), k.sentence);
        }
    }
}

// The insertion order Bo, Ana, Bo means that sorting by id alone would put the wrong person first,
// and the two equal names show that ties go by id.
TEST(Sales, PeopleAreListedByNameThenId) {
    test::TempDb t;
    auto& c = t.conn();
    const auto named = [&](const char* name) {
        // The stage is 'prospect', so this list is not limited to active people, in contrast to
        // the one for the delivery form tested at the end.
        const Id id = test::insert_row(c, "person", {{"name", name}, {"stage", "prospect"}});
        c.commit();
        return id;
    };
    const Id bo = named("Bo");
    const Id ana = named("Ana");
    const Id bo_again = named("Bo");
    // The variable may share the namespace's name, since lookup of a name before :: passes over
    // variables.
    const auto people = people::people_by_name(c);
    ASSERT_EQ(people.size(), 3u);
    EXPECT_EQ(people[0].id, ana);
    EXPECT_EQ(people[0].name, QString("Ana"));
    EXPECT_EQ(people[1].id, bo);
    EXPECT_EQ(people[2].id, bo_again);
}

// A failure at any write of the unit (release, event, snapshot, sale) leaves the file as it was.
TEST(Sales, FailureInsideTheUnitLeavesNothingBehind) {
    for (const char* failing :
         {"UPDATE inventory_event", "INSERT INTO inventory_event", "UPDATE person", "INSERT INTO finance_txn"}) {
        SCOPED_TRACE(failing);
        // A fresh database for each write that fails, so one round cannot influence the next.
        test::TempDb t;
        auto& c = t.conn();
        Id product = add_product(c, "P1");
        Id person = add_person(c, {.product_id = product, .weekly_dose_mg = 2.5, .current_vials = 4,
                                   .last_opened = "2024-01-01"});
        add_reservation(c, person, product, "2024-01-01", 2);
        // Delivering 4 against 2 and 3 touches both reservations, so the release consists of more
        // than one update.
        add_reservation(c, person, product, "2024-01-02", 3);
        // Set up after the fixture, whose own inserts include one of the statements that are made
        // to fail.
        test::FailAt failure(c, failing);
        test::expect_throws_unchanged<test::InjectedFailure>(t, [&] {
            // The primary product and a price above zero are both needed here: without them the
            // snapshot update or the sale's insert would not be reached and there would be nothing
            // to fail.
            sales::deliver(c, {.person_id = person, .product_id = product, .vials = 4, .unit_price = 10.0,
                               .txn_date = "2024-01-29"});
        });
    }
}

// Lists one person's deliveries and reservations by date, newest first, with the higher id first
// within a day. The sale's figures come along where there is one; a row without a sale stays
// listed with those columns null.
TEST(Sales, HistoryListsDeliveriesAndReservationsNewestFirst) {
    test::TempDb t;
    auto& c = t.conn();
    Id product = add_product(c, "P1");
    Id person = add_person(c, {.product_id = product});
    Id other = add_person(c, {.product_id = product});
    auto owed = sales::deliver(c, {.person_id = person, .product_id = product, .vials = 2, .unit_price = 10.0,
                                   .txn_date = "2024-01-05", .method = "BTC", .deliver_now = false});
    // Hands over the 2 vials reserved in January and thereby closes that reservation. It is
    // unpaid, so it has no sale.
    auto handed = sales::deliver(c, {.person_id = person, .product_id = product, .vials = 2,
                                     .txn_date = "2024-02-01", .paid = false});
    auto same_day = sales::deliver(c, {.person_id = person, .product_id = product, .vials = 1.5, .unit_price = 4.0,
                                       .txn_date = "2024-02-01", .allow_duplicate = true});
    sales::deliver(c, {.person_id = other, .product_id = product, .vials = 1, .txn_date = "2024-03-01"});
    // Carries a later date than the person's deliveries, so it would come first if other movement
    // types were not filtered out.
    c.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, person_id, qty_out) "
           "VALUES('2024-03-01', ?, 'adjustment_out', ?, 1)",
           {product, person});
    c.commit();

    auto rows = sales::customer_history(c, person);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].integer("id"), same_day.event_id);
    EXPECT_EQ(rows[0].real("vials"), 1.5);
    // 1.5 × 4, from the sale linked to this event.
    EXPECT_EQ(rows[0].real("amount_usd"), 6.0);
    // The delivery named no method, so the default was booked.
    EXPECT_EQ(rows[0].text("method"), "cash");
    EXPECT_EQ(rows[1].integer("id"), handed.event_id);
    EXPECT_TRUE(rows[1].is_null("amount_usd"));
    EXPECT_TRUE(rows[1].is_null("method"));
    EXPECT_EQ(rows[1].text("status"), "Closed");
    // The reservation the later delivery closed stays listed, closed, with its prepaid sale.
    EXPECT_EQ(rows[2].integer("id"), owed.event_id);
    EXPECT_EQ(rows[2].text("movement_type"), "reserve_owed");
    EXPECT_EQ(rows[2].text("status"), "Closed");
    // For a reservation the count shown is the reserved quantity, as no stock went out on that
    // row.
    EXPECT_EQ(rows[2].real("vials"), 2.0);
    EXPECT_EQ(rows[2].text("event_date"), "2024-01-05");
    EXPECT_EQ(rows[2].text("notes"), "Pre-sold 2 vials (deliver later) [prepaid]");
    EXPECT_EQ(rows[2].text("product"), "P1");
    EXPECT_EQ(rows[2].real("amount_usd"), 20.0);
    EXPECT_EQ(rows[2].text("method"), "BTC");
    EXPECT_TRUE(sales::customer_history(c, 9999).empty());
}

// What the Deliver / Sell form says is owed: open reservations (a NULL status too) less their
// releases, the prepaid part by its tag, nothing for another product or without a person.
TEST(Sales, TheOutlookCountsWhatIsStillOwedAndWhatWasPrepaid) {
    test::TempDb t;
    auto& c = t.conn();
    Id product = add_product(c, "P1");
    Id other_product = add_product(c, "P2");
    Id person = add_person(c, {.product_id = product});
    // Puts 10 vials into stock, the figure that the availability sums below start from.
    c.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, qty_in, status) "
           "VALUES('2024-01-01', ?, 'restock', 10, 'Closed')",
           {product});
    c.commit();
    add_reservation(c, person, product, "2024-01-02", 3, 1);                 // 2 owed
    add_reservation(c, person, product, "2024-01-03", 4, 0, nullopt);        // a NULL status is open
    add_reservation(c, person, product, "2024-01-04", 5, 0, QString("Closed"));
    add_reservation(c, person, other_product, "2024-01-04", 6);
    // Goes through a real paid order because that is what puts the prepaid tag on the note; the
    // reservations made by hand have none.
    sales::deliver(c, {.person_id = person, .product_id = product, .vials = 1.5, .unit_price = 10.0,
                       .deliver_now = false});

    const sales::DeliverOutlook outlook = sales::deliver_outlook(c, person, product);
    // 2 + 4 + 1.5: the closed reservation of 5 and the 6 of the other product are left out.
    EXPECT_DOUBLE_EQ(outlook.owed, 7.5);
    EXPECT_DOUBLE_EQ(outlook.prepaid, 1.5);
    EXPECT_DOUBLE_EQ(outlook.available_now, 10.0 - 7.5);
    EXPECT_DOUBLE_EQ(outlook.on_hand, 10.0);
    // The 2.5 that are free plus the 7.5 already reserved for this same person.
    EXPECT_DOUBLE_EQ(sales::deliverable(outlook), 10.0) << "what is owed to the person is theirs to take";
    const sales::DeliverOutlook nobody = sales::deliver_outlook(c, nullopt, product);
    EXPECT_EQ(nobody.owed, 0.0);
    EXPECT_EQ(nobody.prepaid, 0.0);
    // With no person chosen, the reserved vials still reduce what is available, but nothing is
    // added back.
    EXPECT_DOUBLE_EQ(sales::deliverable(nobody), 10.0 - 7.5);
    EXPECT_EQ(sales::deliver_outlook(c, person, 9999).available_now, 0.0);
    EXPECT_EQ(sales::deliver_outlook(c, person, 9999).on_hand, 0.0);
}

// Active and paused people are offered, sorted by name; prospects and churned ones are left out.
// Each comes with the product and tiers from which terms_price works out the price.
TEST(Sales, TheFormOffersActiveAndPausedPeopleWithTheirTerms) {
    test::TempDb t;
    auto& c = t.conn();
    Id product = add_product(c, "P1");
    // The two prices differ so that the result shows which one the kit tier picked: Half takes 90,
    // not 100.
    c.exec("UPDATE product SET price_unit = 100, price_half_kit = 90 WHERE id = ?", {product});
    c.commit();
    const auto named = [&](const char* name, const char* stage, const test::Columns& extra = {}) {
        test::Columns columns{{"name", name}, {"stage", stage}};
        columns.insert(columns.end(), extra.begin(), extra.end());
        const Id id = test::insert_row(c, "person", columns);
        c.commit();
        return id;
    };
    // Inserted before Ana, so the expected order cannot come from the ids.
    const Id bo = named("Bo", "paused", {{"product_id", product}, {"kit_tier", "Half"}, {"wholesale_tier", 1}});
    const Id ana = named("Ana", "active");
    named("Cy", "prospect");
    named("Di", "churned");
    const auto people = sales::deliver_people(c);
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people[0].id, ana);
    EXPECT_EQ(people[0].product_id, nullopt);
    EXPECT_EQ(people[1].id, bo);
    EXPECT_EQ(people[1].product_id, product);
    EXPECT_EQ(people[1].kit_tier, QString("Half"));
    EXPECT_EQ(people[1].wholesale_tier, 1);

    EXPECT_DOUBLE_EQ(sales::terms_price(c, product, people[1].kit_tier, people[1].wholesale_tier), 90.0);
    // The wholesale tier has no effect until this setting is on, so the same call is made before
    // and after: first 90, then 90 × 0.85 = 76.5.
    settings::set_setting(c, "wholesale_enabled", 1);
    EXPECT_DOUBLE_EQ(sales::terms_price(c, product, people[1].kit_tier, people[1].wholesale_tier), 90.0 * 0.85);
    // An unknown product is priced at 0 and does not raise an error.
    EXPECT_EQ(sales::terms_price(c, 9999, nullopt, nullopt), 0.0);
}

}  // namespace sales_tests
