/*
 * Pins the exact text the money functions give for a double. One table sends each amount through
 * the two-decimal page form, the whole-dollar page form and the CSV form, so their rounding and
 * signs can be compared side by side. Rounding follows the exact binary value, and only true ties
 * go to the even digit. The other tests cover absent figures, a chosen number of decimals and the
 * default locale.
 */
#include "app/core/money.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <limits>

namespace money_tests {

using namespace cw;

TEST(Money, PageAndCsvFormsOfOneAmount) {
    struct Case { double v; const char* page; const char* whole; const char* csv; };
    for (auto c : {
             Case{0.0, "$0.00", "$0", "0.00"},
             Case{1234.5, "$1,234.50", "$1,234", "1234.50"},
             Case{-1234.5, "$-1,234.50", "$-1,234", "-1234.50"},
             Case{999.995, "$1,000.00", "$1,000", "1000.00"},  // stored just above: carries into a group
             Case{0.125, "$0.12", "$0", "0.12"},              // exact tie: to the even cent
             Case{0.375, "$0.38", "$0", "0.38"},
             Case{2.675, "$2.67", "$3", "2.67"},              // 2.67499999… as a double
             Case{2.5, "$2.50", "$2", "2.50"},                // whole dollars: tie to even
             Case{3.5, "$3.50", "$4", "3.50"},
             Case{1.005, "$1.00", "$1", "1.00"},              // 1.00499999… as a double
             Case{-0.004, "$0.00", "$0", "0.00"},             // no negative zero
             Case{-0.005, "$-0.01", "$0", "-0.01"},           // -0.00500000…01 as a double
             Case{-0.5, "$-0.50", "$0", "-0.50"},
             Case{100.0, "$100.00", "$100", "100.00"},
             Case{1000.0, "$1,000.00", "$1,000", "1000.00"},
             Case{123456789.015, "$123,456,789.02", "$123,456,789", "123456789.02"},
             Case{-9876543210.0, "$-9,876,543,210.00", "$-9,876,543,210", "-9876543210.00"},
             Case{1e15, "$1,000,000,000,000,000.00", "$1,000,000,000,000,000", "1000000000000000.00"},
         }) {
        EXPECT_EQ(money::usd(c.v), QString::fromUtf8(c.page)) << c.v;
        // The minus sign stands after the dollar sign and goes when the rounded figure is zero:
        // -0.5 is "$-0.50" in cents but "$0" here, since the tie goes to the even 0.
        EXPECT_EQ(money::usd_whole(c.v), QString::fromUtf8(c.whole)) << c.v;
        EXPECT_EQ(money::csv_amount(c.v), QString::fromUtf8(c.csv)) << c.v;
    }
}

TEST(Money, AbsentFigureShowsADash) {
    EXPECT_EQ(money::usd(std::optional<double>()), QString::fromUtf8("—"));
    EXPECT_EQ(money::usd_whole(std::optional<double>()), QString::fromUtf8("—"));
    EXPECT_EQ(money::usd(std::optional<double>(12.0)), "$12.00");
    // NaN counts as absent, so a failed calculation shows the dash and not a number.
    EXPECT_EQ(money::usd(std::numeric_limits<double>::quiet_NaN()), QString::fromUtf8("—"));
}

TEST(Money, FixedDecimalsForBtc) {
    EXPECT_EQ(money::fixed(0.0123, 8), "0.01230000");
    EXPECT_EQ(money::fixed(-1.5, 8), "-1.50000000");
    EXPECT_EQ(money::fixed(21000000.0, 8), "21000000.00000000");
    // With no decimals the point goes too, and the tie 2.5 falls to the even 2.
    EXPECT_EQ(money::fixed(2.5, 0), "2");
}

TEST(Money, MachineLocaleDoesNotChangeTheText) {
    QLocale before;
    // German text would read 1.234,50, so a form that followed the default locale would fail here.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(money::usd(1234.5), "$1,234.50");
    EXPECT_EQ(money::csv_amount(-1234.5), "-1234.50");
    // The default locale belongs to the whole process, so it must be put back for the tests that
    // run later.
    QLocale::setDefault(before);
}

}  // namespace money_tests
