/*
 * Builds order sizes for a product, prices them and picks one, checking each step against figures
 * worked out by hand. options() turns a demand in vials into a cover size plus the quantity breaks
 * above it, asks a price function about each size, and fills in vials, shipping, total, landed
 * cost and weeks of coverage. recommend() and choose() then read that list against an optional
 * shelf limit, so they depend on the coverage that options() derived from the weekly demand.
 * Prices come from the real catalogue in some tests and from small local functions in others,
 * which lets a test fix or withhold the price of a single size.
 */
#include "app/stock/optimizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace optimizer_tests {

using namespace cw;

// The landed figure is (kits * price + shipping) / (kits * vials per kit). Two kits at 850 with 60
// shipping give 1760 over 20 vials, which is 88. With no kits or no vials per kit the divisor
// would be zero, and the result is 0 instead of an infinity or NaN.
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

namespace {

const QString CHINA_WH = QStringLiteral("China Warehouse");

// 255 below 20 kits, 245 from 20, 234 from 50: the catalogue's prices for the worked example.
std::optional<double> tr60_prices(const QString&, const QString&, double kits) {
    // The highest break is tested first; the other way round, 50 kits would already match the
    // 20-kit test and cost 245. A count exactly on a break gets that break's price.
    return kits >= 50 ? 234.0 : kits >= 20 ? 245.0 : 255.0;
}

// The part of an order option that identifies a size. Comparing only kits and label keeps the size
// tests independent of prices and shipping.
struct Size {
    std::int64_t kits;
    QString label;
    bool operator==(const Size&) const = default;
};

// Keeps the order of the options, so comparing the result with an expected list also checks that
// sizes come out ascending with the cover size first.
std::vector<Size> sizes(const std::vector<optimizer::OrderOption>& options) {
    std::vector<Size> out;
    for (const auto& o : options) out.push_back({o.kits, o.label});
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Size. Without it a failed comparison would show raw bytes.
void PrintTo(const Size& s, std::ostream* os) { *os << s.kits << " " << s.label.toStdString(); }

}  // namespace

TEST(Optimizer, WorkedExampleThroughTheCatalogue) {
    // 80 vials at ten a kit need 8 kits: 8 * 255 + 90 = 2130, or 26.625 per vial, and 80 vials at
    // 10 a week last 8 weeks. The caller sets no shipping, so the 90 expected in every row is what
    // options() applies by itself.
    const auto options = optimizer::options(80, CHINA_WH, "TR60", catalog::kit_price, {.weekly_demand_vials = 10});
    struct Expected {
        std::int64_t kits, vials;
        double price, total, landed, weeks;
        const char* label;
    };
    const Expected expected[] = {
        {8, 80, 255, 2130, 26.625, 8, "cover"},
        {20, 200, 245, 4990, 24.95, 20, "tier-20"},
        {50, 500, 234, 11790, 23.58, 50, "tier-50"},
    };
    // Has to be fatal: the loop indexes expected[] by the position in options, and a longer list
    // would read past the end of the array.
    ASSERT_EQ(options.size(), std::size(expected));
    for (std::size_t i = 0; i < options.size(); ++i) {
        const auto& o = options[i];
        const Expected& e = expected[i];
        EXPECT_EQ(o.kits, e.kits) << e.label;
        EXPECT_EQ(o.vials, e.vials) << e.label;
        EXPECT_DOUBLE_EQ(o.price_per_kit, e.price) << e.label;
        EXPECT_DOUBLE_EQ(o.shipping, 90) << e.label;
        EXPECT_DOUBLE_EQ(o.total, e.total) << e.label;
        EXPECT_DOUBLE_EQ(o.landed_per_vial, e.landed) << e.label;
        ASSERT_TRUE(o.coverage_weeks) << e.label;
        EXPECT_DOUBLE_EQ(*o.coverage_weeks, e.weeks) << e.label;
        EXPECT_EQ(o.label, e.label);
    }
    // Within 26 weeks both 8 kits (8 weeks) and 20 kits (20 weeks) qualify, and 20 wins on landed
    // cost, 24.95 against 26.625.
    const auto within_shelf = optimizer::recommend(options, 26);
    ASSERT_TRUE(within_shelf);
    EXPECT_EQ(within_shelf->kits, 20) << "50 kits would outlast 26 weeks";
    const auto unlimited = optimizer::recommend(options);
    ASSERT_TRUE(unlimited);
    EXPECT_EQ(unlimited->kits, 50) << "no shelf limit: the cheapest per vial";
    // When even the smallest order outlasts the limit, the choice falls back to the lowest landed
    // cost over the whole list, not to the order that overruns least. That is why 50 kits win here
    // and not 8.
    const auto too_short = optimizer::recommend(options, 5);
    ASSERT_TRUE(too_short);
    EXPECT_EQ(too_short->kits, 50) << "nothing fits 5 weeks: the cheapest over-long order";
    const auto exact = optimizer::recommend(options, 20);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->kits, 20) << "lasting exactly the shelf weeks still fits";
}

// The cover size is the demand divided by vials per kit, rounded up and never below one kit: 195 /
// 10 = 19.5 gives 20, 201 / 10 gives 21, and 25 / 12 gives 3. Only breaks strictly above the cover
// size add further sizes, so a break equal to it does not appear twice and the label stays
// "cover".
TEST(Optimizer, CoverSizeAndBreaksAboveIt) {
    struct Case {
        std::optional<double> demand;
        double vials_per_kit;
        std::vector<std::int64_t> thresholds;
        std::vector<Size> expected;
        const char* what;
    };
    const std::vector<std::int64_t> standard{20, 50};
    // In the unordered list 50, 20, 50, 8, 0, -5 with a cover size of 8, the values 8, 0 and -5
    // are dropped, the second 50 is merged, and 20 and 50 remain in ascending order.
    const Case cases[] = {
        {std::nullopt, 10, standard, {{1, "cover"}, {20, "tier-20"}, {50, "tier-50"}}, "missing demand"},
        {0, 10, standard, {{1, "cover"}, {20, "tier-20"}, {50, "tier-50"}}, "no demand"},
        {-40, 10, standard, {{1, "cover"}, {20, "tier-20"}, {50, "tier-50"}}, "a negative demand"},
        {0.5, 10, standard, {{1, "cover"}, {20, "tier-20"}, {50, "tier-50"}}, "part of a kit"},
        {195, 10, standard, {{20, "cover"}, {50, "tier-50"}}, "cover reaches a break and keeps its label"},
        {200, 10, standard, {{20, "cover"}, {50, "tier-50"}}, "exactly 20 kits"},
        {201, 10, standard, {{21, "cover"}, {50, "tier-50"}}, "one vial over 20 kits"},
        {600, 10, standard, {{60, "cover"}}, "above every break"},
        {25, 12, standard, {{3, "cover"}, {20, "tier-20"}, {50, "tier-50"}}, "12 vials a kit"},
        {80, 10, {50, 20, 50, 8, 0, -5}, {{8, "cover"}, {20, "tier-20"}, {50, "tier-50"}},
         "breaks out of order, repeated, at and below the cover size"},
        {80, 10, {}, {{8, "cover"}}, "no breaks"},
        {80, 10, {10, 25}, {{8, "cover"}, {10, "tier-10"}, {25, "tier-25"}}, "a supplier's own breaks"},
    };
    for (const Case& c : cases) {
        const auto options = optimizer::options(c.demand, CHINA_WH, "TR60", tr60_prices,
                                                {.vials_per_kit = c.vials_per_kit, .thresholds = c.thresholds});
        EXPECT_EQ(sizes(options), c.expected) << c.what;
    }
    const auto twelve = optimizer::options(25, CHINA_WH, "TR60", tr60_prices, {.vials_per_kit = 12});
    EXPECT_EQ(twelve.front().vials, 36);
    // 7 / 2.5 = 2.8 rounds up to 3 kits holding 7.5 vials. The vial count is a whole number and
    // drops the half, while the landed cost divides by the exact 7.5: 765 / 7.5 = 102.
    const auto odd = optimizer::options(7, CHINA_WH, "TR60", tr60_prices, {.shipping = 0, .vials_per_kit = 2.5});
    EXPECT_EQ(odd.front().kits, 3);
    EXPECT_EQ(odd.front().vials, 7) << "7.5 vials count as 7";
    EXPECT_DOUBLE_EQ(odd.front().landed_per_vial, 3 * 255 / 7.5) << "the cost still spreads over 7.5 vials";
}

// A price function that returns no value removes just that size; the sizes around it stay.
TEST(Optimizer, PriceFunctionDecidesWhichSizesRemain) {
    std::vector<std::tuple<QString, QString, double>> asked;
    // Records each request by reference, so the test can check what was asked and in which order
    // as well as the resulting sizes.
    const catalog::PriceFn no_twenty = [&](const QString& channel, const QString& code, double kits) {
        asked.emplace_back(channel, code, kits);
        return kits == 20 ? std::nullopt : tr60_prices(channel, code, kits);
    };
    const auto options = optimizer::options(80, "US Warehouse", "XA5", no_twenty);
    EXPECT_EQ(sizes(options), (std::vector<Size>{{8, "cover"}, {50, "tier-50"}}));
    const std::vector<std::tuple<QString, QString, double>> expected_asks{
        {"US Warehouse", "XA5", 8}, {"US Warehouse", "XA5", 20}, {"US Warehouse", "XA5", 50}};
    EXPECT_EQ(asked, expected_asks) << "one request per size, ascending, channel and code handed through";

    // When no size has a price the result is an empty list, not an exception. The real catalogue
    // leads to the same result for the "EU Warehouse" channel.
    const catalog::PriceFn nothing = [](const QString&, const QString&, double) { return std::optional<double>(); };
    EXPECT_TRUE(optimizer::options(80, CHINA_WH, "TR60", nothing).empty());
    EXPECT_TRUE(optimizer::options(80, "EU Warehouse", "TR60", catalog::kit_price).empty());
}

// A price of minus infinity would win every search for the cheapest vial, and NaN compares false
// with everything, so neither may reach the recommendation. Both are treated like a missing price.
TEST(Optimizer, ASizePricedAtNoFiniteFigureIsLeftOut) {
    // The return type is spelled out because the branches return both plain doubles and an
    // optional, which a lambda can't deduce to one type.
    const catalog::PriceFn broken = [](const QString& channel, const QString& code, double kits) -> std::optional<double> {
        if (kits == 20) return std::nan("");
        if (kits == 50) return -INFINITY;
        return tr60_prices(channel, code, kits);
    };
    const auto options = optimizer::options(80, CHINA_WH, "TR60", broken, {.weekly_demand_vials = 10});
    EXPECT_EQ(sizes(options), (std::vector<Size>{{8, "cover"}}));
    EXPECT_EQ(optimizer::recommend(options, 26)->kits, 8);
}

TEST(Optimizer, RefusesAShippingThatIsNoNumberOrNegative) {
    // NaN is not less than zero and infinity is positive, so a plain test for negative values
    // would let both through.
    for (const double shipping : {std::nan(""), std::numeric_limits<double>::infinity(), -1.0})
        EXPECT_THROW(optimizer::options(80, CHINA_WH, "TR60", tr60_prices, {.shipping = shipping}), std::invalid_argument)
            << shipping;
    // EXPECT_THROW checks only the exception type, so the wording is compared here. FAIL() covers
    // the case where nothing is thrown.
    try {
        optimizer::options(80, CHINA_WH, "TR60", tr60_prices, {.shipping = std::nan("")});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "The shipping is not a number.");
    }
}

TEST(Optimizer, TheRecommendationSaysWhichRuleChoseIt) {
    struct Case {
        double weekly;
        std::optional<double> shelf_weeks;
        std::int64_t kits;
        optimizer::Basis basis;
        const char* what;
    };
    // The demand is eight weeks of sales. At 0.3 vials a week that is 2.4 vials, so one kit, whose
    // 10 vials last about 33 weeks; nothing fits 26 weeks and the basis is NoneFits. Zero weekly
    // demand gives the same 50 kits but a different basis, because no coverage was ever worked
    // out.
    const Case cases[] = {
        {10, 26, 20, optimizer::Basis::Fits, "the cheapest within the shelf"},
        {10, std::nullopt, 50, optimizer::Basis::Fits, "no shelf weeks: every size fits"},
        {0, 26, 50, optimizer::Basis::NoDemand, "no demand: no size has a coverage to hold back"},
        {0.3, 26, 50, optimizer::Basis::NoneFits, "even one kit lasts 33 weeks"},
    };
    for (const Case& c : cases) {
        const auto options = optimizer::options(c.weekly * 8, CHINA_WH, "TR60", tr60_prices, {.weekly_demand_vials = c.weekly});
        const auto chosen = optimizer::choose(options, c.shelf_weeks);
        ASSERT_TRUE(chosen) << c.what;
        EXPECT_EQ(chosen->option.kits, c.kits) << c.what;
        EXPECT_EQ(chosen->basis, c.basis) << c.what;
        // recommend() has to pick the same size as choose(), which additionally reports the rule.
        EXPECT_EQ(optimizer::recommend(options, c.shelf_weeks)->kits, c.kits) << c.what;
    }
    EXPECT_FALSE(optimizer::choose({}, 26));
}

TEST(Optimizer, WithoutWeeklyDemandEveryOptionFits) {
    // Dividing by these would give infinite or negative weeks, for example 80 / -4 = -20. Coverage
    // stays unset instead, so even a one-week limit holds nothing back.
    for (const double weekly : {0.0, -4.0}) {
        const auto options = optimizer::options(80, CHINA_WH, "TR60", tr60_prices, {.weekly_demand_vials = weekly});
        ASSERT_EQ(options.size(), 3u);
        for (const auto& o : options) EXPECT_FALSE(o.coverage_weeks) << o.label.toStdString();
        const auto best = optimizer::recommend(options, 1);
        ASSERT_TRUE(best);
        EXPECT_EQ(best->kits, 50) << "weekly demand " << weekly;
    }
}

TEST(Optimizer, RecommendTiesAndEmptyList) {
    const catalog::PriceFn flat = [](const QString&, const QString&, double) { return std::optional<double>(200.0); };
    // Shipping is set to 0 so that 3, 20 and 50 kits all land at exactly 20 per vial. Any shipping
    // would make the larger orders cheaper and break the tie.
    const auto options = optimizer::options(30, CHINA_WH, "TR60", flat, {.shipping = 0, .weekly_demand_vials = 10});
    ASSERT_EQ(options.size(), 3u);
    const auto best = optimizer::recommend(options);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->kits, 3) << "the same cost per vial: the smaller order";
    EXPECT_FALSE(optimizer::recommend({}));
    EXPECT_FALSE(optimizer::recommend({}, 26));
}

TEST(Optimizer, RefusesSizesItCannotCount) {
    struct Case {
        std::optional<double> demand;
        double vials_per_kit;
        std::vector<std::int64_t> thresholds;
        const char* what;
    };
    const double nan = std::nan("");
    // A demand of NaN is refused, unlike a missing demand, which means one kit. 1e300 vials need
    // more kits than a 64-bit integer holds, and the largest 64-bit break overflows once
    // multiplied by ten vials a kit.
    const Case cases[] = {
        {80, 0, {20, 50}, "no vials per kit"},
        {80, -10, {20, 50}, "negative vials per kit"},
        {80, nan, {20, 50}, "vials per kit not a number"},
        {80, INFINITY, {20, 50}, "infinite vials per kit"},
        {nan, 10, {20, 50}, "demand not a number"},
        {INFINITY, 10, {20, 50}, "infinite demand"},
        {1e300, 10, {20, 50}, "more kits than can be counted"},
        {80, 10, {std::numeric_limits<std::int64_t>::max()}, "a break with more vials than can be counted"},
    };
    for (const Case& c : cases)
        EXPECT_THROW(optimizer::options(c.demand, CHINA_WH, "TR60", tr60_prices,
                                        {.vials_per_kit = c.vials_per_kit, .thresholds = c.thresholds}),
                     std::invalid_argument)
            << c.what;
    try {
        optimizer::options(80, CHINA_WH, "TR60", tr60_prices, {.vials_per_kit = 0});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Vials per kit must be a number above 0.");
    }
}

}  // namespace optimizer_tests
