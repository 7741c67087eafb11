#include "app/stock/optimizer.h"

#include <gtest/gtest.h>

using namespace cw;

TEST(Optimizer, LandedPerVialSpreadsShippingOverEveryVial) {
    struct Case {
        double kits, price, shipping, vials_per_kit, expected;
        const char* what;
    };
    const Case cases[] = {
        {2, 850, 60, 10, 88, "two kits at a break"},
        {1, 900, 60, 10, 96, "one kit"},
        {1, 950, 60, 10, 101, "per-vial price made a kit"},
        {3, 120, 0, 12, 10, "12-vial kits, no shipping"},
        {0, 900, 60, 10, 0, "no kits"},
        {2, 900, 60, 0, 0, "no vials per kit"},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(optimizer::landed_per_vial(c.kits, c.price, c.shipping, c.vials_per_kit), c.expected) << c.what;
    EXPECT_DOUBLE_EQ(optimizer::landed_per_vial(1, 900, 60), 96) << "ten vials a kit unless told";
}
