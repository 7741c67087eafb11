/*
 * Checks how a client's demand for a product is worked out from stored deliveries, a phased plan
 * and a flat rate. Deliveries from the set-up table and the stock ledger are merged by day; their
 * spacing gives the next due date, and the vials used up between the first and last give a rate
 * per 30 days. Most questions can be asked of the connection for one client or of a set of
 * histories loaded for many, and both must give the same answer. A loaded set shows the rows
 * present when it was read, so the tests load again after adding deliveries.
 */
#include "app/clients/demand_plans.h"
#include "app/clients/position.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <QDate>

#include <optional>
#include <stdexcept>
#include <vector>

namespace position_tests {

using namespace cw;
using std::nullopt;

namespace {

using Id = std::int64_t;

// A plain struct and not a fixture, because several tests need more than one database: a new one
// for each case, or two side by side.
struct World {
    test::TempDb db;
    Id product = 0;
    Id person = 0;
    World() {
        auto& c = db.conn();
        c.exec("INSERT INTO product(code, name, active) VALUES('P1', 'P1 name', 1)");
        // The id has to be read before the next insert, which would replace it with its own.
        product = c.last_insert_id();
        c.exec("INSERT INTO person(name, stage) VALUES('Client', 'active')");
        person = c.last_insert_id();
        c.commit();
    }
    void backfill(const QString& day, double vials) {
        db.conn().exec("INSERT INTO client_backfill(person_id, product_id, delivered_date, vials) VALUES(?, ?, ?, ?)",
                       {person, product, day, vials});
        db.conn().commit();
    }
    // The vials go into both the delivered and the reserved column, whatever the type. An owed row
    // therefore carries a delivered quantity too, and only its movement type can keep it out of
    // the history.
    void event(const QString& day, std::optional<double> vials, const QString& type = QStringLiteral("deliver_use")) {
        db.conn().exec("INSERT INTO inventory_event(event_date, product_id, movement_type, person_id, qty_out, "
                       "qty_reserved) VALUES(?, ?, ?, ?, ?, ?)",
                       {day, product, type, person, vials, vials});
        db.conn().commit();
    }
};

// Both ways of asking: one client through the connection, and every client read at once.
double monthly(World& w, std::optional<double> flat, const std::optional<QString>& activation, const QDate& today) {
    const double one = position::client_monthly_vials(w.db.conn(), w.person, w.product, flat, activation, today);
    const auto sources = position::load_demand_sources(w.db.conn());
    const double all = position::client_monthly_vials(*sources, w.person, w.product, flat, activation, today);
    EXPECT_DOUBLE_EQ(one, all);
    return one;
}

}  // namespace

TEST(Position, CadenceAndRevealedRateFromMergedHistory) {
    World w;
    // Inserted out of date order and across both tables, so the ascending days below can come only
    // from merging and sorting.
    w.event("2024-03-01", 2);
    w.backfill("2024-01-01", 4);
    w.event("2024-01-31", 4);
    w.event("2024-02-10", 9, "reserve_owed");  // owed, not delivered
    w.event("", 5);                             // undated
    const auto history = position::delivery_history(w.db.conn(), w.person, w.product);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].day, QStringLiteral("2024-01-01"));
    EXPECT_EQ(history[1].day, QStringLiteral("2024-01-31"));
    EXPECT_EQ(history[2].day, QStringLiteral("2024-03-01"));

    const auto cadence = position::cadence_next_due(w.db.conn(), w.person, w.product);
    ASSERT_TRUE(cadence);
    // From 1 January to 1 March 2024 is 60 days over two gaps, so the interval is 30 days and the
    // next delivery falls 30 days after the last.
    EXPECT_EQ(cadence->expected, QDate(2024, 3, 31));
    EXPECT_DOUBLE_EQ(cadence->interval_days, 30.0);
    EXPECT_EQ(cadence->deliveries, 3);
    EXPECT_EQ(cadence->last_delivery, QDate(2024, 3, 1));
    // The last delivery is not used up yet and is left out: 4 + 4 vials over 60 days make 4 per 30
    // days. Counting the final 2 would give 5.
    EXPECT_EQ(position::revealed_rate(w.db.conn(), w.person, w.product), 4.0);

    const auto sources = position::load_demand_sources(w.db.conn());
    const auto summary = sources->history_of(w.person, w.product);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->deliveries, 3);
    EXPECT_EQ(position::cadence_from(*summary)->expected, QDate(2024, 3, 31));
    EXPECT_EQ(position::revealed_rate_from(*summary), 4.0);
}

TEST(Position, IntervalRoundsHalfToEvenDay) {
    struct Case {
        const char* last;
        double interval;
        QDate expected;
    };
    // Half-way values go to the even day. Rounding 22.5 up would give 23 days and 9 March. The
    // gaps are uneven, 9 and 36 days in the first case, and only their mean matters.
    const std::vector<Case> cases = {
        {"2024-02-15", 22.5, QDate(2024, 3, 8)},   // 45 days over two gaps: 22 days on
        {"2024-02-17", 23.5, QDate(2024, 3, 12)},  // 47 days over two gaps: 24 days on
    };
    for (const auto& k : cases) {
        World w;
        w.backfill("2024-01-01", 1);
        w.backfill("2024-01-10", 1);
        w.event(k.last, 1);
        const auto cadence = position::cadence_next_due(w.db.conn(), w.person, w.product);
        ASSERT_TRUE(cadence);
        EXPECT_DOUBLE_EQ(cadence->interval_days, k.interval);
        EXPECT_EQ(cadence->expected, k.expected);
    }
}

TEST(Position, TooLittleHistoryGivesNoRhythm) {
    World one;
    one.event("2024-01-01", 4);
    World same_day;
    same_day.backfill("2024-01-01", 4);
    // Two deliveries on one day span zero days. There is no interval to repeat and no length of
    // time to divide the vials by, so neither answer exists and the monthly figure falls to the
    // flat 3.5.
    same_day.event("2024-01-01", 4);
    for (World* w : {&one, &same_day}) {
        EXPECT_EQ(position::cadence_next_due(w->db.conn(), w->person, w->product), nullopt);
        EXPECT_EQ(position::revealed_rate(w->db.conn(), w->person, w->product), nullopt);
        EXPECT_DOUBLE_EQ(monthly(*w, 3.5, nullopt, QDate(2024, 2, 1)), 3.5);
    }
}

TEST(Position, NullVialsCountZero) {
    World w;
    // The delivery without a quantity still opens the period: 0 + 6 vials over 60 days make 3.
    // Dropping the row would leave 6 vials over 30 days, a rate of 6.
    w.event("2024-01-01", nullopt);
    w.event("2024-01-31", 6);
    w.event("2024-03-01", 1);
    EXPECT_EQ(position::revealed_rate(w.db.conn(), w.person, w.product), 3.0);
}

TEST(Position, MonthlyVialsTakesTheFirstSourceThatAnswers) {
    // Model: run 30 days at 4, pause 14, run 30 at 2, from the activation day 2024-01-01.
    // History: revealed rate 4.0. Flat rate 1.5.
    const QString activation = QStringLiteral("2024-01-01");
    struct Case {
        const char* what;
        bool model;
        bool history;
        std::optional<QString> activation;
        QDate today;
        std::optional<double> flat;
        double expected;
    };
    // The activation day places the plan on the calendar: the first run covers 1 to 30 January,
    // the pause 31 January to 13 February, the second run the 30 days after that. Outside a run
    // the plan answers 0, and that is an answer: neither the history nor the flat rate is asked.
    // Only a missing plan or a missing activation day passes the question on.
    const std::vector<Case> cases = {
        {"model running", true, true, activation, QDate(2024, 1, 10), 1.5, 4.0},
        {"model paused stops the fallback", true, true, activation, QDate(2024, 2, 5), 1.5, 0.0},
        {"model ended stops the fallback", true, true, activation, QDate(2025, 1, 1), 1.5, 0.0},
        {"model not started yet", true, true, activation, QDate(2023, 12, 1), 1.5, 0.0},
        {"no activation day: history", true, true, nullopt, QDate(2024, 2, 5), 1.5, 4.0},
        {"no activation day, no history: flat", true, false, nullopt, QDate(2024, 2, 5), 1.5, 1.5},
        {"no model: history", false, true, activation, QDate(2024, 2, 5), 1.5, 4.0},
        {"nothing: flat", false, false, activation, QDate(2024, 2, 5), 1.5, 1.5},
        {"nothing at all", false, false, activation, QDate(2024, 2, 5), nullopt, 0.0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        World w;
        if (k.model) {
            demand_plans::save_plan(w.db.conn(), w.product, "Course", false, true,
                                    {{.phase_type = "run", .duration_days = 30, .planned_vials_per_30_days = 4},
                                     {.phase_type = "pause", .duration_days = 14},
                                     {.phase_type = "run", .duration_days = 30, .planned_vials_per_30_days = 2}});
        }
        if (k.history) {
            w.backfill("2024-01-01", 4);
            w.event("2024-01-31", 4);
            w.event("2024-03-01", 2);
        }
        EXPECT_DOUBLE_EQ(monthly(w, k.flat, k.activation, k.today), k.expected);
    }
}

TEST(Position, SourcesKeepClientsAndProductsApart) {
    World w;
    auto& c = w.db.conn();
    c.exec("INSERT INTO person(name, stage) VALUES('Other', 'active')");
    const Id other = c.last_insert_id();
    // The other client has the same product and first day but very different vials: 30 over 30
    // days. Mixing up the two people would show in both rates.
    c.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, person_id, qty_out) "
           "VALUES('2024-01-01', ?, 'deliver_use', ?, 30), ('2024-01-31', ?, 'deliver_use', ?, 1)",
           {w.product, other, w.product, other});
    c.commit();
    w.event("2024-01-01", 3);
    w.event("2024-04-01", 3);  // 91 days
    const auto sources = position::load_demand_sources(c);
    ASSERT_TRUE(sources->history_of(other, w.product) && sources->history_of(w.person, w.product));
    EXPECT_EQ(position::revealed_rate_from(*sources->history_of(other, w.product)), 30.0);
    // Three vials over 91 days are 0.989 per 30 days, and the rate is rounded to two decimals.
    EXPECT_EQ(position::revealed_rate_from(*sources->history_of(w.person, w.product)), 0.99);
    EXPECT_FALSE(sources->history_of(w.person, w.product + 1));
    // Found whatever the order the histories were met in, and none before the first.
    EXPECT_FALSE(sources->history_of(0, 0));
    EXPECT_EQ(position::revealed_rate(c, other, w.product), 30.0);

    // Asked for a few pairs (one twice, one with no history, a set-up delivery among them),
    // the histories are those of every client's read.
    c.exec("INSERT INTO client_backfill(person_id, product_id, delivered_date, vials) VALUES(?, ?, '2023-12-01', 2)",
           {w.person, w.product});
    c.commit();
    // Loaded again, as the set read above does not hold the set-up delivery just added.
    const auto every = position::load_demand_sources(c);
    const position::DemandSources some = position::load_histories_of(
        c, {{w.person, w.product}, {other, w.product}, {w.person, w.product}, {w.person, w.product + 1}});
    // Four pairs asked, two histories returned: the repeated pair is folded into one, and the pair
    // without deliveries has no entry at all, not an empty one.
    ASSERT_EQ(some.histories.size(), 2u);
    for (const Id person : {w.person, other}) {
        SCOPED_TRACE(person);
        const auto h = some.history_of(person, w.product);
        const auto all = every->history_of(person, w.product);
        ASSERT_TRUE(h && all);
        EXPECT_EQ(h->deliveries, all->deliveries);
        EXPECT_EQ(h->first_day, all->first_day);
        EXPECT_EQ(h->last_day, all->last_day);
        EXPECT_EQ(h->consumed, all->consumed);
    }
    // The first day comes from the set-up table, so the read for a few pairs merges both sources
    // as the full one does.
    EXPECT_EQ(some.history_of(w.person, w.product)->first_day, "2023-12-01");
    // No pairs means no histories; an empty list is not taken as a request for every client.
    EXPECT_TRUE(position::load_histories_of(c, {}).histories.empty());
}

TEST(Position, StoredDeliveryDayThatIsNotADateRaises) {
    World w;
    w.backfill("2024-01-01", 1);
    // An empty day is skipped as undated, but a text that is no date is an error. Passing over it
    // silently would shift the interval and the due date without anyone noticing.
    w.backfill("soon", 1);
    EXPECT_THROW(position::cadence_next_due(w.db.conn(), w.person, w.product), std::invalid_argument);
}

}  // namespace position_tests
