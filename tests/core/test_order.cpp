/*
 * Checks that stable_order returns the positions of the keys in ascending key order, with equal
 * keys in their given order. Small cases have hand-written answers; large random ones are compared
 * with std::stable_sort.
 */
#include "app/core/order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <random>

namespace order_tests {

using namespace cw;

// What stable_order must give: the positions stably sorted on their keys.
std::vector<std::size_t> stably_sorted(const std::vector<long long>& keys) {
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order;
}

TEST(Order, StableOrderKeepsTiesInPlaceWhetherCountedOrSorted) {
    struct Case {
        std::vector<long long> keys;
        std::vector<std::size_t> want;
        const char* why;
    };
    // In the third case the two -2 keys sit at 1 and 4, 0 at 3 and the 3s at 0 and 2, which gives
    // 1, 4, 3, 0, 2. In the last, the highest key minus the lowest does not fit in a long long.
    const std::vector<Case> cases = {
        {{}, {}, "nothing"},
        {{7}, {0}, "one key"},
        {{3, -2, 3, 0, -2}, {1, 4, 3, 0, 2}, "close keys, ties in the order given"},
        {{5'000'000, -5'000'000, 0, 5'000'000}, {1, 2, 0, 3}, "keys too far apart to count"},
        {{LLONG_MAX, LLONG_MIN, 0, LLONG_MIN}, {1, 3, 2, 0}, "the extremes of the type"},
    };
    for (const Case& c : cases) EXPECT_EQ(stable_order(c.keys), c.want) << c.why;

    // Many keys, each way: day counts of a few years, and spread ones.
    std::mt19937_64 random(49);
    // The narrow spread has 801 possible values for 5000 keys, so ties are certain.
    for (const long long spread : {400LL, 40'000'000LL}) {
        std::uniform_int_distribution<long long> key(-spread, spread);
        std::vector<long long> keys(5000);
        for (long long& k : keys) k = key(random);
        EXPECT_EQ(stable_order(keys), stably_sorted(keys)) << spread;
    }
}

}  // namespace order_tests
