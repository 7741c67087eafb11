#include "app/core/rounding.h"

#include <gtest/gtest.h>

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

}  // namespace rounding_tests
