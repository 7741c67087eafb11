/*
 * Table-driven checks of the domain functions that turn dose, strength and shelf life into vial
 * rates, prices, runout dates and vials still held. Most tests walk rows of inputs with the
 * figures worked out beforehand, and many rows carry a reason that is printed when they fail. An
 * empty optional stands for a figure nobody gave, which is kept apart from 0. The rate comes
 * first: revenue, profit, runout and projection all build on vials per week, so its shelf-life
 * rule returns in the later tables. The day counted from is passed in, so no result depends on the
 * clock.
 */
#include "app/core/dates.h"
#include "app/model/domain.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace domain_tests {

using namespace cw;
using domain::RunoutInfo;
using domain::ShelfArgs;
using std::nullopt;

namespace {

using Opt = std::optional<double>;

// Text that is not an ISO date gives an invalid QDate and no error, so the literals passed here
// have to be real days.
QDate day(const char* iso) { return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate); }

}  // namespace

TEST(Domain, RatesAndTheShelfLimitedBoundary) {
    struct Case {
        Opt dose, strength;
        ShelfArgs shelf;
        double per_week;
        bool limited;
        const char* why;
    };
    // A vial lasts 7 x strength / dose days: 5 mg at 10 mg a week is 3.5 days, or 2 vials a week.
    // When that exceeds the shelf life, the vial is replaced after shelf life plus buffer: 10 mg
    // at 1 mg would last 70 days, over 60, so the rate is 7 / (60 + 7). The comparison is strict,
    // with room for rounding noise, so 35 days against a shelf life of 35 stays at 0.2 a week. The
    // buffer counts only once the shelf life is the limit.
    const Case cases[] = {
        {10, 5, {}, 2.0, false, "dose rate"},
        {10, 5, {.shelf_life_days = 60, .vial_buffer_days = 7}, 2.0, false, "3.5 days a vial: dose-limited"},
        {1, 10, {.shelf_life_days = 60, .vial_buffer_days = 7}, 7.0 / 67, true, "70 days by dose > 60"},
        {1, 10, {.shelf_life_days = 60, .vial_buffer_days = nullopt}, 7.0 / 60, true, "null buffer is 0"},
        {1, 10, {.shelf_life_days = 0, .vial_buffer_days = 7}, 0.1, false, "shelf life 0: no cap"},
        {1, 5, {.shelf_life_days = 35, .vial_buffer_days = 7}, 0.2, false, "exactly the shelf life"},
        {0.7, 3, {.shelf_life_days = 30, .vial_buffer_days = 7}, 0.7 / 3, false,
         "exactly 30 days although 7*3/0.7 lands a hair above"},
        {nullopt, 5, {}, 0.0, false, "no dose"},
        {0, 5, {.shelf_life_days = 60}, 0.0, false, "zero dose"},
        {10, nullopt, {}, 0.0, false, "no strength"},
        {10, 0, {.shelf_life_days = 60}, 0.0, false, "zero strength"},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(domain::vials_per_week(c.dose, c.strength, c.shelf), c.per_week) << c.why;
        EXPECT_EQ(domain::shelf_limited(c.dose, c.strength, c.shelf), c.limited) << c.why;
        EXPECT_DOUBLE_EQ(domain::monthly_vials(c.dose, c.strength, c.shelf), c.per_week * 30 / 7) << c.why;
        // With no consumption the expected value is 0 weeks per vial, not infinity, hence the
        // guard on the division.
        EXPECT_DOUBLE_EQ(domain::weeks_per_vial(c.dose, c.strength, c.shelf), c.per_week ? 1 / c.per_week : 0.0)
            << c.why;
    }
    // The loop repeats the 30-day month formula, so this literal pins it independently: 2 x 30 /
    // 7. It also covers the call without shelf arguments.
    EXPECT_NEAR(domain::monthly_vials(10, 5), 8.5714285714, 1e-9);
}

TEST(Domain, WholeShotsPerVial) {
    struct Case {
        Opt dose, strength, shelf;
        double shots;
    };
    // Shots are weekly and whole. 10 mg at 2.5 mg holds 4, but 21 days of shelf life leave time
    // for 21 / 7 = 3. A shelf life of 0 sets no cap, and a missing dose or strength gives 0 shots.
    for (const Case& c : {Case{2.5, 10, nullopt, 4}, Case{2.5, 10, 21, 3}, Case{3, 10, nullopt, 3},
                          Case{0.1, 0.3, nullopt, 3} /* 0.3 / 0.1 is 2.9999999999999996 */,
                          Case{2.5, 10, 0, 4}, Case{nullopt, 10, 21, 0}, Case{2.5, nullopt, 21, 0}}) {
        // The buffer of 30 must not matter: if it were added, 21 + 30 days would make room for 7
        // weeks and the capped row would give 4 instead of 3. In the message, -1 marks a missing
        // figure.
        EXPECT_EQ(domain::shots_per_vial(c.dose, c.strength, {.shelf_life_days = c.shelf, .vial_buffer_days = 30}),
                  c.shots)
            << c.dose.value_or(-1) << " of " << c.strength.value_or(-1);
    }
}

TEST(Domain, KitTierPriceOnRealProductRows) {
    test::TempDb t;
    auto& c = t.conn();
    c.exec("INSERT INTO product(code, name, price_unit, price_half_kit, price_full_kit) VALUES"
           "('A', 'a', 40, 35, 0), ('B', 'b', 40, NULL, 30), ('C', 'c', NULL, NULL, NULL)");
    c.commit();
    // Selecting every column keeps both kit prices in the row, in contrast to the narrow read at
    // the end of the test.
    auto row = [&](const char* code) { return c.query_one("SELECT * FROM product WHERE code = ?", {code}).value(); };
    struct Case {
        const char* code;
        std::optional<QString> tier;
        Opt price;
    };
    // The tier matches whatever its letter case or surrounding blanks. A kit price of 0 or NULL,
    // an unknown tier and no tier at all fall back to the unit price. Where the unit price is
    // missing too, as for C, the answer is null and not a price of 0.
    const Case cases[] = {
        {"A", nullopt, 40},  {"A", " FULL ", 40} /* full 0 falls back */,
        {"A", "half", 35},   {"A", " Half", 35},
        {"A", "Unit", 40},   {"A", "gold", 40},
        {"B", "Half", 40},   {"B", "full", 30},
        {"C", "Full", nullopt},
    };
    for (const Case& k : cases)
        EXPECT_EQ(domain::price_per_vial(row(k.code), k.tier), k.price) << k.code << " " << k.tier.value_or("null").toStdString();
    // A row read without the kit columns prices at the unit price.
    auto narrow = c.query_one("SELECT price_unit FROM product WHERE code = 'B'").value();
    // The full-kit price of B is 30, so getting 40 shows that an absent column is treated like an
    // empty one and raises no error.
    EXPECT_EQ(domain::price_per_vial(narrow, QString("Full")), Opt(40));
}

TEST(Domain, MarginsLandedCostAndCommission) {
    struct MarginCase {
        Opt landed, margin;
        double price;
    };
    // The price is landed / (1 - margin), so 30 at 0.5 gives 60. The margin is held between 0 and
    // 0.99, which keeps the divisor above zero: 1.0 and 1.5 both give 30 / 0.01 = 3000, and -0.2
    // gives the landed cost itself. A missing margin counts as 0.
    for (auto k : {MarginCase{30, 0.5, 60}, MarginCase{30, 1.5, 3000}, MarginCase{30, 1.0, 3000},
                   MarginCase{30, -0.2, 30}, MarginCase{30, nullopt, 30}, MarginCase{0, 0.5, 0},
                   MarginCase{nullopt, 0.5, 0}})
        EXPECT_NEAR(domain::price_for_margin(k.landed, k.margin), k.price, 1e-9) << k.margin.value_or(-9);
    // Clamping is the rule for margins out of range, infinite ones too; NaN has no place in
    // the range and would price every vial at NaN, so it is refused.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_NEAR(domain::price_for_margin(30, inf), 3000, 1e-9);
    EXPECT_EQ(domain::price_for_margin(30, -inf), 30);
    // A landed cost of 0 or none prices at 0 for an ordinary margin, so these rows require NaN to
    // be refused before that shortcut is taken.
    for (Opt landed : {Opt(30), Opt(0), Opt()}) {
        try {
            domain::price_for_margin(landed, std::nan(""));
            ADD_FAILURE() << "a NaN margin priced";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "The target margin is not a number.");
        }
    }

    struct RealisedCase {
        Opt price, landed;
        double margin;
    };
    // The margin is (price - landed) / price: 20 against a cost of 30 gives -10 / 20 = -0.5. A
    // missing cost counts as 0 and leaves a margin of 1. A price of 0 or none gives 0, since there
    // is nothing to divide by.
    for (auto k : {RealisedCase{60, 30, 0.5}, RealisedCase{20, 30, -0.5}, RealisedCase{60, nullopt, 1.0},
                   RealisedCase{0, 30, 0.0}, RealisedCase{nullopt, 30, 0.0}})
        EXPECT_DOUBLE_EQ(domain::margin_of(k.price, k.landed), k.margin);

    // Shipping is spread over the vials of an order: 10 + 90 / 20 + 2 = 16.5. With 0 vials per
    // order the shipping share is dropped instead of divided by zero, and missing parts add
    // nothing.
    EXPECT_DOUBLE_EQ(domain::landed_cost_per_vial(10, {.ship_per_order = 90, .vials_per_order = 20, .addin_per_vial = 2}), 16.5);
    EXPECT_DOUBLE_EQ(domain::landed_cost_per_vial(10, {.ship_per_order = 90, .vials_per_order = 0, .addin_per_vial = 2}), 12);
    EXPECT_DOUBLE_EQ(domain::landed_cost_per_vial(10, {.ship_per_order = nullopt, .vials_per_order = 20}), 10);
    EXPECT_DOUBLE_EQ(domain::landed_cost_per_vial(nullopt, {.addin_per_vial = nullopt}), 0);

    EXPECT_DOUBLE_EQ(domain::monthly_revenue(10, 5, 100), 2.0 * 30 / 7 * 100);
    EXPECT_DOUBLE_EQ(domain::monthly_revenue(10, 5, nullopt), 0);
    // A missing price counts as 0 here, so the landed cost shows up as a loss on each vial. In the
    // next line a missing cost leaves the whole price as profit.
    EXPECT_DOUBLE_EQ(domain::monthly_gross_profit(10, 5, nullopt, 30), 2.0 * 30 / 7 * -30);
    EXPECT_DOUBLE_EQ(domain::monthly_gross_profit(10, 5, 100, nullopt), 2.0 * 30 / 7 * 100);
    EXPECT_DOUBLE_EQ(domain::monthly_commission(200, true, 0.15), 30);
    EXPECT_DOUBLE_EQ(domain::monthly_commission(200, false, 0.15), 0);
}

TEST(Domain, FlatDoseCases) {
    const QDate today = day("2024-01-01");
    // Under these limits a 10 mg vial at 1 mg a week takes 67 days. The last vial needs no buffer
    // after it, so two vials last 2 x 67 - 7 = 127 days, or 18.14 weeks.
    const ShelfArgs limited{.shelf_life_days = 60, .vial_buffer_days = 7};
    struct Case {
        Opt vials, dose, strength;
        std::optional<QDate> opened;
        Opt lead;
        ShelfArgs shelf;
        RunoutInfo want;
        const char* why;
    };
    // The expected figures are weeks of supply, runout day, reorder day and days until runout. 7
    // vials at 2 a week are 3.5 weeks; the 24.5 days drop to 24, and the reorder day lies 14 days
    // earlier when no lead is given. The supply runs from the snapshot day, but the days left
    // count from today: opened on 10 January and empty, it still shows 9 days on 1 January. Weeks
    // are rounded to two decimals with ties to even. A missing snapshot, dose or strength leaves
    // the whole result empty.
    const Case cases[] = {
        {7, 10, 5, today, nullopt, {}, {3.5, day("2024-01-25"), day("2024-01-11"), 24}, "24.5 days drop to 24"},
        {0, 10, 5, day("2024-01-10"), nullopt, {}, {0.0, day("2024-01-10"), day("2023-12-27"), 9},
         "empty supply runs out on the snapshot day"},
        {2, 10, 5, day("2023-12-01"), 10, {}, {1.0, day("2023-12-08"), day("2023-11-28"), -24}, "past: negative days"},
        {2, 10, 5, nullopt, 0, {}, {1.0, day("2024-01-08"), day("2023-12-25"), 7}, "no snapshot day counts from today"},
        {2, 10, 5, today, 10.9, {}, {1.0, day("2024-01-08"), day("2023-12-29"), 7}, "lead rounded down"},
        {0.25, 10, 5, today, nullopt, {}, {0.12, today, day("2023-12-18"), 0}, "0.125 weeks ties to 0.12"},
        {0.75, 10, 5, today, nullopt, {}, {0.38, day("2024-01-03"), day("2023-12-20"), 2}, "0.375 weeks ties to 0.38"},
        {2, 1, 10, today, nullopt, limited, {18.14, day("2024-05-07"), day("2024-04-23"), 127},
         "shelf-limited: 2 x 67 days less one buffer"},
        {0.05, 1, 10, today, nullopt, limited, {0.0, today, day("2023-12-18"), 0}, "less than one buffer: 0 weeks"},
        {1, 1, 5, today, nullopt, {.shelf_life_days = 35, .vial_buffer_days = 7},
         {5.0, day("2024-02-05"), day("2024-01-22"), 35}, "exactly the shelf life: no buffer subtracted"},
        {2, 0.7, 3, today, nullopt, {.shelf_life_days = 30, .vial_buffer_days = 7},
         {8.57, day("2024-03-01"), day("2024-02-16"), 60}, "exact shelf life despite rounding noise: 60 days, not 67"},
        {nullopt, 10, 5, today, nullopt, {}, {}, "no snapshot"},
        {3, 0, 5, today, nullopt, {}, {}, "no dose"},
        {3, 10, nullopt, today, nullopt, {}, {}, "no strength"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(domain::runout(c.vials, c.dose, c.strength, c.opened, c.lead, {.today = today, .shelf = c.shelf}),
                  c.want)
            << c.why;
    // A stored time stamp counts from its day.
    EXPECT_EQ(domain::runout(2, 10, 5, dates::to_date(QString("2024-03-05 14:22:01")), nullopt, {.today = today})
                  .runout_date,
              day("2024-03-12"));
}

// A supply that ends past the year 9999 (or before the year 1) has no day ISO text can write:
// it keeps its weeks and has no dates, rather than blank ones.
TEST(Domain, RunoutBeyondTheCalendarHasNoDates) {
    const QDate today = day("2024-01-01");
    const double inf = std::numeric_limits<double>::infinity();
    const ShelfArgs limited{.shelf_life_days = 60, .vial_buffer_days = 7};
    struct Case {
        double vials;
        ShelfArgs shelf;
        double weeks;
        const char* why;
    };
    // At 10 mg a week from 5 mg vials, the weeks are half the vials. Day counts of this size may
    // not fit an integer, and converting such a double is undefined in C++, so the range has to be
    // settled before any date is built.
    const Case cases[] = {
        {2e6, {}, 1e6, "a million weeks: past 9999"},
        {1e300, {}, 5e299, "1e300 vials"},
        {-1e300, {}, -5e299, "-1e300 vials: before the year 1"},
        {inf, {}, inf, "an endless supply"},
        {-inf, {}, -inf, "endless the other way"},
        {1e300, limited, 5e299, "dose-limited under a shelf life"},
    };
    for (const Case& c : cases) {
        const RunoutInfo got = domain::runout(c.vials, 10, 5, today, nullopt, {.today = today, .shelf = c.shelf});
        EXPECT_EQ(got.weeks_of_supply, c.weeks) << c.why;
        EXPECT_EQ(got.runout_date, nullopt) << c.why;
        EXPECT_EQ(got.reorder_date, nullopt) << c.why;
        EXPECT_EQ(got.days_until_runout, nullopt) << c.why;
    }
    // The last day ISO text can write still has its dates.
    const RunoutInfo last = domain::runout((day("9999-12-31").toJulianDay() - today.toJulianDay()) * 2.0 / 7.0, 10, 5,
                                           today, nullopt, {.today = today});
    // The supply above was worked backwards from this day: the days up to it, times 2 vials a
    // week, over 7. The reorder day is the usual 14 days earlier.
    EXPECT_EQ(last.runout_date, day("9999-12-31"));
    EXPECT_EQ(dates::iso(*last.reorder_date), "9999-12-17");
    // NaN orders before nothing and after nothing: no date can be said for it.
    EXPECT_THROW(domain::runout(std::nan(""), 10, 5, today, nullopt, {.today = today}), std::invalid_argument);
    // A NaN dose is refused, while a missing or zero dose merely gives an empty result.
    EXPECT_THROW(domain::runout(3, std::nan(""), 5, today, nullopt, {.today = today}), std::invalid_argument);
}

TEST(Domain, ProjectedVialsStillHeld) {
    const QDate opened = day("2024-01-01");
    struct Case {
        Opt vials, dose;
        std::optional<QDate> opened;
        QDate today;
        ShelfArgs shelf;
        Opt want;
        const char* why;
    };
    // Strength is fixed at 5 mg in the call, so 10 mg a week uses 2 vials: 14 days take 4 of 5 and
    // leave 1, and 3 days take 6/7 of a vial without rounding. The floor at 0 applies only where
    // consumption is subtracted, which is why -2 with no dose comes back as -2.
    const Case cases[] = {
        {5, 10, opened, day("2024-01-15"), {}, 1.0, "two weeks at 2 a week"},
        {3, 10, opened, day("2024-01-15"), {}, 0.0, "never below 0"},
        {5, 10, opened, day("2024-01-04"), {}, 5 - 2.0 * 3 / 7, "part of a week"},
        {3, 10, opened, day("2023-12-20"), {}, 3.0, "a today before the snapshot adds nothing"},
        {3, 0, opened, day("2024-02-01"), {}, 3.0, "no consumption: unchanged"},
        {-2, 0, opened, day("2024-02-01"), {}, -2.0, "unchanged means unchanged"},
        {3, 10, nullopt, day("2024-02-01"), {}, 3.0, "no snapshot day: unchanged"},
        {nullopt, 10, opened, day("2024-02-01"), {}, nullopt, "no snapshot: null, not 0"},
    };
    for (const Case& c : cases) {
        auto got = domain::projected_vials(c.vials, c.dose, 5, c.opened, {.today = c.today, .shelf = c.shelf});
        // Asserted so that a mismatch ends the test before either optional is dereferenced. The
        // row that expects null then skips the numeric comparison.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.why;
        if (got) {
            EXPECT_NEAR(*got, *c.want, 1e-12) << c.why;
        }
    }
    // Shelf-limited: 67 days use one vial of 10 mg at 1 mg a week.
    EXPECT_NEAR(*domain::projected_vials(2, 1, 10, opened,
                                         {.today = opened.addDays(67), .shelf = {.shelf_life_days = 60, .vial_buffer_days = 7}}),
                1.0, 1e-12);
}

}  // namespace domain_tests
