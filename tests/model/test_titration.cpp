/*
 * Checks dose ladders, which set a weekly dose from a given week on, and the store that keeps
 * them. The first tests pass plain values: a start day gives a week number, the week picks a dose,
 * and the doses add up to consumption, remaining vials and a runout date. The store tests run
 * against a temporary database and often read back through t.reopen() to see what was really
 * saved. They also make chosen statements fail, to show that a write happens whole or not at all.
 */
#include "app/model/titration.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace titration_tests {

using namespace cw;
using domain::RunoutInfo;
using std::nullopt;
using titration::Step;

namespace {

using Steps = std::vector<Step>;
using Pairs = std::vector<std::pair<double, double>>;

QDate day(const char* iso) { return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate); }

// A vial that would last more than 60 days is charged 60 + 7 = 67 days; a faster dose is not
// affected.
const domain::ShelfArgs LIMITED{.shelf_life_days = 60, .vial_buffer_days = 7};

// Meant for queries that return one integer, such as count(*), because the result is unwrapped
// without a check.
int count(db::Connection& conn, const QString& sql) {
    return static_cast<int>(conn.scalar(sql)->as_integer().value());
}

// The what() of the invalid_argument `f` throws, or "" when it throws nothing.
template <typename F>
std::string refusal(F&& f) {
    // Only invalid_argument is turned into text; another exception passes through and fails the
    // test. The empty string for success lets one table hold both refused and accepted calls.
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return {};
}

}  // namespace

TEST(Titration, WeekNumbers) {
    const QDate start = day("2024-01-01");
    struct Case {
        std::optional<QDate> start, on;
        int week;
    };
    // The week is the whole number of weeks since the start plus 1: day 6 is still in week 1, day
    // 7 opens week 2 and day 14 week 3. A day before the start, or a missing date, counts as week
    // 1.
    for (auto c : {Case{start, start, 1}, Case{start, start.addDays(6), 1}, Case{start, start.addDays(7), 2},
                   Case{start, start.addDays(13), 2}, Case{start, start.addDays(14), 3},
                   Case{start, start.addDays(-1), 1}, Case{start, start.addDays(-8), 1}, Case{nullopt, start, 1},
                   Case{start, nullopt, 1}})
        EXPECT_EQ(titration::week_number(c.start, c.on), c.week) << (c.on ? c.on->toString().toStdString() : "none");
}

TEST(Titration, DoseInForce) {
    const Steps ramp{{9, 7.5}, {1, 2.5}, {5, 5.0}};  // unsorted on purpose
    struct Case {
        Steps steps;
        int week;
        double dose;
    };
    // The step with the highest week not after the asked one applies, so week 8 still takes the
    // 5.0 of week 5. Before the first step its dose is used already, as with the lone step at week
    // 3. An empty ladder doses 0.
    for (const auto& c : {Case{ramp, 4, 2.5}, Case{ramp, 5, 5.0}, Case{ramp, 8, 5.0}, Case{ramp, 9, 7.5},
                          Case{ramp, 30, 7.5}, Case{Steps{{3, 5.0}}, 1, 5.0}, Case{Steps{}, 3, 0.0},
                          Case{Steps{{2, 5.0}, {2, 7.0}}, 2, 7.0} /* same week: the later wins */})
        EXPECT_EQ(titration::dose_at_week(c.steps, c.week), c.dose) << "week " << c.week;
    // 29 January is 28 days after the start, which is week 5. Without a start day the ladder stays
    // in week 1.
    EXPECT_EQ(titration::current_weekly_dose(ramp, day("2024-01-01"), day("2024-01-29")), 5.0);
    EXPECT_EQ(titration::current_weekly_dose(ramp, nullopt, day("2024-01-29")), 2.5);
}

TEST(Titration, ConsumptionDayByDay) {
    const QDate start = day("2024-01-01");
    const Steps one_a_week{{1, 5.0}};
    const Steps doubling{{1, 5.0}, {2, 10.0}};
    struct Case {
        std::optional<double> strength;
        Steps steps;
        std::optional<QDate> from, to;
        domain::ShelfArgs shelf;
        double vials;
        const char* why;
    };
    // The from-day counts and the to-day does not, so seven days make exactly one week and equal
    // days use nothing. In the doubling row, days 4 to 6 use 1/7 vial each and days 7 to 10 use
    // 2/7 each. In the capped row, 1 mg from 10 mg would last 70 days and so is charged 7/67,
    // while the 10 mg week uses a full vial.
    const Case cases[] = {
        {5, one_a_week, start, start.addDays(7), {}, 1.0, "seven sevenths"},
        {5, one_a_week, start, start, {}, 0.0, "empty period"},
        {5, one_a_week, start.addDays(3), start, {}, 0.0, "backwards period"},
        {0, one_a_week, start, start.addDays(7), {}, 0.0, "zero strength"},
        {nullopt, one_a_week, start, start.addDays(7), {}, 0.0, "no strength"},
        {5, one_a_week, nullopt, start.addDays(7), {}, 0.0, "no from-day"},
        {5, doubling, start.addDays(4), start.addDays(11), {}, 3.0 / 7 + 4 * 2.0 / 7,
         "3 days of week 1, 4 days of week 2"},
        {10, Steps{{1, 1.0}, {2, 10.0}}, start, start.addDays(14), LIMITED, 7.0 / 67 + 1,
         "the shelf cap applies to the low-dose week only"},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(titration::consumed_between(c.strength, c.steps, start, c.from, c.to, c.shelf), c.vials, 1e-12)
            << c.why;
}

TEST(Titration, ProjectedRemaining) {
    const QDate start = day("2024-01-01");
    const Steps doubling{{1, 5.0}, {2, 10.0}};
    auto remaining = [&](std::optional<double> vials, std::optional<QDate> opened) {
        // The 14 days cover one week at 1 vial and one at 2, so 3 are used: 5 leaves 2, and 2
        // stops at 0.
        return titration::projected_remaining(vials, 5, doubling, start, opened, {.today = start.addDays(14)});
    };
    EXPECT_EQ(remaining(5, start), 2.0);
    EXPECT_EQ(remaining(2, start), 0.0);
    EXPECT_EQ(remaining(nullopt, start), nullopt);
    EXPECT_EQ(remaining(3, nullopt), 3.0);
    // Unlike the flat projection, a missing snapshot day still floors the snapshot at 0.
    EXPECT_EQ(remaining(-2, nullopt), 0.0);
}

TEST(Titration, RampAwareRunout) {
    const QDate today = day("2024-06-01");
    const Steps doubling{{1, 5.0}, {2, 10.0}};  // 1 vial a week, 2 from week 2 (strength 5)
    struct Case {
        std::optional<double> vials, strength;
        Steps steps;
        std::optional<QDate> start;
        titration::RunoutOptions opts;
        RunoutInfo want;
        const char* why;
    };
    // The walk goes in steps of 7 days from today, each at the dose of the week it starts in. 4
    // vials cover 1 + 2, and the last one is half of the next week's 2: 2.5 weeks, 17 whole days.
    // It ends after 520 weeks unless told otherwise. Supply left at that point still gets the end
    // of the walk as its date, whereas a dose of 0 gives no dates. With a snapshot day, each
    // started vial also lasts 67 days at most: 2.3 vials count as 3, and 3 x 67 - 7 = 194.
    const Case cases[] = {
        {4, 5, doubling, today, {}, {2.5, today.addDays(17), today.addDays(3), 17}, "1 + 2 + half of 2"},
        {4, 5, doubling, today.addDays(-7), {}, {2.0, today.addDays(14), today, 14}, "already in week 2"},
        {1.5, 5, doubling, today.addDays(-3), {}, {1.25, today.addDays(8), today.addDays(-6), 8},
         "weeks are walked from today, not from the ladder's week boundaries"},
        {5, 5, doubling, today.addDays(-7), {.last_opened = today.addDays(-7)},
         {2.0, today.addDays(14), today, 14}, "snapshot first used down to today"},
        {1e6, 5, Steps{{1, 5.0}}, today, {}, {520.0, today.addDays(3640), today.addDays(3626), 3640},
         "lasts beyond the walk"},
        {10, 5, Steps{{1, 5.0}, {3, 0.0}}, today, {}, {520.0, nullopt, nullopt, nullopt}, "a 0 mg week: open-ended"},
        {0, 5, Steps{{1, 0.0}}, today, {}, {0.0, nullopt, nullopt, nullopt}, "open-ended with nothing left"},
        {3, 5, Steps{}, today, {}, {520.0, nullopt, nullopt, nullopt}, "empty ladder"},
        {3, 0, doubling, today, {}, {}, "no strength"},
        {nullopt, 5, doubling, today, {}, {}, "no snapshot"},
        {1, 10, Steps{{1, 1.0}}, today, {.shelf = LIMITED}, {8.57, today.addDays(60), today.addDays(46), 60},
         "shelf-limited last week: one buffer less"},
        {2, 3, Steps{{1, 0.7}}, today, {.shelf = {.shelf_life_days = 30, .vial_buffer_days = 7}},
         {8.57, today.addDays(60), today.addDays(46), 60}, "vial lasting exactly its shelf life is dose-limited"},
        {1, 10, Steps{{1, 1.0}, {10, 10.0}}, today, {.shelf = LIMITED, .last_opened = today},
         {8.57, today.addDays(60), today.addDays(46), 60}, "open-date cap: one vial, 60 days"},
        {2.3, 5, Steps{{1, 0.0}, {30, 5.0}}, today.addDays(-210), {.shelf = LIMITED, .last_opened = today.addDays(-210)},
         {0.0, today.addDays(-16), today.addDays(-30), -16}, "2.3 vials capped at D + 194 whatever the dose"},
        {4, 5, doubling, today, {.today = today.addDays(-7), .weeks = 520, .shelf = {}, .last_opened = nullopt},
         {2.5, today.addDays(10), today.addDays(-4), 17}, "today given (start in the future: week 1)"},
        {4, 5, doubling, today, {.weeks = 1}, {1.0, today.addDays(7), today.addDays(-7), 7}, "a shorter walk"},
        {6, 5, Steps{{3, 15.0}, {1, 5.0}, {2, 10.0}}, today, {}, {3.0, today.addDays(21), today.addDays(7), 21},
         "steps entered out of order: 1 + 2 + 3 vials over three steps"},
        {1e300, 5, Steps{{1, 5.0}}, today, {.shelf = LIMITED, .last_opened = today},
         {520.0, today.addDays(3640), today.addDays(3626), 3640}, "a shelf cap beyond the calendar caps nothing"},
        {std::numeric_limits<double>::infinity(), 5, Steps{{1, 5.0}}, today, {.shelf = LIMITED, .last_opened = today},
         {520.0, today.addDays(3640), today.addDays(3626), 3640}, "nor does an endless one"},
        {-1e300, 5, Steps{{1, 5.0}}, today, {.shelf = LIMITED, .last_opened = today},
         {0.0, today, today.addDays(-14), 0}, "a hugely negative snapshot is used up"},
    };
    for (const Case& c : cases) {
        titration::RunoutOptions opts = c.opts;
        // A row that sets its own today keeps it; the others share one fixed day, so no result
        // follows the clock.
        if (!opts.today) opts.today = today;
        EXPECT_EQ(titration::runout(c.vials, c.strength, c.steps, c.start, nullopt, opts), c.want) << c.why;
    }
    // The runout is 17 days away as in the first row, and the lead of 10 replaces the usual 14.
    EXPECT_EQ(titration::runout(4, 5, doubling, today, 10, {.today = today}).reorder_date, today.addDays(7));
}

TEST(Titration, OnALadderIsOneRule) {
    test::TempDb t;
    auto& c = t.conn();
    // Ladder 2 exists but has no steps and ladder 3 is absent; neither puts a client on a ladder.
    const titration::StepsMap steps{{1, Steps{{1, 2.5}, {5, 5.0}}}, {2, Steps{}}};
    struct Case {
        std::optional<std::int64_t> ladder;
        std::optional<QString> start;
        bool on;
        const char* why;
    };
    const Case cases[] = {
        {1, "2024-01-01", true, "ladder with steps and a start"},
        {1, "2024-01-01 09:30:00", true, "a stamp counts as its day"},
        {nullopt, "2024-01-01", false, "no ladder"},
        {1, nullopt, false, "no start"},
        {1, "", false, "empty start"},
        {2, "2024-01-01", false, "ladder without steps"},
        {3, "2024-01-01", false, "unknown ladder"},
    };
    for (const Case& k : cases) {
        // The table is emptied so that the unfiltered SELECT below can find no row but the new
        // one.
        c.exec("DELETE FROM person");
        c.exec("INSERT INTO person(name, stage, dose_template_id, titration_start_date) VALUES('p', 'active', ?, ?)",
               {k.ladder, k.start});
        auto row = c.query_one("SELECT * FROM person").value();
        auto got = titration::on_ladder(row, steps);
        ASSERT_EQ(got.has_value(), k.on) << k.why;
        if (got) {
            // The addresses are compared, not the contents: the result points into the map passed
            // in, so that map has to outlive it.
            EXPECT_EQ(got->steps, &steps.at(1)) << k.why;
            EXPECT_EQ(got->titration_start, day("2024-01-01")) << k.why;
        }
    }
    // Start text that is not a date is refused, while an empty start simply means the client is
    // not on a ladder. This overload takes the ladder id and the text without a row.
    EXPECT_THROW(titration::on_ladder(1, QString("soon"), steps), std::invalid_argument);
}

TEST(TitrationStore, NamesAreTrimmedAndComparedExactly) {
    test::TempDb t;
    auto& c = t.conn();
    const std::string needs_name = "Template needs a name.";
    const std::string taken = "A template named “Standard” already exists.";
    auto standard = titration::create_template(c, "  Standard ");
    auto other = titration::create_template(c, "standard");  // letter case differs: allowed
    EXPECT_NE(standard, other);
    struct Case {
        std::function<void()> act;
        std::string error;
    };
    // The calls run in the order listed and share the two templates above. The refused ones must
    // leave both names as they were, and the last shows that a template does not collide with
    // itself.
    const Case cases[] = {
        {[&] { titration::create_template(c, "Standard"); }, taken},
        {[&] { titration::create_template(c, "\tStandard  "); }, taken},
        {[&] { titration::create_template(c, "   "); }, needs_name},
        {[&] { titration::create_template(c, ""); }, needs_name},
        {[&] { titration::rename_template(c, other, " Standard"); }, taken},
        {[&] { titration::rename_template(c, other, " "); }, needs_name},
        {[&] { titration::rename_template(c, standard, "Standard "); }, ""},  // its own name
    };
    for (const Case& k : cases) EXPECT_EQ(refusal(k.act), k.error);
    titration::rename_template(c, other, "  Slow ramp ");
    // The names are read through t.reopen() and not through c, so they are the stored ones.
    // Joining them checks order and count in one comparison.
    auto names = [&] {
        QStringList out;
        for (const auto& l : titration::list_templates(*t.reopen())) out << l.name;
        return out.join('|');
    };
    EXPECT_EQ(names(), "Slow ramp|Standard");
    titration::create_template(c, "alpha");
    titration::create_template(c, "Beta");
    EXPECT_EQ(names(), "Beta|Slow ramp|Standard|alpha");  // byte-wise order
}

TEST(TitrationStore, SaveStepsCleansValidatesAndReplaces) {
    test::TempDb t;
    auto& c = t.conn();
    auto id = titration::create_template(c, "Ramp");
    // Gives the first refused saves existing steps to preserve.
    titration::save_steps(c, id, {{1, 1.0}, {4, 2.0}});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Pairs in;
        Steps saved;
        std::string error;
    };
    // Weeks are cut to whole numbers before they are checked, so 0.5 becomes 0 and is refused,
    // while 2.7 becomes 2. Accepted steps are sorted by week, and of two for the same week the
    // later entry wins: 7.5 replaces 5. A dose of 0 is allowed.
    const Case cases[] = {
        {{}, {}, "A ladder needs at least one step."},
        {{{0.5, 1}}, {}, "Week numbers start at 1."},
        {{{-1, 1}}, {}, "Week numbers start at 1."},
        {{{1, 5}, {0, 1}}, {}, "Week numbers start at 1."},
        {{{1, -0.5}}, {}, "A weekly dose can't be negative."},
        {{{1, nan}}, {}, "Each step needs a week and a weekly dose that are numbers."},
        {{{1, inf}}, {}, "Each step needs a week and a weekly dose that are numbers."},
        {{{1, -inf}}, {}, "Each step needs a week and a weekly dose that are numbers."},
        {{{1, 2}, {4, -1}}, {}, "A weekly dose can't be negative."},
        // No dose is too large for the store: nothing bounds a dose but the editor's field.
        {{{1, 1e308}}, {{1, 1e308}}, ""},
        {{{2, 5}, {1, 2.5}, {2, 7.5}}, {{1, 2.5}, {2, 7.5}}, ""},
        {{{2.7, 1}, {1.2, 0}}, {{1, 0}, {2, 1}}, ""},
    };
    for (const Case& k : cases) {
        if (k.error.empty()) {
            // The return value is the cleaned ladder, not the input, so a caller can show what was
            // actually saved.
            EXPECT_EQ(titration::save_steps(c, id, k.in), k.saved);
            continue;
        }
        // A refused save writes nothing.
        auto e = test::expect_throws_unchanged<std::invalid_argument>(t, [&] { titration::save_steps(c, id, k.in); });
        // Stops the test when nothing was thrown, since the next line reads through e.
        ASSERT_TRUE(e);
        EXPECT_EQ(e->what(), k.error);
    }
    auto stored = titration::list_templates(*t.reopen());
    ASSERT_EQ(stored.size(), 1u);
    // Only the steps of the last accepted row remain, so a save replaces the ladder and does not
    // merge into it.
    EXPECT_EQ(stored[0].steps, (Steps{{1, 0}, {2, 1}}));
    // An id without a template is refused, so no steps are stored for a ladder that is not there.
    EXPECT_EQ(refusal([&] { titration::save_steps(c, id + 99, {{1, 1}}); }), "That ladder no longer exists.");
}

TEST(TitrationStore, WritesAreAllOrNothing) {
    test::TempDb t;
    auto& c = t.conn();
    auto id = titration::create_template(c, "Ramp");
    titration::save_steps(c, id, {{1, 1.0}, {4, 2.0}});
    c.exec("INSERT INTO person(name, stage, dose_template_id, titration_start_date) VALUES('p', 'active', ?, '2024-01-01')",
           {id});
    // The setup is committed before any failure is provoked, so undoing the failed write cannot
    // take the setup with it.
    c.commit();
    // The failure comes at the second insert, when the first new step is already written, so there
    // is partial work to undo.
    test::FailAt second_step(c, "INSERT INTO dose_step", 2);
    // Aimed at the template row itself, so anything the deletion did to steps or clients before
    // that has to be undone as well.
    test::FailAt last_delete(c, "DELETE FROM dose_template");
    test::expect_throws_unchanged<test::InjectedFailure>(
        t, [&] { titration::save_steps(c, id, {{1, 3.0}, {2, 4.0}, {3, 5.0}}); });
    test::expect_throws_unchanged<test::InjectedFailure>(t, [&] { titration::delete_template(c, id); });
}

TEST(TitrationStore, ANewLadderWithItsStepsIsOneWrite) {
    test::TempDb t;
    auto& c = t.conn();
    // A refused step or a failed write leaves no ladder behind.
    EXPECT_EQ(test::expect_throws_unchanged<std::invalid_argument>(
                  t, [&] { titration::create_template_with_steps(c, "Slow", {{0, 1.0}}); })
                  ->what(),
              std::string("Week numbers start at 1."));
    {
        // The inner scope ends the injected failure, so that the successful creation below can
        // insert its second step.
        test::FailAt second_step(c, "INSERT INTO dose_step", 2);
        test::expect_throws_unchanged<test::InjectedFailure>(
            t, [&] { titration::create_template_with_steps(c, "Slow", {{1, 1.0}, {2, 2.0}}); });
    }
    // The same name is still free after two failed attempts, which a leftover ladder would have
    // prevented. The name is trimmed here too.
    const auto id = titration::create_template_with_steps(c, " Slow ", {{1, 1.0}, {3, 2.5}});
    const auto all = titration::list_templates(c);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, id);
    EXPECT_EQ(all[0].name, "Slow");
    EXPECT_EQ(all[0].steps.size(), 2u);
}

TEST(TitrationStore, UsageAndDelete) {
    test::TempDb t;
    auto& c = t.conn();
    auto doomed = titration::create_template(c, "Doomed");
    auto kept = titration::create_template(c, "Kept");
    titration::save_steps(c, doomed, {{1, 1.0}});
    titration::save_steps(c, kept, {{1, 2.0}});
    // Clients 1 and 2 use the doomed ladder and client 3 the kept one, so the counts below show
    // that usage is told apart by ladder.
    c.exec("INSERT INTO person(id, name, stage, dose_template_id, titration_start_date) VALUES"
           "(1, 'a', 'active', ?, '2024-01-01'), (2, 'b', 'active', ?, '2024-02-01'), (3, 'c', 'active', ?, NULL)",
           {doomed, doomed, kept});
    c.exec("INSERT INTO product(id, code, name, active, dose_template_id) VALUES(1, 'A', 'a', 1, ?)", {doomed});
    // Both items belong to client 3 and differ only in their ladder, so exactly one may lose its
    // reference when the other ladder goes.
    c.exec("INSERT INTO stack_item(person_id, product_id, dose_template_id) VALUES(3, 1, ?), (3, 1, ?)",
           {doomed, kept});
    c.commit();
    auto usage = titration::template_usage(c, doomed);
    EXPECT_EQ(usage.clients, 2);
    EXPECT_EQ(usage.stack_items, 1);
    EXPECT_EQ(usage.products, 1);

    // Deleting a ladder that is in use is allowed: the references to it are cleared and its steps
    // removed, while the clients, items and product stay.
    titration::delete_template(c, doomed);
    auto check = t.reopen();
    EXPECT_EQ(count(*check, "SELECT count(*) FROM dose_template"), 1);
    EXPECT_EQ(count(*check, "SELECT count(*) FROM dose_step"), 1);
    // The start date survives the deletion; only the link to the ladder is cleared.
    EXPECT_EQ(count(*check, "SELECT count(*) FROM person WHERE dose_template_id IS NULL AND titration_start_date IS NOT NULL"), 2);
    EXPECT_EQ(count(*check, "SELECT count(*) FROM product WHERE dose_template_id IS NULL"), 1);
    EXPECT_EQ(count(*check, "SELECT count(*) FROM stack_item WHERE dose_template_id IS NULL"), 1);
    // References to the other ladder must come through untouched.
    EXPECT_EQ(count(*check, "SELECT count(*) FROM person WHERE id = 3 AND dose_template_id IS NOT NULL"), 1);
    // Asking about a deleted ladder gives zeros and no error.
    auto none = titration::template_usage(c, doomed);
    EXPECT_EQ(none.clients + none.stack_items + none.products, 0);
}

}  // namespace titration_tests
