/*
 * Builds small histories of bitcoin lots and disposals in temporary databases and checks what the
 * matching makes of them: the lots each disposal draws on, the gain and its term, and what is
 * still held. The expected figures are worked by hand, except in one test that replays a random
 * history through a slower, simpler version of the same rule. Rows go in through the insert
 * functions, whose returned ids the checks use to tell lots apart; values those functions refuse
 * are written with raw SQL. Commits are checked by reading through a reopened database, and
 * refusals and rollbacks by comparing the state before and after. The import tests start from book
 * transactions and follow the txn_id link from each one to its lot or disposal.
 */
#include "app/books/btc.h"
#include "app/books/finance.h"
#include "app/core/progress.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace btc_tests {

using namespace cw;
using cw::test::TempDb;
using Id = std::int64_t;

namespace {

// Leaves source, notes and txn_id unset, so the row counts as entered by hand. Call order matters
// when two lots share a date, because the id then decides which comes first.
Id lot(db::Connection& c, const char* date, double btc, double usd) {
    return btc::insert_lot(c, {.acquired_date = date, .btc_amount = btc, .usd_cost = usd});
}

Id disposal(db::Connection& c, const char* date, double btc, double usd) {
    return btc::insert_disposal(c, {.disposed_date = date, .btc_amount = btc, .usd_proceeds = usd});
}

// Two BTC transactions of the books: a sale in January, a purchase in February.
void sale_and_purchase(db::Connection& c) {
    // On import the sale brings BTC in and becomes a lot, while the purchase spends BTC and
    // becomes a disposal, so the pair covers both tables.
    finance::insert_txn(c, {.txn_date = "2024-01-05", .kind = "sale", .amount_usd = 400.0, .method = "BTC",
                            .btc_amount = 0.01});
    finance::insert_txn(c, {.txn_date = "2024-02-05", .kind = "purchase", .amount_usd = 250.0, .method = "BTC",
                            .btc_amount = 0.005});
}

// 1 BTC for $100 in January, 1 BTC for $300 in June, 1.5 BTC spent for $450 in August.
struct TwoLots {
    // Members are initialized in the order declared, so the database must come first, then the
    // connection reference, then the rows inserted through it. Moving an id above c would insert
    // through an unbound reference.
    TempDb t;
    db::Connection& c = t.conn();
    Id january = lot(c, "2023-01-10", 1.0, 100.0);
    Id june = lot(c, "2023-06-10", 1.0, 300.0);
    Id august = disposal(c, "2023-08-10", 1.5, 450.0);
};

// Three lots at $40,000, $20,000 and $30,000 a BTC, the first held over a year, and 1.5 BTC
// spent for $90,000: each method takes a different pair of lots, and HIFO realizes the least.
struct ThreeMethods {
    TempDb t;
    db::Connection& c = t.conn();
    // The dearest lot is also the oldest, and the cheapest sits in the middle by date. That is
    // what makes the three orders differ: by date dear, cheap, middle; reversed middle, cheap,
    // dear; by rate dear, middle, cheap.
    Id dear = lot(c, "2022-01-10", 1.0, 40000.0);
    Id cheap = lot(c, "2023-03-01", 1.0, 20000.0);
    Id middle = lot(c, "2023-06-01", 1.0, 30000.0);
    Id spend = disposal(c, "2023-09-01", 1.5, 90000.0);
};

}  // namespace

// The disposal of 1.5 BTC takes one lot whole and half of the other. FIFO costs 100 + 0.5 × 300 =
// 250 and leaves 150 of June's basis; LIFO costs 300 + 0.5 × 100 = 350 and leaves 50 of January's.
TEST(BtcMatching, TheTwoLotExampleUnderEachMethod) {
    TwoLots w;
    struct Case {
        const char* method;
        double basis;
        Id held_lot;
        double held_basis;
    };
    const Case cases[] = {
        {"fifo", 250.0, w.june, 150.0},    // all of January, half of June
        {"lifo", 350.0, w.january, 50.0},  // all of June, half of January
        {"hifo", 350.0, w.january, 50.0},
        {"HIFO", 350.0, w.january, 50.0},  // compared in lower case
        {"", 250.0, w.june, 150.0},        // none: FIFO
        {"average", 250.0, w.june, 150.0},  // unknown: ordered as FIFO
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.method);
        const auto rg = btc::realized_gains(w.c, "all", k.method);
        // The reported name is not the same as the order used: an empty method is reported as
        // "fifo", but an unknown one keeps its own name in lower case even though its lots are
        // taken in FIFO order.
        EXPECT_EQ(rg.method, QString(k.method).isEmpty() ? "fifo" : QString(k.method).toLower());
        ASSERT_EQ(rg.disposals.size(), 1u);
        EXPECT_EQ(rg.disposals[0].id, w.august);
        EXPECT_DOUBLE_EQ(rg.proceeds, 450.0);
        EXPECT_DOUBLE_EQ(rg.basis, k.basis);
        EXPECT_DOUBLE_EQ(rg.net_gain, 450.0 - k.basis);
        // Both lots were bought in the same year as the August disposal, less than a year before
        // it, so the whole gain is short-term whichever lots are taken.
        EXPECT_DOUBLE_EQ(rg.terms.short_term_gain, rg.net_gain);
        EXPECT_DOUBLE_EQ(rg.terms.long_term_gain, 0.0);
        EXPECT_EQ(rg.disposals[0].uncovered_btc, 0.0);
        ASSERT_EQ(rg.holdings.size(), 1u);
        EXPECT_EQ(rg.holdings[0].id, k.held_lot);
        EXPECT_DOUBLE_EQ(rg.holdings[0].btc_remaining, 0.5);
        EXPECT_DOUBLE_EQ(rg.holdings[0].basis_remaining, k.held_basis);
        EXPECT_DOUBLE_EQ(rg.btc_on_hand, 0.5);
        EXPECT_DOUBLE_EQ(rg.basis_on_hand, k.held_basis);
        EXPECT_TRUE(rg.warnings.isEmpty());
    }

    const auto cmp = btc::compare_methods(w.c);
    ASSERT_EQ(cmp.methods.size(), 3u);
    EXPECT_EQ(cmp.methods[0].method, "fifo");
    EXPECT_EQ(cmp.methods[1].method, "lifo");
    EXPECT_EQ(cmp.methods[2].method, "hifo");
    EXPECT_EQ(cmp.lowest_gain_method, "lifo");  // ties with HIFO and comes first
    // FIFO gains 450 − 250 = 200 and the other two gain 450 − 350 = 100, so the saving is 100.
    EXPECT_DOUBLE_EQ(cmp.savings_vs_fifo, 100.0);
}

TEST(BtcMatching, TheThreeMethodExampleGainsTermsSavingsAndHarvest) {
    ThreeMethods w;
    struct Case {
        const char* method;
        double basis, short_term_gain, long_term_gain;
        std::vector<Id> taken;
    };
    // Proceeds are split by BTC: of $90,000 for 1.5 BTC, the whole lot gets 60,000 and the half
    // lot 30,000. FIFO gains 60,000 − 40,000 long-term and 30,000 − 10,000 short-term. LIFO gains
    // 30,000 + 20,000, all short-term. HIFO gains 20,000 long-term and 30,000 − 15,000 short-term.
    const Case cases[] = {
        {"fifo", 50000.0, 20000.0, 20000.0, {w.dear, w.cheap}},
        {"lifo", 40000.0, 50000.0, 0.0, {w.middle, w.cheap}},
        {"hifo", 55000.0, 15000.0, 20000.0, {w.dear, w.middle}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.method);
        const auto rg = btc::realized_gains(w.c, "2023", k.method);
        ASSERT_EQ(rg.disposals.size(), 1u);
        const auto& d = rg.disposals[0];
        std::vector<Id> taken;
        // An uncovered slice has no lot id, so value() would throw here and fail the test instead
        // of letting such a slice pass as a lot.
        for (const auto& s : d.lots) taken.push_back(s.lot_id.value());
        EXPECT_EQ(taken, k.taken);
        EXPECT_DOUBLE_EQ(d.basis, k.basis);
        EXPECT_DOUBLE_EQ(d.gain, 90000.0 - k.basis);
        EXPECT_DOUBLE_EQ(rg.net_gain, 90000.0 - k.basis);
        EXPECT_DOUBLE_EQ(rg.terms.short_term_gain, k.short_term_gain);
        EXPECT_DOUBLE_EQ(rg.terms.long_term_gain, k.long_term_gain);
        EXPECT_DOUBLE_EQ(rg.btc_on_hand, 1.5);
    }

    // FIFO's first slice is the lot held since 2022: long-term, with its own proceeds and basis.
    const auto fifo = btc::realized_gains(w.c, "all", "fifo");
    const auto& slices = fifo.disposals.at(0).lots;
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_TRUE(slices[0].long_term);
    EXPECT_EQ(slices[0].acquired, "2022-01-10");
    EXPECT_DOUBLE_EQ(slices[0].btc, 1.0);
    EXPECT_DOUBLE_EQ(slices[0].proceeds, 60000.0);
    EXPECT_DOUBLE_EQ(slices[0].basis, 40000.0);
    EXPECT_FALSE(slices[1].long_term);
    EXPECT_DOUBLE_EQ(slices[1].btc, 0.5);
    EXPECT_DOUBLE_EQ(fifo.terms.long_term_proceeds, 60000.0);
    EXPECT_DOUBLE_EQ(fifo.terms.long_term_basis, 40000.0);
    EXPECT_DOUBLE_EQ(fifo.terms.short_term_proceeds, 30000.0);
    EXPECT_DOUBLE_EQ(fifo.terms.short_term_basis, 10000.0);

    const auto cmp = btc::compare_methods(w.c, "2023");
    EXPECT_EQ(cmp.period.key(), "2023");
    EXPECT_EQ(cmp.lowest_gain_method, "hifo");
    // FIFO's gain of 40,000 less HIFO's of 35,000. The methods keep the order fifo, lifo, hifo,
    // which the indexes below rely on.
    EXPECT_DOUBLE_EQ(cmp.savings_vs_fifo, 5000.0);
    EXPECT_DOUBLE_EQ(cmp.methods[1].net_gain, 50000.0);
    EXPECT_DOUBLE_EQ(cmp.methods[2].long_term_gain, 20000.0);
    // With no disposal in the period every method gains 0. The saving is then 0 and the three-way
    // tie goes to the first method, FIFO.
    EXPECT_DOUBLE_EQ(btc::compare_methods(w.c, "2024").savings_vs_fifo, 0.0);
    EXPECT_EQ(btc::compare_methods(w.c, "2024").lowest_gain_method, "fifo");

    // What FIFO leaves, at $25,000 a BTC: half the cheap lot in profit, the middle lot at a loss.
    const auto h = btc::harvest_analysis(w.c, 25000.0);
    // The half lot is worth 0.5 × 25,000 = 12,500 against a basis of 10,000, a profit of 2,500;
    // the whole middle lot is worth 25,000 against 30,000. The total nets the two to −2,500, while
    // the harvestable loss adds up only the losing lots and keeps its negative sign.
    EXPECT_DOUBLE_EQ(h.price, 25000.0);
    ASSERT_EQ(h.lots.size(), 2u);
    EXPECT_EQ(h.lots[0].holding.id, w.cheap);
    EXPECT_DOUBLE_EQ(h.lots[0].market_value, 12500.0);
    EXPECT_DOUBLE_EQ(h.lots[0].unrealized, 2500.0);
    EXPECT_EQ(h.lots[1].holding.id, w.middle);
    EXPECT_DOUBLE_EQ(h.lots[1].unrealized, -5000.0);
    EXPECT_DOUBLE_EQ(h.market_value, 37500.0);
    EXPECT_DOUBLE_EQ(h.total_unrealized, -2500.0);
    EXPECT_DOUBLE_EQ(h.harvestable_loss, -5000.0);
    // HIFO keeps the whole cheap lot and half the middle one: nothing to harvest at that price.
    const auto hifo = btc::harvest_analysis(w.c, 25000.0, "hifo");
    // The basis held is 20,000 + 0.5 × 30,000 = 35,000. The cheap lot is up 5,000 and the half lot
    // is down 12,500 − 15,000 = −2,500, which is the harvestable loss even though the total is
    // positive.
    EXPECT_DOUBLE_EQ(hifo.total_unrealized, 37500.0 - 35000.0);
    EXPECT_DOUBLE_EQ(hifo.harvestable_loss, -2500.0);
    // Zero is the lowest price accepted and values the holdings at nothing. Negative, infinite and
    // NaN prices throw, so they cannot spread into the totals.
    EXPECT_DOUBLE_EQ(btc::harvest_analysis(w.c, 0.0).market_value, 0.0);
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -1.0})
        EXPECT_THROW(btc::harvest_analysis(w.c, bad), std::invalid_argument);
}

// The only eligible lot covers 0.2 of the 0.5 BTC spent. Proceeds are split by BTC all the same:
// 0.2 / 0.5 of $10,000 is 4,000 for the lot, and the other 6,000 goes to a slice with no lot
// behind it.
TEST(BtcMatching, AnUncoveredDisposalIsRealizedAtNoBasisAndLeavesALaterLotAlone) {
    TempDb t;
    auto& c = t.conn();
    const Id early = lot(c, "2023-01-01", 0.2, 2000.0);
    const Id spend = disposal(c, "2023-03-01", 0.5, 10000.0);
    const Id later = lot(c, "2023-03-02", 1.0, 25000.0);  // the day after: not drawn on

    const auto rg = btc::realized_gains(c, "2023");
    ASSERT_EQ(rg.disposals.size(), 1u);
    const auto& d = rg.disposals[0];
    EXPECT_EQ(d.id, spend);
    EXPECT_DOUBLE_EQ(d.uncovered_btc, 0.3);
    ASSERT_EQ(d.lots.size(), 2u);
    EXPECT_EQ(d.lots[0].lot_id, early);
    EXPECT_DOUBLE_EQ(d.lots[0].proceeds, 4000.0);
    // The uncovered remainder is an extra slice after the lots, with neither id nor acquisition
    // date. Having no date makes it short-term, and its zero basis makes all of its 6,000 a gain:
    // 2,000 from the lot plus 6,000 gives the 8,000 below.
    EXPECT_FALSE(d.lots[1].lot_id);
    EXPECT_FALSE(d.lots[1].acquired);
    EXPECT_DOUBLE_EQ(d.lots[1].btc, 0.3);
    EXPECT_EQ(d.lots[1].basis, 0.0);
    EXPECT_DOUBLE_EQ(d.lots[1].proceeds, 6000.0);
    EXPECT_FALSE(d.lots[1].long_term);
    EXPECT_DOUBLE_EQ(d.basis, 2000.0);
    EXPECT_DOUBLE_EQ(rg.terms.short_term_gain, 8000.0);
    EXPECT_DOUBLE_EQ(rg.terms.short_term_proceeds, 10000.0);
    // Comparing the whole list also pins that there is just one warning, and that its amount has
    // eight decimals.
    EXPECT_EQ(rg.warnings, QStringList{"0.30000000 BTC disposed has no acquisition record — add the matching buy(s) "
                                       "or gain is overstated (basis treated as $0)."});
    ASSERT_EQ(rg.holdings.size(), 1u);
    EXPECT_EQ(rg.holdings[0].id, later);
    EXPECT_DOUBLE_EQ(rg.holdings[0].btc_remaining, 1.0);
    EXPECT_DOUBLE_EQ(rg.holdings[0].basis_remaining, 25000.0);
    // Warnings follow the disposals the period keeps, so the shortfall of 2023 is not reported for
    // 2024.
    EXPECT_TRUE(btc::realized_gains(c, "2024").warnings.isEmpty());  // a period without it

    // With no lots at all, the whole proceeds are short-term gain.
    TempDb empty;
    // The second database keeps the lots above out of the matching. The disposal becomes a single
    // uncovered slice: basis 0 and gain 900.
    disposal(empty.conn(), "2024-05-01", 0.3, 900.0);
    const auto none = btc::realized_gains(empty.conn());
    EXPECT_DOUBLE_EQ(none.basis, 0.0);
    EXPECT_DOUBLE_EQ(none.terms.short_term_gain, 900.0);
    EXPECT_DOUBLE_EQ(none.uncovered_btc, 0.3);
    ASSERT_EQ(none.warnings.size(), 1);
    EXPECT_TRUE(none.warnings[0].startsWith("0.30000000 BTC disposed")) << none.warnings[0].toStdString();
}

// A year and a day by the calendar, never a count of 365 days.
TEST(BtcMatching, TheHoldingPeriodIsAYearAndADayByTheCalendar) {
    struct Case {
        std::optional<QString> acquired, disposed;
        bool long_term;
    };
    // Pairs sit on either side of the boundary, which is strictly after the anniversary. From
    // 2023-03-01 to 2024-03-01 is 366 days, so a rule of more than 365 days would call it
    // long-term, where the calendar rule does not.
    const Case cases[] = {
        {"2023-01-15", "2024-01-14", false},
        {"2023-01-15", "2024-01-15", false},  // the anniversary itself
        {"2023-01-15", "2024-01-16", true},
        {"2024-02-29", "2025-02-28", false},  // a leap day's anniversary is 28 February
        {"2024-02-29", "2025-03-01", true},
        {"2023-03-01", "2024-03-01", false},  // 366 days across a leap day, still the anniversary
        {"2023-03-01", "2024-03-02", true},
        {"2020-06-30", "2026-01-01", true},
        {std::nullopt, "2026-01-01", false},  // a missing or unparsable date is short-term
        {"2020-01-01", "", false},
        {"2020-01-01", "soon", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE((k.acquired.value_or("-") + " → " + k.disposed.value_or("-")).toStdString());
        EXPECT_EQ(btc::long_term(k.acquired, k.disposed), k.long_term);
    }
}

// 0.8 − 0.5 is not 0.3 in binary: what is left within 1e-9 is used up or covered.
TEST(BtcMatching, ResiduesWithinTheToleranceAreSettled) {
    {
        // After 0.5 and 0.3 are taken from 0.8, a remainder of about 5.6e-17 is left in the lot.
        // It must not show up as a holding, and the exact comparisons with 0.0 pin that it is
        // dropped from the totals, not added in.
        TempDb t;
        lot(t.conn(), "2024-01-01", 0.8, 800.0);
        disposal(t.conn(), "2024-02-01", 0.5, 600.0);
        disposal(t.conn(), "2024-03-01", 0.3, 400.0);
        const auto rg = btc::realized_gains(t.conn());
        EXPECT_TRUE(rg.holdings.empty());
        EXPECT_EQ(rg.btc_on_hand, 0.0);
        EXPECT_EQ(rg.uncovered_btc, 0.0);
        EXPECT_TRUE(rg.warnings.isEmpty());
        // The second disposal is covered by the one lot alone, with no further slice for a
        // rounding difference.
        EXPECT_EQ(rg.disposals.at(1).lots.size(), 1u);
    }
    {
        // The same tolerance seen from the disposal: once 0.3 and 0.5 have been taken, the 0.8 BTC
        // counts as fully covered. The gain is 1,000 − 800 = 200, compared loosely because it is
        // summed from slices.
        TempDb t;
        lot(t.conn(), "2024-01-01", 0.3, 300.0);
        lot(t.conn(), "2024-01-02", 0.5, 500.0);
        disposal(t.conn(), "2024-02-01", 0.8, 1000.0);
        const auto rg = btc::realized_gains(t.conn());
        ASSERT_EQ(rg.disposals.size(), 1u);
        EXPECT_EQ(rg.disposals[0].lots.size(), 2u);  // no uncovered slice for the residue
        EXPECT_EQ(rg.disposals[0].uncovered_btc, 0.0);
        EXPECT_TRUE(rg.holdings.empty());
        EXPECT_NEAR(rg.net_gain, 200.0, 1e-9);
    }
}

TEST(BtcMatching, TiesKeepTheOrderOfDateThenId) {
    TempDb t;
    auto& c = t.conn();
    // All three lots have the same rate, so HIFO cannot choose by price and falls back to date,
    // then id. LIFO takes the last in that same order, which on a shared date is the higher id.
    const Id older = lot(c, "2024-01-01", 1.0, 500.0);
    const Id same_day_first = lot(c, "2024-02-01", 1.0, 500.0);
    const Id same_day_second = lot(c, "2024-02-01", 1.0, 500.0);
    disposal(c, "2024-03-01", 0.5, 400.0);
    EXPECT_EQ(btc::realized_gains(c, "all", "hifo").disposals[0].lots[0].lot_id, older);  // equal rates: oldest
    EXPECT_EQ(btc::realized_gains(c, "all", "lifo").disposals[0].lots[0].lot_id, same_day_second);
    // Half of the oldest lot is left beside the two untouched ones, so a partly used lot still
    // counts as one holding.
    EXPECT_EQ(btc::realized_gains(c, "all", "fifo").holdings.size(), 3u);
    (void)same_day_first;
}

// The whole history is matched whatever the period: a later year's basis comes from the lots
// earlier spends left, and what is held is what is held today.
TEST(BtcMatching, APeriodKeepsItsDisposalsOfTheWholeHistoryMatched) {
    TempDb t;
    auto& c = t.conn();
    lot(c, "2022-01-01", 1.0, 10000.0);
    const Id young = lot(c, "2023-01-01", 1.0, 30000.0);
    disposal(c, "2023-06-01", 1.0, 25000.0);
    const Id next_year = disposal(c, "2024-03-01", 0.5, 20000.0);

    // The 2023 disposal has already used up the lot of 2022, so this one takes half of the next:
    // 0.5 × 30,000 = 15,000 basis and 5,000 gain. Matching the disposals of 2024 alone would take
    // the 2022 lot, for 5,000 basis and 15,000 gain.
    const auto y2024 = btc::realized_gains(c, "2024");
    ASSERT_EQ(y2024.disposals.size(), 1u);
    EXPECT_EQ(y2024.disposals[0].id, next_year);
    EXPECT_EQ(y2024.disposals[0].lots.at(0).lot_id, young);
    EXPECT_DOUBLE_EQ(y2024.basis, 15000.0);
    EXPECT_DOUBLE_EQ(y2024.net_gain, 5000.0);
    EXPECT_EQ(y2024.period.key(), "2024");

    const auto y2023 = btc::realized_gains(c, "2023");
    EXPECT_DOUBLE_EQ(y2023.net_gain, 15000.0);
    // At the end of 2023 a whole BTC was still held; the disposal of 2024 has since taken half,
    // and that shows whichever period is asked for.
    EXPECT_DOUBLE_EQ(y2023.btc_on_hand, 0.5);  // today's, not the end of 2023's
    EXPECT_DOUBLE_EQ(y2023.basis_on_hand, 15000.0);
    // A period can be given as a year, a month or an explicit range. With none given, the whole
    // history is reported.
    EXPECT_EQ(btc::realized_gains(c, "2023-06").disposals.size(), 1u);
    EXPECT_EQ(btc::realized_gains(c, finance::Period("2023-01-01", "2023-12-31")).disposals.size(), 1u);
    EXPECT_EQ(btc::realized_gains(c, "2025").disposals.size(), 0u);
    EXPECT_EQ(btc::realized_gains(c).disposals.size(), 2u);
}

TEST(BtcRecords, ListsAreInDateThenIdOrderAndWritesStoreWhatWasGiven) {
    TempDb t;
    auto& c = t.conn();
    // Inserted first but dated later than the next lot, so date order and id order disagree and
    // the listing has to sort by date. The padded source is stored trimmed and the blank notes are
    // stored as NULL.
    const Id b = btc::insert_lot(c, {.acquired_date = "2024-05-01", .btc_amount = 0.5, .usd_cost = 30000.0,
                                     .source = "  Exchange ", .notes = "   "});
    const Id a = lot(c, "2024-01-01", 0.1, 4000.0);
    const Id d = btc::insert_disposal(c, {.disposed_date = "2024-06-01", .btc_amount = 0.05, .usd_proceeds = 3500.0,
                                          .notes = " rent "});
    auto other = t.reopen();  // committed
    const auto lots = btc::lots(*other);
    ASSERT_EQ(lots.size(), 2u);
    EXPECT_EQ(lots[0].integer("id"), a);
    EXPECT_EQ(lots[1].integer("id"), b);
    EXPECT_EQ(lots[1].text("source"), "Exchange");
    EXPECT_TRUE(lots[1].is_null("notes"));
    EXPECT_TRUE(lots[1].is_null("txn_id"));
    const auto disps = btc::disposals(*other);
    ASSERT_EQ(disps.size(), 1u);
    EXPECT_EQ(disps[0].text("notes"), "rent");
    EXPECT_DOUBLE_EQ(disps[0].real("usd_proceeds"), 3500.0);

    // Deletes return the number of rows removed, so repeating one or naming an unknown id gives 0
    // and does not throw.
    EXPECT_EQ(btc::delete_lot(c, a), 1);
    EXPECT_EQ(btc::delete_lot(c, a), 0);
    EXPECT_EQ(btc::delete_disposal(c, d), 1);
    EXPECT_EQ(btc::delete_disposal(c, 999), 0);
    EXPECT_EQ(btc::lots(*t.reopen()).size(), 1u);
    EXPECT_TRUE(btc::disposals(*t.reopen()).empty());
}

TEST(BtcRecords, ABadAmountOrDateIsRefusedWithASentenceBeforeAnyWrite) {
    TempDb t;
    auto& c = t.conn();
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // One table of sentences serves lots and disposals, with %1 for the date word and %2 for the
    // name of the dollar field. QString::arg would not do here: it fills the lowest marker
    // present, so a sentence holding only %2 would receive the date word.
    const auto sentence = [](const char* text, const char* date, const char* usd) {
        return QString(text).replace("%1", date).replace("%2", usd);
    };
    struct Case {
        QString date;
        double btc, usd;
        const char* sentence;
    };
    // Each row has exactly one bad value, so the sentence expected does not depend on the order in
    // which the fields are checked. The first date is well formed but not on the calendar, so a
    // check of the format alone would let it through.
    const Case cases[] = {
        {"2024-02-30", 0.1, 100, "The %1 date is not a date."},
        {"soon", 0.1, 100, "The %1 date is not a date."},
        {"", 0.1, 100, "The %1 date is not a date."},
        {"2024-02-01", nan, 100, "The BTC amount is not a number."},
        {"2024-02-01", inf, 100, "The BTC amount is not a number."},
        {"2024-02-01", 0, 100, "The BTC amount must be above zero."},
        {"2024-02-01", -0.1, 100, "The BTC amount must be above zero."},
        {"2024-02-01", 0.1, nan, "The %2 is not a number."},
        {"2024-02-01", 0.1, -inf, "The %2 is not a number."},
        {"2024-02-01", 0.1, 0, "The %2 must be above zero."},
    };
    // The updates need existing rows to aim at. With an unknown id a bad update could be mistaken
    // for one that simply matched nothing.
    const Id stored_lot = lot(c, "2024-01-01", 0.1, 100);
    const Id stored_disposal = disposal(c, "2024-01-02", 0.05, 60);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.date.toStdString() + " " + std::to_string(k.btc) + " " + std::to_string(k.usd));
        const btc::LotInput bad_lot{.acquired_date = k.date, .btc_amount = k.btc, .usd_cost = k.usd};
        const btc::DisposalInput bad_disposal{.disposed_date = k.date, .btc_amount = k.btc, .usd_proceeds = k.usd};
        // Each lambda has its own type, so both are wrapped in std::function to share one list.
        // They capture by reference and run within this iteration, while the inputs they refer to
        // are alive.
        for (const auto& write : {std::function<void()>([&] { btc::insert_lot(c, bad_lot); }),
                                  std::function<void()>([&] { btc::update_lot(c, stored_lot, bad_lot); })}) {
            const auto e = test::expect_throws_unchanged<std::invalid_argument>(t, write);
            // Stops the test if nothing was thrown, before e is dereferenced.
            ASSERT_TRUE(e);
            EXPECT_EQ(QString(e->what()), sentence(k.sentence, "acquired", "USD cost"));
        }
        for (const auto& write :
             {std::function<void()>([&] { btc::insert_disposal(c, bad_disposal); }),
              std::function<void()>([&] { btc::update_disposal(c, stored_disposal, bad_disposal); })}) {
            const auto e = test::expect_throws_unchanged<std::invalid_argument>(t, write);
            ASSERT_TRUE(e);
            EXPECT_EQ(QString(e->what()), sentence(k.sentence, "disposed", "USD value"));
        }
    }
}

TEST(BtcRecords, AnUpdateRewritesTheRowInPlaceAndKeepsItsTransaction) {
    TempDb t;
    auto& c = t.conn();
    const Id sale = finance::insert_txn(c, {.txn_date = "2024-01-05", .kind = "sale", .amount_usd = 400.0,
                                            .method = "BTC", .btc_amount = 0.01});
    const Id imported = btc::insert_lot(c, {.acquired_date = "2024-01-05", .btc_amount = 0.01, .usd_cost = 400.0,
                                            .source = "BTC received (sale)", .txn_id = sale});
    const Id spend = disposal(c, "2024-02-01", 0.004, 200.0);

    // The input carries no transaction, yet the stored link must survive. An update that wrote
    // txn_id from its input would cut the lot loose, and the next import could no longer recognize
    // it as its own.
    EXPECT_EQ(btc::update_lot(c, imported, {.acquired_date = "2024-01-06", .btc_amount = 0.02, .usd_cost = 800.0,
                                            .source = "   ", .notes = " checked ", .txn_id = std::nullopt}),
              1);
    EXPECT_EQ(btc::update_disposal(c, spend, {.disposed_date = "2024-02-03", .btc_amount = 0.005,
                                              .usd_proceeds = 250.0, .notes = "\t"}),
              1);
    auto other = t.reopen();  // committed
    const auto l = btc::find_lot(*other, imported);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->text("acquired_date"), "2024-01-06");
    EXPECT_DOUBLE_EQ(l->real("btc_amount"), 0.02);
    EXPECT_DOUBLE_EQ(l->real("usd_cost"), 800.0);
    EXPECT_TRUE(l->is_null("source")) << "a blank source is stored as absent";
    EXPECT_EQ(l->text("notes"), "checked");
    EXPECT_EQ(l->integer("txn_id"), sale) << "an imported lot stays imported";
    const auto d = btc::find_disposal(*other, spend);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->text("disposed_date"), "2024-02-03");
    EXPECT_DOUBLE_EQ(d->real("usd_proceeds"), 250.0);
    EXPECT_TRUE(d->is_null("notes"));
    EXPECT_TRUE(d->is_null("txn_id"));

    // An unknown id is not an error: the updates report 0 rows changed and the lookups come back
    // empty.
    EXPECT_EQ(btc::update_lot(c, 999, {.acquired_date = "2024-01-06", .btc_amount = 1, .usd_cost = 1}), 0);
    EXPECT_EQ(btc::update_disposal(c, 999, {.disposed_date = "2024-01-06", .btc_amount = 1, .usd_proceeds = 1}), 0);
    EXPECT_FALSE(btc::find_lot(c, 999));
    EXPECT_FALSE(btc::find_disposal(c, 999));
}

TEST(BtcPage, LotsCarryWhatIsLeftUnderTheMethodAndTheirSource) {
    TwoLots w;
    const Id sale = finance::insert_txn(w.c, {.txn_date = "2023-07-01", .kind = "sale", .amount_usd = 50.0,
                                              .method = "BTC", .btc_amount = 0.1});
    const Id received = btc::insert_lot(w.c, {.acquired_date = "2023-07-01", .btc_amount = 0.1, .usd_cost = 50.0,
                                              .txn_id = sale});
    const Id kraken = btc::insert_lot(w.c, {.acquired_date = "2023-09-01", .btc_amount = 0.5, .usd_cost = 200.0,
                                            .source = "Kraken"});
    // insert_lot refuses an amount of zero, so the row is written with SQL. It is there to test
    // the rate, which would otherwise be 0 divided by 0.
    w.c.exec("INSERT INTO btc_lot(acquired_date, btc_amount, usd_cost) VALUES('2023-10-01', 0, 0)");
    struct Case {
        const char* method;
        double january_left, june_left, received_left;
    };
    // LIFO and HIFO both take July's BTC received ($500/BTC), then June ($300), then January.
    for (const Case& k : {Case{"fifo", 0.0, 0.5, 0.1}, Case{"lifo", 0.6, 0.0, 0.0}, Case{"hifo", 0.6, 0.0, 0.0}}) {
        // FIFO takes January whole and half of June. The other two take 0.1 from July and 1.0 from
        // June, then the remaining 0.4 from January, which leaves 0.6 there.
        SCOPED_TRACE(k.method);
        const btc::GainsPage page = btc::gains_page(w.c, "2023", k.method);
        EXPECT_EQ(page.gains.method, k.method);
        EXPECT_EQ(page.comparison.methods.size(), 3u);
        // The page lists all the lots, used up or not, in date order, so the indexes below stay
        // the same for each method. The holdings of the gains, by contrast, leave out used-up
        // lots.
        ASSERT_EQ(page.lots.size(), 5u);
        EXPECT_EQ(page.lots[0].id, w.january);
        // Subtracting 0.1 and 1.0 from 1.5 in binary can leave a tiny error, so what remains is
        // compared within 1e-12.
        EXPECT_NEAR(page.lots[0].remaining, k.january_left, 1e-12);
        EXPECT_NEAR(page.lots[1].remaining, k.june_left, 1e-12);
        EXPECT_EQ(page.lots[2].id, received);
        EXPECT_NEAR(page.lots[2].remaining, k.received_left, 1e-12);
        EXPECT_EQ(page.lots[3].id, kraken);
        EXPECT_DOUBLE_EQ(page.lots[3].remaining, 0.5) << "acquired after the disposal";
        EXPECT_DOUBLE_EQ(page.lots[1].usd_per_btc, 300.0);
    }
    const btc::GainsPage page = btc::gains_page(w.c);
    // A stored source is shown as it is. Without one, the label depends on the transaction link:
    // "imported" if the lot has a txn_id, "manual" if not.
    EXPECT_EQ(page.lots[0].source, "manual");
    EXPECT_EQ(page.lots[2].source, "imported");
    EXPECT_EQ(page.lots[3].source, "Kraken");
    EXPECT_EQ(page.lots[4].usd_per_btc, 0.0) << "a lot of 0 BTC has no rate";
    EXPECT_EQ(page.lots[4].remaining, 0.0);
}

TEST(BtcPage, TheDisposalYearsAreEachYearOnceNewestFirst) {
    TempDb t;
    auto& c = t.conn();
    EXPECT_TRUE(btc::disposal_years(c).isEmpty());
    lot(c, "2019-01-01", 1.0, 1000.0);  // a year with lots alone is not offered
    // The days are inserted out of order and 2023 appears twice, so the result has to be both
    // sorted and free of duplicates.
    for (const char* day : {"2023-05-01", "2021-02-01", "2023-01-09", "2024-12-31"}) disposal(c, day, 0.01, 10.0);
    // A blank date can only get in through SQL here, and it must not add an empty entry to the
    // years.
    c.exec("INSERT INTO btc_disposal(disposed_date, btc_amount, usd_proceeds) VALUES('', 0.01, 10)");
    // The extra parentheses keep the preprocessor from splitting the braced list into separate
    // macro arguments at its commas.
    EXPECT_EQ(btc::disposal_years(c), (QStringList{"2024", "2023", "2021"}));
}

// Matching looks the next lot up instead of sorting every lot for every disposal; it must take
// exactly the lots the plain rule takes: of those acquired on or before the day (or undated)
// with BTC left, ordered by (date, undated first; id), the first, the last, or the dearest.
TEST(BtcMatching, MatchingAgreesWithThePlainRuleOnAMixedHistory) {
    TempDb t;
    auto& c = t.conn();
    // A fixed seed keeps the history repeatable from run to run. Unsigned arithmetic wraps modulo
    // 2^32 by definition, and the low 8 bits are dropped because they repeat soonest in a
    // generator of this kind. next(n) gives 0 to n − 1.
    std::uint32_t seed = 20240229;
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    // Days stop at 28 so that every month accepts them, and both numbers are padded to two digits
    // so that the strings sort as dates.
    const auto day = [&] { return QStringLiteral("2023-%1-%2").arg(1 + next(12), 2, 10, QChar('0')).arg(1 + next(28), 2, 10, QChar('0')); };
    // The draws inside one call may be evaluated in any order, so another compiler may build a
    // different history; nothing below depends on particular values. The temporary byte array
    // behind constData() lives until the call returns.
    for (int i = 0; i < 60; ++i) lot(c, day().toUtf8().constData(), 0.01 * (1 + next(50)), 100.0 * (1 + next(90)));
    for (int i = 0; i < 40; ++i) disposal(c, day().toUtf8().constData(), 0.01 * (1 + next(60)), 100.0 * (1 + next(90)));
    // The insert functions refuse blank dates, so undated rows are made afterwards. An undated lot
    // can be drawn on by any disposal, and an undated disposal can draw on any lot.
    c.exec("UPDATE btc_lot SET acquired_date = '' WHERE id % 13 = 0");
    c.exec("UPDATE btc_disposal SET disposed_date = '' WHERE id % 11 = 0");
    const auto lot_rows = btc::lots(c);
    auto disp_rows = btc::disposals(c);
    // Passing the disposals in reverse shows that match_lots uses the order it is given: a version
    // that sorted them itself would use up different lots and disagree with the replay.
    std::reverse(disp_rows.begin(), disp_rows.end());  // any order given is the order matched

    for (const QString method : {"fifo", "lifo", "hifo"}) {
        SCOPED_TRACE(method.toStdString());
        struct Plain {
            Id id;
            QString acquired;
            double rate, left;
        };
        // Rebuilt for each method, because the replay below uses up the amounts in left.
        std::vector<Plain> plain;
        for (const db::Row& r : lot_rows)
            plain.push_back({r.integer("id"), r.text("acquired_date"), r.real("usd_cost") / r.real("btc_amount"),
                             r.real("btc_amount")});
        const btc::Matched matched = btc::match_lots(lot_rows, disp_rows, method);
        ASSERT_EQ(matched.disposals.size(), disp_rows.size());
        for (std::size_t i = 0; i < disp_rows.size(); ++i) {
            const QString on = disp_rows[i].text("disposed_date");
            // Holds pointers into plain, so what one disposal takes is gone for the next. The list
            // is built again for each disposal, since both the amounts left and the date limit
            // change. Dates are compared as text, which works for year-month-day strings.
            std::vector<Plain*> eligible;
            for (Plain& p : plain)
                if (p.left > btc::TOLERANCE && (p.acquired.isEmpty() || on.isEmpty() || p.acquired <= on))
                    eligible.push_back(&p);
            // An empty date sorts before any other text, which puts undated lots first, and the id
            // settles equal dates.
            std::stable_sort(eligible.begin(), eligible.end(), [](const Plain* a, const Plain* b) {
                return a->acquired != b->acquired ? a->acquired < b->acquired : a->id < b->id;
            });
            // LIFO reverses the whole order, ids included, so undated lots come last. HIFO sorts
            // by rate on top of date order, and the sort must be stable for lots of equal rate to
            // stay oldest first.
            if (method == "lifo") std::reverse(eligible.begin(), eligible.end());
            if (method == "hifo")
                std::stable_sort(eligible.begin(), eligible.end(), [](const Plain* a, const Plain* b) { return a->rate > b->rate; });
            double to_cover = disp_rows[i].real("btc_amount");
            std::vector<std::pair<Id, double>> taken;
            for (Plain* p : eligible) {
                // Checked before taking, so a remainder within the tolerance does not open a slice
                // of next to nothing on another lot.
                if (to_cover <= btc::TOLERANCE) break;
                const double take = std::min(to_cover, p->left);
                taken.emplace_back(p->id, take);
                p->left -= take;
                to_cover -= take;
            }
            const auto& slices = matched.disposals[i].lots;
            // Whatever the lots could not cover adds one slice at the end. The loop below compares
            // only the slices that come from lots, so the uncovered one is checked by this count
            // alone.
            ASSERT_EQ(slices.size(), taken.size() + (to_cover > btc::TOLERANCE ? 1 : 0)) << "disposal " << i;
            for (std::size_t s = 0; s < taken.size(); ++s) {
                EXPECT_EQ(slices[s].lot_id, taken[s].first);
                EXPECT_DOUBLE_EQ(slices[s].btc, taken[s].second);
            }
        }
        // Holdings must follow the order of lot_rows, so one index walks them beside the plain
        // lots. The bound is asserted before each access, and the count at the end catches
        // holdings the plain rule does not have.
        std::size_t held = 0;
        for (const Plain& p : plain)
            if (p.left > btc::TOLERANCE) {
                ASSERT_LT(held, matched.holdings.size());
                EXPECT_EQ(matched.holdings[held].id, p.id);
                EXPECT_DOUBLE_EQ(matched.holdings[held++].btc_remaining, p.left);
            }
        EXPECT_EQ(held, matched.holdings.size());
    }
}

TEST(BtcImport, CreatesThenRefreshesFromBitcoinTransactionsAndLeavesManualRowsAlone) {
    TempDb t;
    auto& c = t.conn();
    // The sale should become a lot and the purchase and the expense disposals, so three records
    // are created from the seven transactions inserted here.
    const Id sale = finance::insert_txn(
        c, {.txn_date = "2024-01-05", .kind = "sale", .amount_usd = 400.0, .method = "BTC", .btc_amount = 0.01});
    const Id purchase = finance::insert_txn(
        c, {.txn_date = "2024-02-05", .kind = "purchase", .amount_usd = 250.0, .method = "BTC", .btc_amount = 0.005});
    const Id expense = finance::insert_txn(
        c, {.txn_date = "2024-02-07", .kind = "expense", .amount_usd = 50.0, .method = "BTC", .btc_amount = 0.001});
    // None of these qualify: another asset, no or a zero BTC amount, a kind that is neither.
    finance::insert_txn(c, {.txn_date = "2024-02-08", .kind = "purchase", .amount_usd = 90.0, .method = "ETH"});
    finance::insert_txn(c, {.txn_date = "2024-02-09", .kind = "sale", .amount_usd = 90.0, .method = "BTC"});
    finance::insert_txn(
        c, {.txn_date = "2024-02-10", .kind = "sale", .amount_usd = 90.0, .method = "BTC", .btc_amount = 0.0});
    finance::insert_txn(
        c, {.txn_date = "2024-02-11", .kind = "refund", .amount_usd = 90.0, .method = "BTC", .btc_amount = 0.002});
    // Dated before the imported lot, so it is lots[0] in the checks below. It has no transaction,
    // and neither import may touch it.
    const Id manual = btc::insert_lot(c, {.acquired_date = "2023-12-01", .btc_amount = 0.2, .usd_cost = 8000.0,
                                          .source = "Exchange"});

    const auto first = btc::import_from_books(c);
    EXPECT_EQ(first.created, 3);
    EXPECT_EQ(first.updated, 0);
    auto after = t.reopen();
    const auto lots = btc::lots(*after);
    ASSERT_EQ(lots.size(), 2u);
    EXPECT_EQ(lots[0].integer("id"), manual);
    EXPECT_EQ(lots[1].integer("txn_id"), sale);
    EXPECT_EQ(lots[1].text("acquired_date"), "2024-01-05");
    EXPECT_DOUBLE_EQ(lots[1].real("btc_amount"), 0.01);
    EXPECT_DOUBLE_EQ(lots[1].real("usd_cost"), 400.0);
    EXPECT_EQ(lots[1].text("source"), "BTC received (sale)");
    EXPECT_EQ(lots[1].text("notes"), QString("From sale txn #%1").arg(sale));
    const auto disps = btc::disposals(*after);
    ASSERT_EQ(disps.size(), 2u);
    EXPECT_EQ(disps[0].integer("txn_id"), purchase);
    EXPECT_EQ(disps[0].text("disposed_date"), "2024-02-05");
    EXPECT_DOUBLE_EQ(disps[0].real("usd_proceeds"), 250.0);
    EXPECT_EQ(disps[0].text("notes"), QString("From purchase txn #%1").arg(purchase));
    EXPECT_EQ(disps[1].integer("txn_id"), expense);
    EXPECT_EQ(disps[1].text("notes"), QString("From expense txn #%1").arg(expense));

    // The operator edits the imported rows and the manual one; the books change one amount.
    c.exec("UPDATE btc_lot SET source = 'Edited', notes = 'kept', usd_cost = 1 WHERE txn_id = ?", {sale});
    c.exec("UPDATE btc_disposal SET notes = 'mine' WHERE txn_id = ?", {purchase});
    c.exec("UPDATE finance_txn SET amount_usd = 260, txn_date = '2024-02-06' WHERE id = ?", {purchase});
    c.commit();

    const auto second = btc::import_from_books(c);
    EXPECT_EQ(second.created, 0);
    // All three linked rows count as updated, including the expense, which nobody changed: the
    // count is of rows refreshed, not of rows that differ.
    EXPECT_EQ(second.updated, 3);
    after = t.reopen();
    const auto refreshed = btc::lots(*after);
    EXPECT_EQ(refreshed[1].text("source"), "BTC received (sale)");
    EXPECT_DOUBLE_EQ(refreshed[1].real("usd_cost"), 400.0);
    EXPECT_EQ(refreshed[1].text("notes"), "kept");
    EXPECT_EQ(refreshed[0].text("source"), "Exchange");
    EXPECT_DOUBLE_EQ(refreshed[0].real("usd_cost"), 8000.0);
    const auto moved = btc::disposals(*after);
    EXPECT_EQ(moved[0].text("disposed_date"), "2024-02-06");
    EXPECT_DOUBLE_EQ(moved[0].real("usd_proceeds"), 260.0);
    EXPECT_EQ(moved[0].text("notes"), "mine");

    // A transaction that no longer qualifies keeps its row: nothing is deleted.
    c.exec("UPDATE finance_txn SET method = 'cash' WHERE id = ?", {expense});
    c.commit();
    const auto third = btc::import_from_books(c);
    // Only the sale and the purchase still qualify. The expense, now paid in cash, is neither
    // refreshed nor counted, but its disposal remains.
    EXPECT_EQ(third.created + third.updated, 2);
    EXPECT_EQ(btc::disposals(c).size(), 2u);
    EXPECT_DOUBLE_EQ(btc::disposals(c)[1].real("btc_amount"), 0.001);
}

// The refresh is one unit: a failure part-way leaves every lot and disposal as it was.
TEST(BtcImport, AFailurePartWayLeavesEverythingAsItWas) {
    TempDb t;
    auto& c = t.conn();
    sale_and_purchase(c);
    btc::import_from_books(c);
    // Every amount changes, so a refresh of even one existing row that outlived the failure would
    // show as a difference.
    c.exec("UPDATE finance_txn SET amount_usd = amount_usd + 1");
    // The two earlier transactions already have their rows and are only refreshed. This new one
    // needs an insert into btc_disposal, the statement the failure below is set on.
    finance::insert_txn(c, {.txn_date = "2024-03-05", .kind = "expense", .amount_usd = 20.0, .method = "BTC",
                            .btc_amount = 0.0004});
    // The setup is committed first, so it is not part of what the failed import rolls back.
    c.commit();
    test::FailAt failure(c, "INSERT INTO btc_disposal");
    test::expect_throws_unchanged<test::InjectedFailure>(t, [&] { btc::import_from_books(c); });
}

// A cancel seen part-way (here at the second report, after the first few hundred records were
// written inside the unit) rolls every one of them back.
TEST(BtcImport, ACancelPartWayLeavesEverythingAsItWas) {
    TempDb t;
    auto& c = t.conn();
    {
        // One unit around the 600 inserts commits them together. Odd and even turns alternate,
        // giving 300 sales and 300 purchases, so the import writes to both tables.
        db::UnitOfWork unit(c);
        for (int i = 0; i < 600; ++i)
            finance::insert_txn(c, {.txn_date = "2024-01-05", .kind = i % 2 ? "sale" : "purchase", .amount_usd = 40.0,
                                    .method = "BTC", .btc_amount = 0.001});
        unit.commit();
    }
    int reports = 0;
    // The callback has to cancel the very object it is being passed to, which does not exist yet
    // when the lambda is written. The pointer is set right after construction, before the import
    // can make a report.
    Progress* self = nullptr;
    Progress counting([&](std::int64_t, std::int64_t) {
        if (++reports == 2) self->cancel();
    });
    self = &counting;
    test::expect_throws_unchanged<Cancelled>(t, [&] { btc::import_from_books(c, counting); });
    // Exactly two reports: the import stops at the cancel and makes no further report while it
    // unwinds.
    EXPECT_EQ(reports, 2);
}

}  // namespace btc_tests
