#include "app/core/dates.h"

#include <gtest/gtest.h>

using namespace cw;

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
            EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(dates::to_date_or_none(QString("nope")), std::nullopt);
}

TEST(Dates, FractionalDaysDropTheFractionWithoutLosingADay) {
    QDate d(2026, 1, 1);
    EXPECT_EQ(dates::add_days(d, 20.999999999999996), QDate(2026, 1, 22));
    EXPECT_EQ(dates::add_days(d, 20.9), QDate(2026, 1, 21));
    EXPECT_EQ(dates::add_days(d, 0.5), d);
    EXPECT_EQ(dates::add_days(d, 7.0 * 3 / 0.7 * 0.7 / 3), QDate(2026, 1, 8));
    EXPECT_EQ(dates::add_days(d, -1.0), QDate(2025, 12, 31));
}
