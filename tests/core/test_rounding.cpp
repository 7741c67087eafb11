#include "app/core/rounding.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>

namespace rounding_tests {

using namespace cw;

TEST(Rounding, HalvesGoToTheEvenNeighbourOnTheExactValue) {
    struct Case { double v; int n; double want; };
    for (auto c : {Case{0.125, 2, 0.12}, Case{0.375, 2, 0.38}, Case{2.675, 2, 2.67}, Case{2.5, 0, 2.0},
                   Case{3.5, 0, 4.0}, Case{-2.5, 0, -2.0}, Case{1.005, 2, 1.0}, Case{12.345, 1, 12.3},
                   Case{0.1 + 0.2, 2, 0.3}, Case{-0.004, 2, 0.0}, Case{1234567.125, 2, 1234567.12},
                   Case{15.0, -1, 20.0}}) {
        EXPECT_EQ(round_half_even(c.v, c.n), c.want) << c.v << " to " << c.n;
    }
}

// The quick path must agree with the exact decimal rounding everywhere, most of all next to
// halves, where the scaled figure carries the product's own error.
TEST(Rounding, AgreesWithTheExactDecimalTextOnManyFigures) {
    const auto exact = [](double v, int n) {
        char buf[400];
        const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, n);
        double out = 0;
        std::from_chars(buf, res.ptr, out);
        return out == 0.0 ? 0.0 : out;
    };
    std::mt19937_64 random(20261217);
    std::uniform_real_distribution<double> spread(-1e6, 1e6);
    std::uniform_int_distribution<int> places(0, 8);
    for (int i = 0; i < 200000; ++i) {
        const int n = places(random);
        double v = spread(random);
        // Every other figure sits on, or one step beside, a decimal half.
        if (i % 2) {
            const double half = (std::floor(v) + 0.5) / std::pow(10.0, n);
            v = i % 3 == 0 ? half : std::nextafter(half, i % 4 ? 1e9 : -1e9);
        }
        ASSERT_EQ(round_half_even(v, n), exact(v, n)) << v << " to " << n;
    }
}

}  // namespace rounding_tests
