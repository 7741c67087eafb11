/*
 * Checks how dates are parsed, shifted and written as ISO text, and how today's date can be fixed.
 * The strict reader throws on text that is no date, the lenient one returns nothing, and
 * StoredDate puts the error off until its value is taken; all three must agree on good text. Day
 * counts are made whole and bounded before they reach the calendar, and a result outside it is a
 * null date. The wider reader for dates typed by people tries one form after another, with the day
 * order deciding between forms that both fit.
 */
#include "app/core/dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace dates_tests {

using namespace cw;

// Only a padded yyyy-MM-dd at the start is a date, and a time after it is dropped. Empty or null
// input means no date and is no error. Impossible days such as 30 February throw.
TEST(Dates, ParserRules) {
    EXPECT_EQ(dates::to_date(QString("2026-03-04")), QDate(2026, 3, 4));
    EXPECT_EQ(dates::to_date(QString("2026-03-04 12:30:00")), QDate(2026, 3, 4));
    EXPECT_EQ(dates::to_date(QString()), std::nullopt);
    EXPECT_EQ(dates::to_date(std::optional<QString>()), std::nullopt);
    EXPECT_EQ(dates::to_date(db::Value()), std::nullopt);
    for (const char* bad : {"2026-02-30", "03/04/2026", "2026-3-4", "soon", "2026-03"}) {
        try {
            dates::to_date(QString(bad));
            ADD_FAILURE() << bad << " parsed";
        } catch (const std::invalid_argument& e) {
            // The message must quote the rejected text, so that whoever reads it can find the bad
            // value.
            EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(dates::to_date_or_none(QString("nope")), std::nullopt);
    // The lenient reader on a column's bytes answers as on its text.
    for (const char* text : {"", "2026-03-04", "2026-03-04 12:30:00", "2026-02-30", "soon", "2026-0\xc3\xa9" "4"})
        EXPECT_EQ(dates::to_date_or_none(std::string_view(text)), dates::to_date_or_none(QString::fromUtf8(text))) << text;
}

// A stored date read from its bytes answers as to_date of its text, and a text that is not a
// date fails only where the date is taken.
TEST(Dates, StoredDatesAnswerAsTheirText) {
    for (const char* text : {"", "2026-03-04", "2026-03-04 12:30:00", "2024-02-29"}) {
        const auto want = dates::to_date(QString(text));
        EXPECT_EQ(dates::StoredDate::of(std::string_view(text)).get(), want) << text;
        EXPECT_EQ(dates::StoredDate::of(std::optional<QString>(text)).get(), want) << text;
    }
    EXPECT_EQ(dates::StoredDate().get(), std::nullopt);
    EXPECT_EQ(dates::StoredDate::of(std::optional<QString>()).get(), std::nullopt);
    for (const char* bad : {"2026-02-30", "03/04/2026", "2026-0\xc3\xa9" "4", "soon"}) {
        // Built outside the try block, so a throw here would fail the test: holding bad text is
        // allowed.
        const dates::StoredDate stored = dates::StoredDate::of(std::string_view(bad));
        try {
            stored.get();
            ADD_FAILURE() << bad << " parsed";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
        }
    }
}

TEST(Dates, FractionalDaysDropTheFractionWithoutLosingADay) {
    QDate d(2026, 1, 1);
    EXPECT_EQ(dates::add_days(d, 20.999999999999996), QDate(2026, 1, 22));
    EXPECT_EQ(dates::add_days(d, 20.9), QDate(2026, 1, 21));
    EXPECT_EQ(dates::add_days(d, 0.5), d);
    EXPECT_EQ(dates::add_days(d, 7.0 * 3 / 0.7 * 0.7 / 3), QDate(2026, 1, 8));
    EXPECT_EQ(dates::add_days(d, -1.0), QDate(2025, 12, 31));
}

// A huge count used to reach an integer cast out of its range; it now stands for a bound far
// past any date, and a date that far away is the null date.
TEST(Dates, DayCountsBeyondTheCalendarAreBoundedNotCast) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double days;
        long long whole;
    };
    // Counts past the bound become the bound with their sign. Inside it they round down, not
    // towards zero: -2.5 gives -3, and 1e12 + 0.5 gives 1e12.
    for (auto k : {Case{1e300, dates::MAX_WHOLE_DAYS}, Case{-1e300, -dates::MAX_WHOLE_DAYS},
                   Case{1e20, dates::MAX_WHOLE_DAYS}, Case{-1e20, -dates::MAX_WHOLE_DAYS},
                   Case{1e12 + 0.5, 1'000'000'000'000LL}, Case{-2.5, -3}}) {
        EXPECT_EQ(dates::whole_days(k.days), k.whole) << k.days;
    }
    const QDate d(2026, 1, 1);
    for (double days : {1e300, -1e300, 1e13, -1e13}) {
        EXPECT_FALSE(dates::add_days(d, days).isValid()) << days;
        EXPECT_FALSE(dates::in_iso_range(dates::add_days(d, days))) << days;
    }
    // Infinity and NaN are refused rather than bounded, since they stand for a failed calculation
    // and not for a long time.
    for (double days : {inf, -inf, std::nan("")}) {
        EXPECT_THROW(dates::whole_days(days), std::invalid_argument) << days;
        EXPECT_THROW(dates::add_days(d, days), std::invalid_argument) << days;
    }
    // The days ISO text can write, and only those.
    EXPECT_TRUE(dates::in_iso_range(QDate(1, 1, 1)));
    EXPECT_TRUE(dates::in_iso_range(QDate(9999, 12, 31)));
    EXPECT_EQ(dates::iso(QDate(9999, 12, 31)), "9999-12-31");
    for (const auto& [day, text] : {std::pair{QDate(1, 1, 1), "0001-01-01"}, std::pair{QDate(987, 6, 5), "0987-06-05"},
                                    std::pair{QDate(2026, 3, 20), "2026-03-20"}, std::pair{QDate(2024, 2, 29), "2024-02-29"},
                                    std::pair{QDate(1999, 10, 31), "1999-10-31"}})
        EXPECT_EQ(dates::iso(day), QString::fromLatin1(text)) << text;
    // The first two lie one day outside each end of the range: QDate has no year 0, so the day
    // before 1 January of year 1 falls in year -1. The other two are invalid dates. All of them
    // give empty text instead of throwing, so a caller that needs a date must check the range
    // first.
    for (const QDate& out : {QDate(10000, 1, 1), QDate(-1, 12, 31), QDate(), QDate(2026, 2, 30)}) {
        EXPECT_FALSE(dates::in_iso_range(out)) << out.year();
        EXPECT_EQ(dates::iso(out), "") << out.year();  // what a blank stored date would be
    }
}

TEST(Dates, AFixedDayReplacesTheClockWhileItLives) {
    // Read while the real clock still applies, for the comparison after the scope.
    const QDate real = QDate::currentDate();
    {
        // The fixed day holds until this object is destroyed at the closing brace. A day passed to
        // today_or still wins over it.
        const dates::FixedToday fixed(QDate(2024, 2, 29));
        EXPECT_EQ(dates::today(), QDate(2024, 2, 29));
        EXPECT_EQ(dates::today_or(std::nullopt), QDate(2024, 2, 29));
        EXPECT_EQ(dates::today_or(QDate(2020, 1, 1)), QDate(2020, 1, 1));
    }
    // The clock is back (allowing for a run across midnight).
    EXPECT_LE(real.daysTo(dates::today()), 1);
    EXPECT_GE(real.daysTo(dates::today()), 0);
}

// Dates as statements and onboarding files write them, each read by the first form that fits.
TEST(Dates, ToIsoReadsTheFormsPeopleWriteAndRefusesImpossibleDays) {
    // Each text has two expected results, one with the month first and one with the day first; an
    // empty result means the text is refused.
    struct Case {
        const char* text;
        std::optional<QString> month_first;
        std::optional<QString> day_first;
    };
    const std::optional<QString> none;
    // For 03/04/2025 the day order decides between 4 March and 3 April. With the month first,
    // 15/03/2025 falls back to day/month, but with the day first 3/15/2025 has no such fallback,
    // and dashed forms have none either way. Two-digit years turn at 69: 69 is 1969 and 68 is
    // 2068. Week dates may cross a year, so the Friday of week 53 of 2020 is 1 January 2021.
    for (const Case& k : {
             Case{"2025-03-15", "2025-03-15", "2025-03-15"},
             Case{" 2025-03-15T14:22:31 ", "2025-03-15", "2025-03-15"},
             Case{"2025-03-15 14:22:31 EDT", "2025-03-15", "2025-03-15"},
             Case{"20250315", "2025-03-15", "2025-03-15"},
             Case{"20250315T101500", "2025-03-15", "2025-03-15"},
             Case{"2025-W11-6", "2025-03-15", "2025-03-15"},
             Case{"2025W116", "2025-03-15", "2025-03-15"},
             Case{"2025-W11", "2025-03-10", "2025-03-10"},  // the week's Monday
             Case{"2025-W53-1", none, none},                // 2025 has 52 weeks
             Case{"2020-W53-5", "2021-01-01", "2021-01-01"},
             Case{"2025-W11-3x", "2025-03-12", "2025-03-12"},  // the first ten characters
             Case{"2025W11-3", none, none},
             Case{"3/15/2025", "2025-03-15", none},
             Case{"03/04/2025", "2025-03-04", "2025-04-03"},
             Case{"3/15/25", "2025-03-15", none},
             Case{"4/3/69", "1969-04-03", "1969-03-04"},
             Case{"4/3/68", "2068-04-03", "2068-03-04"},
             Case{"2025-3-5", "2025-03-05", "2025-03-05"},
             Case{"3-15-2025", "2025-03-15", none},
             Case{"15-03-2025", none, "2025-03-15"},
             Case{"15/03/2025", "2025-03-15", "2025-03-15"},  // falls through to day/month
             Case{"15/03/2025 10:00", "2025-03-15", "2025-03-15"},
             Case{"March 15, 2025", "2025-03-15", "2025-03-15"},
             Case{"mar 5,2025", "2025-03-05", "2025-03-05"},
             Case{"SEPTEMBER 30, 2025", "2025-09-30", "2025-09-30"},
             Case{"Sept 30, 2025", none, none},
             Case{"2/30/2025", none, none},
             Case{"15.03.2025", none, none},
             Case{"2025-02-29", none, none},
             Case{"0000-01-01", none, none},
             Case{"13/13/2025", none, none},
             Case{"", none, none},
             Case{"   ", none, none},
             Case{"soon", none, none},
         }) {
        // Called without an order, the reader puts the month first.
        EXPECT_EQ(dates::to_iso(QString::fromUtf8(k.text)), k.month_first) << k.text;
        EXPECT_EQ(dates::to_iso(QString::fromUtf8(k.text), dates::DayOrder::DayFirst), k.day_first) << k.text;
    }
}

}  // namespace dates_tests
