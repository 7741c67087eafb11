#include "app/core/numbers.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

using namespace cw;

TEST(Numbers, QuantitiesInTheirShortestForm) {
    struct Case {
        double value;
        const char* text;
    };
    for (auto k : {Case{2, "2"}, Case{2.5, "2.5"}, Case{0.1 + 0.2, "0.3"}, Case{1.0 / 3, "0.333333"},
                   Case{123456.7, "123457"}, Case{10, "10"}, Case{0.0, "0"}, Case{-0.0, "0"}, Case{-1.5, "-1.5"}})
        EXPECT_EQ(numbers::qty_text(k.value), QString::fromLatin1(k.text)) << k.value;
}

TEST(Numbers, WholeFiguresRoundHalfToEven) {
    const std::pair<double, const char*> cases[] = {
        {2.5, "2"}, {3.5, "4"}, {-0.4, "0"}, {-1020.0, "-1020"}, {122.49, "122"}, {1e300, "1e+300"},
        {std::numeric_limits<double>::infinity(), "inf"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(numbers::whole_text(value), QString(text)) << value;
}
