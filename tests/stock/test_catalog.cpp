/*
 * Pins the price catalogue in two ways: by chosen rows with stated values, and by a sweep over the
 * whole table. The price lookup is tested through channel labels such as "China Warehouse", while
 * the other tests read the table directly through the shorter keys "China" and "US". A channel's
 * prices form a triple for 1+, 20+ and 50+ kits, in which a later price may be blank. The tests
 * share no changing state, so they can run in any order, but an added, removed or repriced row can
 * require new figures in several of them.
 */
#include "app/stock/catalog.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <iterator>
#include <set>
#include <string>

namespace catalog_tests {

using namespace cw;

namespace {

// These are order-channel labels, not table keys: CHANNEL_MAP turns "China Warehouse" into
// "China", and kit_price expects the label.
const QString CHINA_WH = QStringLiteral("China Warehouse");
const QString US_WH = QStringLiteral("US Warehouse");

// Builds failure text only. A blank price is written as "-" instead of being dropped, so the
// position of a gap in the triple stays visible.
std::string show(const catalog::Triple& t) {
    std::string out;
    for (const catalog::Price& p : t) out += (out.empty() ? "" : " / ") + (p ? std::to_string(*p) : std::string("-"));
    return out;
}

}  // namespace

TEST(Catalog, KitPriceByChannelCodeAndSize) {
    struct Case {
        QString channel, code;
        // Fractional so that a count between two whole kits can be tried: 49.5 is still below 50
        // and takes the 20+ price, 245.
        double kits;
        std::optional<double> expected;
        const char* what;
    };
    // For TR60 in China, with 255 / 245 / 234, 19 kits give 255, 20 give 245 and 50 give 234, so a
    // break includes its own count. BA10 in China states only 15, so 25 and 60 kits both fall back
    // to it. Zero and negative counts take the 1+ price, while an unknown channel or code gives no
    // price at all.
    const Case cases[] = {
        {CHINA_WH, "TR60", 1, 255, "1+ price"},
        {CHINA_WH, "TR60", 19, 255, "just under the first break"},
        {CHINA_WH, "TR60", 20, 245, "20+ price"},
        {CHINA_WH, "TR60", 49.5, 245, "a fraction under the second break"},
        {CHINA_WH, "TR60", 50, 234, "50+ price"},
        {US_WH, "TR60", 50, 327, "the US channel has its own triple"},
        {CHINA_WH, "TR60", 0, 255, "no kits picks the 1+ price"},
        {CHINA_WH, "TR60", -3, 255, "a negative count picks the 1+ price"},
        {CHINA_WH, "BA10", 25, 15, "a blank 20+ price falls back to the 1+ price"},
        {CHINA_WH, "BA10", 60, 15, "a blank 50+ and 20+ price fall back to the 1+ price"},
        {CHINA_WH, "BACW", 60, 15, "the alias reaches bac water"},
        {US_WH, "BACW", 60, 20, "the alias on the US channel"},
        {CHINA_WH, "DS15", 50, 160, "no price break"},
        {CHINA_WH, "AA3", 20, 11, "the lowest price"},
        {US_WH, "2S50", 1, 784, "the highest price"},
        {CHINA_WH, "TSM20", 1, 532, "China only"},
        {US_WH, "TSM20", 1, std::nullopt, "not sold on that channel"},
        {CHINA_WH, "2S50", 1, std::nullopt, "US only"},
        {"EU Warehouse", "TR60", 1, std::nullopt, "no catalogue channel"},
        {"US Warehouse (single vial)", "TR60", 1, std::nullopt, "an order channel without catalogue prices"},
        {"Other", "TR60", 1, std::nullopt, "the other order channel"},
        {"china warehouse", "TR60", 1, std::nullopt, "channel labels are case-sensitive"},
        {"China", "TR60", 1, std::nullopt, "a channel key is not a label"},
        {CHINA_WH, "tr60", 1, std::nullopt, "codes are case-sensitive"},
        {CHINA_WH, "bacw", 1, std::nullopt, "aliases are case-sensitive"},
        {CHINA_WH, "ZZ99", 1, std::nullopt, "neither a code nor an alias"},
        {CHINA_WH, "", 1, std::nullopt, "an empty code"},
    };
    for (const Case& c : cases) {
        const std::optional<double> got = catalog::kit_price(c.channel, c.code, c.kits);
        // Compares the optionals themselves, so "no price" matches only an expected nullopt and
        // can't be confused with a price of 0.
        EXPECT_EQ(got, c.expected) << c.what;
    }
    EXPECT_EQ(catalog::kit_price(CHINA_WH, "TR60"), 255) << "one kit unless told";
    // A default argument doesn't carry over to a function object or pointer, so the kit count must
    // be passed here. SHB has no 50+ price in China, and the call falls back to 119.
    const catalog::PriceFn fn = catalog::kit_price;
    EXPECT_EQ(fn(CHINA_WH, "SHB", 50), 119) << "usable wherever a price function is";
}

TEST(Catalog, TellingRowsCarryTheirStatedPrices) {
    using catalog::Triple;
    struct Case {
        QString code;
        std::optional<Triple> china, us;
    };
    const Case cases[] = {
        {"TR60", Triple{255, 245, 234}, Triple{357, 343, 327}},
        {"BA10", Triple{15, {}, {}}, Triple{22, 20, 20}},
        {"P10", Triple{91, {}, {}}, Triple{127, 122, 118}},
        {"SHB", Triple{119, {}, {}}, Triple{167, 161, 157}},
        {"DS15", Triple{160, 160, 160}, Triple{223, 216, 206}},
        {"AA3", Triple{14, 11, 11}, Triple{20, 16, 16}},
        {"TSM20", Triple{532, 525, 518}, std::nullopt},
        {"2S50", std::nullopt, Triple{784, 774, 764}},
    };
    for (const Case& c : cases) {
        const catalog::Entry& e = catalog::CATALOG.at(c.code);
        // Keeps two kinds of absence apart: a channel missing from the entry gives nullopt, as for
        // TSM20 in the US, while a channel with blank prices still gives a triple, as for BA10 in
        // China.
        const auto channel = [&](const char* key) -> std::optional<Triple> {
            const auto it = e.channels.find(key);
            if (it == e.channels.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(channel("China"), c.china) << c.code.toStdString();
        EXPECT_EQ(channel("US"), c.us) << c.code.toStdString();
    }
}

TEST(Catalog, ChannelMapAndAliasesAreExactlyTheirEntries) {
    const std::map<QString, QString> channels{{"China Warehouse", "China"}, {"US Warehouse", "US"}};
    const std::map<QString, QString> aliases{{"BACW", "BA10"}};
    EXPECT_EQ(catalog::CHANNEL_MAP, channels);
    EXPECT_EQ(catalog::ALIASES, aliases);
    // An alias must lead to a code in one step, and must not be a code too, or the same text could
    // mean two rows.
    for (const auto& [alias, code] : catalog::ALIASES) {
        EXPECT_TRUE(catalog::CATALOG.count(code)) << "an alias names a catalogue code";
        EXPECT_FALSE(catalog::CATALOG.count(alias)) << "an alias is not itself a code";
    }
}

TEST(Catalog, NamesAndSpecsAsListed) {
    struct Case {
        QString code, name, spec;
    };
    // Names match exactly, including case, as "HCG" and "hCG" show. They aren't unique either: IGC
    // and IG01 share a name and differ in spec.
    const Case cases[] = {
        {"2AD", "AOD 9604", "2mg"},
        {"BA10", "Bacteriostatic water (Benzyl alcohol 0.9%)", "10ml"},
        {"BBG70", "Glow (TB10+BPC157 10+GHK50)", "70mg"},
        {"Klow80", "TB10+BPC157 10+GHK50+kpv10", "80mg"},
        {"LC600", "L-carnitine 600mg", "10ml"},
        {"GND2", "Gonadorelin", "2mg"},
        {"GND2b", "Gonadorelin Acetate", "2mg"},
        {"G5K", "HCG", "5000iu"},
        {"G10K", "hCG", "10000iu"},
        {"IGC", "IGF-1 LR3", "0.43mg"},
        {"IG01", "IGF-1 LR3", "0.1mg"},
        {"NJ3100", "NAD+", "100mg"},
        {"RA10", "ARA-290 (Gibinetide)", "10mg"},
        {"M36", "HGH 191AA (Somatropin)", "36iu"},
        {"TSM20", "Tesamorelin", "20mg"},
        {"XA5", "Semax", "5mg"},
    };
    for (const Case& c : cases) {
        const catalog::Entry& e = catalog::CATALOG.at(c.code);
        EXPECT_EQ(e.name, c.name) << c.code.toStdString();
        EXPECT_EQ(e.spec, c.spec) << c.code.toStdString();
    }
}

// Every row of the table against the rules the whole table keeps.
TEST(Catalog, EveryRowKeepsTheTableInvariants) {
    // Anchored at both ends, with no space allowed before the unit: "0.43mg" passes and "10 ml"
    // doesn't.
    const QRegularExpression spec_form(QStringLiteral("^[0-9]+(\\.[0-9]+)?(mg|ml|iu)$"));
    const std::set<QString> blank_china{"BA10", "P10", "SHB"};
    const std::set<std::string> china_only_expected{"AU100", "AU50", "IG01", "KP5", "MS10",
                                                    "RA10",  "TA10", "TA5",  "TSM20"};
    const std::set<std::string> us_only_expected{"2S50",  "BA3", "BI210", "DR5", "G10K", "IGC",  "IGD", "LB",  "LC216",
                                                 "LC526", "M10", "M12",   "M15", "M24",  "M36", "NS10", "SLU5"};
    std::set<std::string> china_only, us_only, with_blanks;
    std::size_t both = 0;
    // Starting from the infinities makes the first price seen both the lowest and the highest,
    // with no special case for it.
    double lowest = INFINITY, highest = -INFINITY;
    std::set<std::string> at_lowest, at_highest;
    std::string previous;

    EXPECT_EQ(catalog::CATALOG.size(), 136u);
    for (const auto& [code, e] : catalog::CATALOG) {
        const std::string where = code.toStdString();
        // The strict comparison rejects a repeated code as well as a wrong order; the empty start
        // value lets the first row through.
        EXPECT_TRUE(previous.empty() || previous < where) << where << " after " << previous;
        previous = where;
        EXPECT_FALSE(code.isEmpty());
        EXPECT_FALSE(e.name.trimmed().isEmpty()) << where;
        EXPECT_EQ(e.name, e.name.trimmed()) << where;
        EXPECT_TRUE(spec_form.match(e.spec).hasMatch()) << where << " spec " << e.spec.toStdString();

        const bool china = e.channels.count("China") > 0, us = e.channels.count("US") > 0;
        // A channel under any other key would make the size exceed this sum, which counts just the
        // two known keys.
        EXPECT_EQ(e.channels.size(), std::size_t(china) + std::size_t(us)) << where << ": only China and US";
        if (china && us) ++both;
        else if (china) china_only.insert(where);
        else if (us) us_only.insert(where);
        else ADD_FAILURE() << where << " is priced on no channel";

        for (const auto& [key, triple] : e.channels) {
            const std::string at = where + " " + key.toStdString() + " " + show(triple);
            EXPECT_TRUE(triple[0]) << at << ": every triple has its 1+ price";
            // Declared anew for each channel, so China prices are never measured against US ones.
            // Blanks leave it untouched, so a price after a gap is compared with the last one
            // stated.
            std::optional<double> before;
            for (const catalog::Price& p : triple) {
                if (!p) {
                    with_blanks.insert(key.toStdString() + ":" + where);
                    continue;
                }
                EXPECT_EQ(*p, std::floor(*p)) << at << ": whole dollars";
                if (before) {
                    EXPECT_LE(*p, *before) << at << ": no price above the one before it";
                }
                before = p;
                // The comma keeps both steps under the condition. A new low empties the set and is
                // stored first, so the next line then finds it equal and adds the code; later ties
                // join the set.
                if (*p < lowest) at_lowest.clear(), lowest = *p;
                if (*p == lowest) at_lowest.insert(where);
                if (*p > highest) at_highest.clear(), highest = *p;
                if (*p == highest) at_highest.insert(where);
            }
        }
    }
    const auto position = [](const char* code) {
        return std::distance(catalog::CATALOG.begin(), catalog::CATALOG.find(code));
    };
    EXPECT_LT(position("KS5"), position("Klow80")) << "capital letters before small ones";
    EXPECT_LT(position("2S50"), position("AA10")) << "digits before letters";
    // Together with the two lists below, this accounts for the full table: 110 on both channels, 9
    // in China only and 17 in the US only make 136.
    EXPECT_EQ(both, 110u);
    EXPECT_EQ(china_only, china_only_expected);
    EXPECT_EQ(us_only, us_only_expected);
    // The channel prefix makes a blank US price fail here, and the set folds the two blanks of one
    // triple into a single entry.
    EXPECT_EQ(with_blanks, (std::set<std::string>{"China:BA10", "China:P10", "China:SHB"}));
    for (const QString& code : blank_china) {
        const catalog::Triple& t = catalog::CATALOG.at(code).channels.at("China");
        EXPECT_TRUE(t[0] && !t[1] && !t[2]) << code.toStdString() << ": only the 1+ price";
    }
    EXPECT_EQ(lowest, 11);
    EXPECT_EQ(at_lowest, std::set<std::string>{"AA3"});
    EXPECT_EQ(highest, 784);
    EXPECT_EQ(at_highest, std::set<std::string>{"2S50"});
}

}  // namespace catalog_tests
