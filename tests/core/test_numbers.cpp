#include "app/core/numbers.h"

#include <gtest/gtest.h>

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
