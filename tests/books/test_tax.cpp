// The tax figures over a real database file: Schedule C, the estimate and the 1099-K
// reconciliation.
#include "app/books/btc.h"
#include "app/books/finance.h"
#include "app/books/tax.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace tax_tests {

using namespace cw;

namespace {

// Absolute tolerance in dollars for figures that pass through fractions such as 0.9235, which a
// double cannot hold exactly. It lies far below a cent, so the 0.003 difference in the
// reconciliation test still has to come out as computed.
constexpr double CLOSE = 1e-9;

// Passing std::nullopt leaves the payment method unset; the reconciliation reports such sales
// under "(unspecified)".
void sale(db::Connection& c, const char* day, double amount, std::optional<QString> method) {
    finance::insert_txn(c, {.txn_date = day, .kind = "sale", .amount_usd = amount, .method = method});
}

}  // namespace

TEST(Tax, TheEstimateOfAYearsProfitWithGainsPriorTaxAndReceipts) {
    // Both tax rates are left out here, so the expected figures also pin the defaults: 12 % on
    // ordinary income and 15 % on long-term gains.
    const auto e = tax::estimated_tax({.net_profit = 50'000, .short_term_gain = 1'000, .long_term_gain = 2'000,
                                       .prior_year_tax = 10'000.0, .gross_receipts = 80'000.0});
    // 50,000 × 0.9235 = 46,175 of self-employment income, taxed at 12.4 % + 2.9 %.
    EXPECT_NEAR(e.se_tax, 7'064.775, CLOSE);
    // Half of the self-employment tax comes off the profit before income tax is worked out, so a
    // change to se_tax also moves income_tax and total_tax.
    EXPECT_NEAR(e.half_se_deduction, 3'532.3875, CLOSE);
    // (50,000 − 3,532.3875 + 1,000) × 12 % + 2,000 × 15 %.
    EXPECT_NEAR(e.income_tax, 5'996.1135, CLOSE);
    EXPECT_NEAR(e.total_tax, 13'060.8885, CLOSE);
    // Asserted, not just expected, because the next check dereferences the optional.
    ASSERT_TRUE(e.safe_harbor);
    // The safe harbor is 110 % of last year's tax: 10,000 × 1.1 = 11,000. Being below the estimate
    // of 13,060.89, it becomes the yearly payment, and a quarter of it is 2,750.
    EXPECT_NEAR(*e.safe_harbor, 11'000, CLOSE);
    EXPECT_NEAR(e.required_annual, 11'000, CLOSE);  // the safe harbor is the lower
    EXPECT_NEAR(e.per_quarter, 2'750, CLOSE);
    EXPECT_EQ(e.quarters, (QStringList{"Apr 15", "Jun 15", "Sep 15", "Jan 15"}));
    ASSERT_TRUE(e.set_aside_pct);
    // The share is total tax over gross receipts, not over net profit: about 16.3 % of what comes
    // in.
    EXPECT_NEAR(*e.set_aside_pct, 13'060.8885 / 80'000, CLOSE);

    // A safe harbor above the estimate leaves the estimate as the payment; none without last
    // year's tax (or with 0), and no share to set aside without receipts.
    const auto high_harbor = tax::estimated_tax({.net_profit = 50'000, .prior_year_tax = 20'000.0});
    // 20,000 × 1.1 = 22,000 is above the estimate of 12,640.89, so the lower figure is again the
    // one required.
    EXPECT_NEAR(high_harbor.required_annual, high_harbor.total_tax, CLOSE);
    for (std::optional<double> prior : {std::optional<double>(), std::optional<double>(0.0)}) {
        // Receipts of 0 would make the share a division by zero, so it has to come back empty.
        const auto none = tax::estimated_tax({.net_profit = 50'000, .prior_year_tax = prior, .gross_receipts = 0.0});
        EXPECT_FALSE(none.safe_harbor);
        EXPECT_EQ(none.required_annual, none.total_tax);
        EXPECT_FALSE(none.set_aside_pct);
    }
}

TEST(Tax, AboveTheWageBaseOnlyMedicareGrowsAndALossTaxesOnlyTheGains) {
    const auto high = tax::estimated_tax({.net_profit = 300'000});
    // 300,000 × 0.9235 = 277,050. The 12.4 % part stops at 176,100 while the 2.9 % part covers the
    // full amount: 21,836.40 + 8,034.45 = 29,870.85.
    EXPECT_NEAR(high.se_tax, 176'100 * 0.124 + 277'050 * 0.029, CLOSE);
    const auto higher = tax::estimated_tax({.net_profit = 301'000});
    // With the 12.4 % part capped, another 1,000 of profit adds 923.50 to the base and 26.78 to
    // the tax.
    EXPECT_NEAR(higher.se_tax - high.se_tax, 1'000 * 0.9235 * 0.029, CLOSE);

    // The loss counts as zero before the gains are added. Netted against the short-term gain it
    // would wipe out the 120 due on it; expected is 120 + 450 = 570.
    const auto loss = tax::estimated_tax({.net_profit = -5'000, .short_term_gain = 1'000, .long_term_gain = 3'000});
    EXPECT_EQ(loss.se_tax, 0.0);
    EXPECT_NEAR(loss.income_tax, 1'000 * 0.12 + 3'000 * 0.15, CLOSE);
    // Negative gains also count as zero, so they do not lower the tax on the profit.
    const auto losses = tax::estimated_tax({.net_profit = 10'000, .short_term_gain = -500, .long_term_gain = -200});
    const auto plain = tax::estimated_tax({.net_profit = 10'000});
    EXPECT_EQ(losses.income_tax, plain.income_tax);

    // Each case spoils one field and leaves the rest at their defaults. NaN needs a check of its
    // own kind, since a comparison such as x < 0 is false for it. A negative profit or gain is
    // valid, as shown above, but a negative rate or prior tax is not.
    for (const tax::TaxInputs& bad : {tax::TaxInputs{.net_profit = NAN}, tax::TaxInputs{.long_term_gain = INFINITY},
                                      tax::TaxInputs{.income_tax_rate = -0.1}, tax::TaxInputs{.prior_year_tax = -1.0}})
        EXPECT_THROW(tax::estimated_tax(bad), std::invalid_argument);
}

TEST(Tax, ScheduleCSumsNullAndEmptyCategoriesIntoOneUncategorizedLine) {
    test::TempDb t;
    auto& c = t.conn();
    sale(c, "2025-02-01", 900, "cash");
    // This sale and the 2026 expense below fall one day outside 2025 on either side, so an
    // off-by-one in the year's bounds would change the totals.
    sale(c, "2024-12-31", 50, "cash");
    finance::insert_txn(c, {.txn_date = "2025-03-01", .kind = "purchase", .amount_usd = 300});
    for (auto [category, amount] : std::initializer_list<std::pair<std::optional<QString>, double>>{
             {std::nullopt, 10}, {QString(""), 5}, {QString("shipping/postage"), 20}, {QString("labels"), 3}})
        finance::insert_txn(c, {.txn_date = "2025-04-01", .kind = "expense", .amount_usd = amount, .category = category});
    finance::insert_txn(c, {.txn_date = "2026-01-01", .kind = "expense", .amount_usd = 99, .category = "labels"});

    // The year may be given as a number or as text; surrounding blanks are dropped and the summary
    // carries the plain four digits.
    for (const auto& s : {tax::schedule_c_summary(c, 2025), tax::schedule_c_summary(c, " 2025 ")}) {
        EXPECT_EQ(s.year, "2025");
        EXPECT_EQ(s.gross_receipts, 900.0);
        EXPECT_EQ(s.cogs, 300.0);
        EXPECT_EQ(s.expenses, 38.0);
        // 900 − 300 − 38 = 562: purchases count in full as cost of goods, apart from the expenses.
        EXPECT_EQ(s.net_profit, 562.0);
        EXPECT_EQ(s.expense_categories,
                  (std::map<QString, double>{{"(uncategorized)", 15.0}, {"labels", 3.0}, {"shipping/postage", 20.0}}));
    }
    // "0000" has four digits and is still refused, and "all" is not accepted as a wildcard.
    for (const char* bad : {"25", "2025-03", "all", "", "0000"})
        EXPECT_THROW(tax::schedule_c_summary(c, QString(bad)), std::invalid_argument) << bad;
}

TEST(Tax, TheReconciliationSetsEachProcessorsFormsAgainstItsSalesOnce) {
    test::TempDb t;
    auto& c = t.conn();
    sale(c, "2025-01-10", 600, "Venmo");
    sale(c, "2025-06-10", 400, "Venmo");
    sale(c, "2024-12-31", 999, "Venmo");
    sale(c, "2025-02-01", 500, "PayPal");
    sale(c, "2025-02-02", 300, "Cash App");
    sale(c, "2025-03-01", 200, "cash");
    sale(c, "2025-03-02", 150, "BTC");
    sale(c, "2025-03-03", 50, "Zelle");
    sale(c, "2025-03-04", 25, std::nullopt);
    const auto venmo_a = tax::add_1099k(c, {.tax_year = "2025", .processor = "Venmo", .gross_reported = 700});
    tax::add_1099k(c, {.tax_year = "2025", .processor = "PayPal", .gross_reported = 500.01, .notes = "  "});
    tax::add_1099k(c, {.tax_year = "2025", .processor = "Cash App", .gross_reported = 300.003});
    const auto venmo_b =
        tax::add_1099k(c, {.tax_year = "2025", .processor = "Venmo", .gross_reported = 450, .notes = " second account "});
    tax::add_1099k(c, {.tax_year = "2026", .processor = "Venmo", .gross_reported = 1234.5});

    const auto r = tax::reconcile_1099k(c, "2025");
    EXPECT_EQ(r.tax_year, "2025");
    // Stops the test before the indexing below could run past the end.
    ASSERT_EQ(r.rows.size(), 4u);
    // Rows are sorted by processor, not by insertion; the two Venmo forms keep the order in which
    // they were added.
    const QStringList processors{"Cash App", "PayPal", "Venmo", "Venmo"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.rows[i].processor, processors[i]);
    EXPECT_NEAR(r.rows[0].difference, 0.003, CLOSE);
    EXPECT_NEAR(r.rows[1].difference, 0.01, CLOSE);
    // Both Venmo forms against the Venmo sales once: 700 + 450 − 1,000.
    for (int i : {2, 3}) {
        // Both rows carry the figures of the whole processor, so adding up the rows would count
        // the Venmo sales twice. first_of_processor marks the row to count.
        EXPECT_EQ(r.rows[i].recorded_sales, 1000.0);
        EXPECT_NEAR(r.rows[i].difference, 150.0, CLOSE);
        EXPECT_EQ(r.rows[i].forms_of_processor, 2);
    }
    EXPECT_EQ(r.rows[2].form_id, venmo_a);
    EXPECT_EQ(r.rows[3].form_id, venmo_b);
    EXPECT_TRUE(r.rows[2].first_of_processor);
    EXPECT_FALSE(r.rows[3].first_of_processor);
    // 700 + 500.01 + 300.003 + 450; the 2026 form stays out.
    EXPECT_NEAR(r.total_1099k_gross, 1950.013, CLOSE);
    // Venmo 1,000, PayPal 500 and Cash App 300, with Venmo counted once despite its two forms.
    EXPECT_EQ(r.total_recorded_on_those_methods, 1800.0);
    EXPECT_NEAR(r.net_gap, 150.013, CLOSE);
    EXPECT_EQ(r.income_without_1099k,
              (std::map<QString, double>{{"(unspecified)", 25}, {"BTC", 150}, {"Zelle", 50}, {"cash", 200}}));
    // The 1,800 on processors with a form plus the 425 without one.
    EXPECT_EQ(r.total_sales, 2225.0);
    // A cent above the PayPal sales warns, a third of a cent above the Cash App sales does not.
    EXPECT_EQ(r.warnings,
              (QStringList{"PayPal: 1099-K gross is $0.01 above your recorded PayPal sales \u2014 explain it (refunds, "
                           "personal transfers) or you'll overpay on the difference.",
                           "Venmo: 1099-K gross is $150.00 above your recorded Venmo sales \u2014 explain it (refunds, "
                           "personal transfers) or you'll overpay on the difference."}));

    const auto next = tax::reconcile_1099k(c, "2026");
    EXPECT_EQ(next.warnings, (QStringList{"Venmo: a 1099-K reports $1,234.50 but no Venmo sales are recorded \u2014 add "
                                          "them, or the IRS sees it all as unreported income."}));
    // The 2025 Venmo sales must not be set against a 2026 form.
    EXPECT_EQ(next.rows[0].recorded_sales, 0.0);
    EXPECT_TRUE(next.income_without_1099k.empty());
    EXPECT_EQ(next.total_sales, 0.0);

    // Forms listed by year descending, then processor; their notes trimmed, blank as none.
    const auto all = tax::list_1099k(c);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].tax_year, "2026");
    EXPECT_EQ(all[1].processor, "Cash App");
    EXPECT_EQ(all[2].notes, std::nullopt);
    EXPECT_EQ(all[4].notes, "second account");
    EXPECT_EQ(tax::list_1099k(c, "2026").size(), 1u);

    EXPECT_EQ(tax::delete_1099k(c, venmo_b), 1);
    EXPECT_EQ(tax::delete_1099k(c, venmo_b), 0);
    // Without the second form Venmo reports 700 against 1,000 of sales. A gross below the sales
    // gives no warning, so PayPal's is the one left.
    const auto after = tax::reconcile_1099k(c, "2025");
    EXPECT_TRUE(after.warnings.size() == 1 && after.warnings[0].startsWith("PayPal"));
}

TEST(Tax, AFormThatCannotBeStoredTruthfullyIsRefusedBeforeAnyWrite) {
    test::TempDb t;
    struct Case {
        tax::Form1099kInput form;
        std::string sentence;
    };
    // Shared start of two sentences. The lower-case "venmo" case shows that processor names are
    // matched with their exact capitals.
    const std::string processors = "A 1099-K comes from Venmo, Cash App, PayPal";
    const Case cases[] = {
        {{.tax_year = "25", .processor = "Venmo", .gross_reported = 10},
         "\"25\" is not a tax year: give the year in four digits, such as 2025."},
        {{.tax_year = "2025", .processor = "Zelle", .gross_reported = 10}, processors + ", not from \"Zelle\"."},
        {{.tax_year = "2025", .processor = "venmo", .gross_reported = 10}, processors + ", not from \"venmo\"."},
        {{.tax_year = "2025", .processor = "Venmo", .gross_reported = NAN}, "The 1099-K gross is not a number."},
        {{.tax_year = "2025", .processor = "Venmo", .gross_reported = -1}, "The 1099-K gross cannot be negative."},
    };
    for (const Case& k : cases) {
        const auto e = test::expect_throws_unchanged<std::invalid_argument>(t, [&] { tax::add_1099k(t.conn(), k.form); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->what(), k.sentence);
    }
}

TEST(Tax, TheYearsEstimateTakesItsBooksAndItsFirstInFirstOutGains) {
    test::TempDb t;
    auto& c = t.conn();
    sale(c, "2025-02-01", 40'000, "cash");
    finance::insert_txn(c, {.txn_date = "2025-03-01", .kind = "expense", .amount_usd = 10'000});
    btc::insert_lot(c, {.acquired_date = "2023-01-01", .btc_amount = 1.0, .usd_cost = 20'000});
    btc::insert_lot(c, {.acquired_date = "2025-01-01", .btc_amount = 1.0, .usd_cost = 90'000});
    // Proceeds come to 100,000 per coin, so the 1.5 coins use up the first lot and half of the
    // second.
    btc::insert_disposal(c, {.disposed_date = "2025-06-01", .btc_amount = 1.5, .usd_proceeds = 150'000});

    const auto y = tax::year_estimate(c, {.year = "2025", .ltcg_rate = 0.2});
    EXPECT_EQ(y.books.net_profit, 30'000.0);
    // First in, first out: the 2023 lot long-term (100,000 − 20,000), half the 2025 lot short-term.
    EXPECT_NEAR(y.long_term_gain, 80'000, CLOSE);
    EXPECT_NEAR(y.short_term_gain, 50'000 - 45'000, CLOSE);
    // The same inputs passed by hand, with the recorded sales of 40,000 as gross receipts. This
    // shows that the year's estimate hands on its books, gains and rate unchanged.
    const auto direct = tax::estimated_tax({.net_profit = 30'000, .short_term_gain = y.short_term_gain,
                                            .long_term_gain = y.long_term_gain, .ltcg_rate = 0.2,
                                            .gross_receipts = 40'000.0});
    EXPECT_EQ(y.estimate.total_tax, direct.total_tax);
    EXPECT_EQ(y.estimate.set_aside_pct, direct.set_aside_pct);
}

}  // namespace tax_tests
