/*
 * Fixes how plain numbers are written, checked and read. Two tables compare quantity and
 * whole-figure texts, one drives the check that either returns its value unchanged or throws
 * std::invalid_argument, and the last turns typed text into a double.
 */
#include "app/core/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace numbers_tests {

using namespace cw;

TEST(Numbers, QuantitiesInTheirShortestForm) {
    struct Case {
        double value;
        const char* text;
    };
    // Six significant digits are kept and trailing zeros dropped: 123456.7 becomes 123457, and 0.1
    // + 0.2 loses its binary tail to read 0.3. Negative zero shows no sign.
    for (auto k : {Case{2, "2"}, Case{2.5, "2.5"}, Case{0.1 + 0.2, "0.3"}, Case{1.0 / 3, "0.333333"},
                   Case{123456.7, "123457"}, Case{10, "10"}, Case{0.0, "0"}, Case{-0.0, "0"}, Case{-1.5, "-1.5"}})
        EXPECT_EQ(numbers::qty_text(k.value), QString::fromLatin1(k.text)) << k.value;
}

TEST(Numbers, WholeFiguresRoundHalfToEven) {
    // -0.4 rounds to zero and must lose its sign; 1e300 takes the exponent form instead of
    // hundreds of digits.
    const std::pair<double, const char*> cases[] = {
        {2.5, "2"}, {3.5, "4"}, {-0.4, "0"}, {-1020.0, "-1020"}, {122.49, "122"}, {1e300, "1e+300"},
        {std::numeric_limits<double>::infinity(), "inf"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(numbers::whole_text(value), QString(text)) << value;
}

TEST(Numbers, TheDoorCheckRefusesWhatNoWriterMayStore) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        numbers::Sign sign;
        const char* refusal;  // nullptr: passes unchanged
    } cases[] = {
        {std::nan(""), numbers::Sign::Any, "The price is not a number."},
        {inf, numbers::Sign::Any, "The price is not a number."},
        {-inf, numbers::Sign::NonNegative, "The price is not a number."},
        {-1, numbers::Sign::NonNegative, "The price cannot be negative."},
        {-1, numbers::Sign::Any, nullptr},
        {0, numbers::Sign::NonNegative, nullptr},
        {1e308, numbers::Sign::NonNegative, nullptr},
    };
    // The finiteness check comes before the sign check: minus infinity under NonNegative is
    // refused as not a number, not as negative. Zero passes as non-negative.
    for (const Case& c : cases) {
        if (!c.refusal) {
            EXPECT_EQ(numbers::checked(c.value, "The price", c.sign), c.value);
            continue;
        }
        try {
            numbers::checked(c.value, "The price", c.sign);
            // Reached only when checked() did not throw, which would otherwise let a refusal row
            // pass unnoticed.
            ADD_FAILURE() << c.value << " passed";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.refusal);
        }
    }
    // An empty optional passes through as empty, while a filled one gets the same check as a plain
    // double.
    EXPECT_EQ(numbers::checked(std::optional<double>{}, "The price"), std::nullopt);
    EXPECT_THROW(numbers::checked(std::optional<double>(std::nan("")), "The price"), std::invalid_argument);
}

TEST(Numbers, TypedAmountsReadAsMoneyAndOtherTextAsZero) {
    // Commas are dropped wherever they stand, so "1,5" reads as 15 and not 1.5. The whole text
    // must be one finite number: "1.2.3" gives 0, not 1.2, and so does the overflowing "1e999".
    const std::pair<const char*, double> cases[] = {
        {"$1,250.00", 1250.0}, {" 12.5 ", 12.5}, {"-5", -5.0}, {"", 0.0}, {"abc", 0.0}, {"1.2.3", 0.0},
        {"nan", 0.0}, {"inf", 0.0}, {"1e999", 0.0}, {"1,5", 15.0}, {"$ 3", 3.0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(numbers::typed_amount(text), value) << text;
}

}  // namespace numbers_tests
