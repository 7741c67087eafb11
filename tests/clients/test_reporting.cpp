// The business readings over a real database: earned revenue spread over the months of
// supply, the monthly rows, growth and retention, concentration and the cash runway.
#include "app/books/finance.h"
#include "app/clients/reporting.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "support/db_checks.h"
#include "support/export_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <QTemporaryDir>

#include <QDate>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace reporting_tests {

using namespace cw;
using test::insert_row;

namespace {

using Id = std::int64_t;

const QDate TODAY(2026, 6, 15);

// One product at $100 a vial, 10 mg, no shelf cap, so a client on 35 mg a week uses exactly
// 15 vials per 30 days.
struct Book {
    // The connection refers into db, and members are built in the order they are declared, so db
    // has to stand first. The pinned day lasts as long as the Book, so readings that take no day
    // see TODAY.
    test::TempDb db;
    db::Connection& c = db.conn();
    dates::FixedToday fixed{TODAY};
    Id product = 0;

    Book() {
        settings::set_setting(c, "shelf_life_days", "0");
        // 35 mg a week is 5 mg a day and 150 mg in 30 days, which is 15 vials of 10 mg, or $1,500
        // a month at this price. Many expected figures below are built from that.
        product = insert_row(c, "product", {{"code", "TR10"}, {"name", "Tirzepatide"}, {"strength_mg", 10.0},
                                            {"active", 1}, {"price_unit", 100.0}});
        c.commit();
    }
    // Dose-free mode, where a client's month is the product's flat planning rate: each
    // client added through `taking` then brings exactly `vials` × $100 a month.
    Id taking(const QString& name, double vials) {
        settings::set_setting(c, "dosing_safe", "1");
        // The planning rate sits on the product row, so each client needs a separate product to
        // have a separate rate.
        const Id own = insert_row(c, "product", {{"code", name + "-P"}, {"name", name}, {"active", 1},
                                                 {"price_unit", 100.0}, {"typical_vials_per_month", vials}});
        const Id id = insert_row(c, "person", {{"name", name}, {"stage", "active"}, {"product_id", own}});
        c.commit();
        return id;
    }
    Id client(const QString& name, db::Value dose, const QString& stage = "active", db::Value activated = {},
              int distributor = 0) {
        const Id id = insert_row(c, "person", {{"name", name}, {"stage", stage}, {"product_id", product},
                                               {"weekly_dose_mg", dose}, {"activated_date", activated},
                                               {"is_distributor", distributor}});
        c.commit();
        return id;
    }
    // A sale of `amount` dollars on `day`, linked to a ledger event of `movement` when given.
    void sale(const QString& day, double amount, std::optional<Id> person = {}, double vials = 0.0,
              const QString& movement = "deliver_use") {
        // Without a person there is no ledger event, and the sale then counts as cash but not as
        // earned revenue.
        std::optional<Id> event;
        if (person)
            event = insert_row(c, "inventory_event", {{"event_date", day}, {"product_id", product},
                                                      {"movement_type", movement}, {"person_id", *person},
                                                      {"qty_out", vials}});
        finance::insert_txn(c, {.txn_date = day, .kind = "sale", .amount_usd = amount, .person_id = person,
                                .event_id = event});
    }
    void spend(const QString& day, double amount) {
        finance::insert_txn(c, {.txn_date = day, .kind = "expense", .amount_usd = amount});
    }
};

}  // namespace

// Months of supply are the vials delivered divided by the client's 15 a month, with halves rounded
// to the even number and 12 as the most. The price is split evenly over that many months, starting
// with the delivery month. Rounding 2.5 up to 3 would earn $100 in each of April, May and June
// instead of $150 in the first two.
TEST(Reporting, EarnedRevenueSpreadsEachPaidDeliveryOverItsMonthsOfSupply) {
    Book b;
    const Id ann = b.client("Ann", 35.0);       // 15 vials a month
    const Id bo = b.client("Bo", db::Value{});  // no dose: earned in the delivery month
    b.sale("2026-04-10", 300.0, ann, 37.5);     // 2.5 months rounds to 2: April and May
    b.sale("2026-05-03", 400.0, ann, 52.5);     // 3.5 rounds to 4: May to August, after June dropped
    b.sale("2026-01-20", 1200.0, ann, 1500.0);  // 100 months capped at 12, from January
    b.sale("2025-12-20", 90.0, ann, 45.0);      // 3 months from December: two thirds inside the window
    b.sale("2026-03-05", 70.0, bo, 4.0);
    b.sale("2026-06-01", 55.0, ann, 5.0, "reserve_owed");  // a prepaid sale is cash, never earned
    b.sale("2026-06-02", 44.0);                             // typed in by hand

    // The window is January to June. Shares outside it are left out: $30 of the December sale, and
    // the July and August shares of the $400 one.
    const auto earned = reporting::earned_revenue_by_month(b.c, 6);
    // The first term of each sum is the $1,200 sale at $100 a month. The others are $30 from the
    // December sale, Bo's $70, $150 from the April delivery and $100 from the May one. These
    // shares are whole dollars, so an exact comparison of doubles holds.
    const std::map<QString, double> expected = {
        {"2026-01", 100.0 + 30.0}, {"2026-02", 100.0 + 30.0}, {"2026-03", 100.0 + 70.0},
        {"2026-04", 100.0 + 150.0}, {"2026-05", 100.0 + 150.0 + 100.0}, {"2026-06", 100.0 + 100.0}};
    EXPECT_EQ(earned, expected);

    const auto rows = reporting::monthly_performance(b.c, 6);
    EXPECT_DOUBLE_EQ(rows.back().cash_in, 99.0);  // the prepaid and hand-typed sales
    EXPECT_DOUBLE_EQ(rows.back().earned_revenue, 200.0);
    EXPECT_DOUBLE_EQ(rows[4].vials_out, 52.5);
}

TEST(Reporting, MonthlyRowsCompareCashWithTheMonthBeforeAndWithTheSnapshot) {
    Book b;
    b.sale("2026-03-02", 100.0);
    b.sale("2026-04-02", 150.0);
    b.sale("2026-06-02", 50.0);  // May had nothing
    b.spend("2026-04-09", 20.0);

    auto rows = reporting::monthly_performance(b.c, 4);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].month, "2026-03");
    EXPECT_FALSE(rows[0].mom_cash_pct);
    // April is (150 - 100) / 100, or 50 %, and May's fall from 150 to nothing is -100 %. March has
    // no earlier month with cash to be measured against.
    EXPECT_DOUBLE_EQ(*rows[1].mom_cash_pct, 50.0);
    EXPECT_DOUBLE_EQ(*rows[2].mom_cash_pct, -100.0);
    EXPECT_FALSE(rows[3].mom_cash_pct);  // after a month of no cash
    EXPECT_DOUBLE_EQ(rows[1].net_cash, 130.0);
    for (const auto& row : rows) EXPECT_FALSE(row.projected_revenue || row.variance) << row.month.toStdString();

    b.client("Ann", 35.0);
    reporting::snapshot_projection(b.c);
    // Cy joins between the two snapshots, so the stored figure tells which one was kept: $1,500
    // for the first, $3,000 for the second. A month holds one row, and a later snapshot replaces
    // it.
    b.client("Cy", 35.0);
    EXPECT_EQ(reporting::snapshot_projection(b.c), "2026-06");
    EXPECT_EQ(b.c.scalar("SELECT count(*) FROM forecast_snapshot")->as_integer(), 1);
    rows = reporting::monthly_performance(b.c, 4);
    EXPECT_DOUBLE_EQ(*rows[3].projected_revenue, 3000.0);  // the second snapshot: two clients at $1,500
    EXPECT_DOUBLE_EQ(*rows[3].variance, 50.0 - 3000.0);
    EXPECT_FALSE(rows[2].projected_revenue);

    const auto summary = reporting::performance_summary(b.c);
    EXPECT_DOUBLE_EQ(summary.this_month_cash, 50.0);
    // The three months are March, April and May: 100 + 150 + 0. June is still running and is left
    // out; with June in and March out the sum would be 200.
    EXPECT_DOUBLE_EQ(summary.trailing3_avg_cash, 250.0 / 3.0);
    EXPECT_DOUBLE_EQ(summary.run_rate_gap, 50.0 - 3000.0);
    EXPECT_EQ(summary.active_count, 2);
}

TEST(Reporting, GrowthCountsChurnEventsAndRetentionOfEachMonthsNewClients) {
    Book b;
    // A book without clients must give zeros, not the result of a division by zero.
    EXPECT_EQ(reporting::retention_summary(b.c).active, 0);
    EXPECT_DOUBLE_EQ(reporting::retention_summary(b.c).ltv, 0.0);

    b.client("Ann", 35.0, "archived", "2026-05-10");
    const Id bo = b.client("Bo", 35.0, "active", "2026-06-01");
    b.client("Cy", 35.0, "active", "2026-06-02");
    // Bo pauses twice with a return in between, yet the person row stays at the active stage.
    // Churn is counted from these events, while retention goes by the stage.
    for (const char* day : {"2026-06-03", "2026-06-09"})
        insert_row(b.c, "pipeline_event", {{"person_id", bo}, {"event_date", day}, {"from_stage", "active"},
                                           {"to_stage", "paused"}});
    insert_row(b.c, "pipeline_event", {{"person_id", bo}, {"event_date", "2026-06-05"}, {"from_stage", "paused"},
                                       {"to_stage", "active"}});
    b.c.commit();

    const auto rows = reporting::growth_by_month(b.c, 3);
    ASSERT_EQ(rows.size(), 3u);
    // A month with nobody new has no retention figure, while May, whose one new client is now
    // archived, has a real 0 %.
    EXPECT_FALSE(rows[0].retention_pct);  // April: nobody new
    EXPECT_EQ(rows[1].new_count, 1);
    EXPECT_EQ(rows[1].still_active, 0);
    EXPECT_DOUBLE_EQ(*rows[1].retention_pct, 0.0);
    EXPECT_EQ(rows[2].new_count, 2);
    EXPECT_EQ(rows[2].churned, 2);  // two events of one person
    EXPECT_EQ(rows[2].net, 0);
    // Bo and Cy are both at the active stage now, so both count as kept, in spite of Bo's two
    // pauses in the same month.
    EXPECT_DOUBLE_EQ(*rows[2].retention_pct, 100.0);

    const auto retention = reporting::retention_summary(b.c);
    EXPECT_EQ(retention.churned_total, 1);
    EXPECT_EQ(retention.active, 2);
    EXPECT_DOUBLE_EQ(retention.avg_monthly_revenue, 1500.0);
    // Tenure runs from activation to TODAY: 14 days for Bo and 13 for Cy, averaged and divided by
    // 30.44 days a month. Ann is archived and stays out of the average.
    EXPECT_DOUBLE_EQ(retention.avg_tenure_months, (14.0 + 13.0) / 2.0 / 30.44);
}

TEST(Reporting, ConcentrationRanksClientsByRevenueAndSharesTheTotal) {
    Book b;
    EXPECT_TRUE(reporting::concentration(b.c).clients.empty());
    b.client("Ann", 35.0);                                // $1,500
    b.client("Bo", 70.0);                                 // $3,000
    b.client("Cy", db::Value{});                          // nothing: not ranked
    b.client("Di", 35.0, "active", db::Value{}, 1);       // $1,500, a distributor
    b.client("Ed", 70.0, "paused");

    const auto c = reporting::concentration(b.c);
    EXPECT_DOUBLE_EQ(c.total, 6000.0);
    ASSERT_EQ(c.clients.size(), 3u);
    EXPECT_EQ(c.clients[0].name, "Bo");
    EXPECT_EQ(c.clients[1].name, "Ann");  // a tie keeps the id order
    EXPECT_DOUBLE_EQ(c.clients[0].share, 50.0);
    EXPECT_DOUBLE_EQ(c.top1_share, 50.0);
    EXPECT_DOUBLE_EQ(c.top3_share, 100.0);
    EXPECT_DOUBLE_EQ(c.distributor_share, 25.0);
    ASSERT_EQ(c.by_product.size(), 1u);
    EXPECT_DOUBLE_EQ(c.by_product[0].share, 100.0);

    const auto margins = reporting::product_margin(b.c);
    ASSERT_EQ(margins.size(), 1u);
    // Cy counts as a client of the product although no dose means no revenue and no place in the
    // ranking; Ed is paused and does not count. The vials are 15 + 30 + 15.
    EXPECT_EQ(margins[0].clients, 4);
    EXPECT_DOUBLE_EQ(margins[0].vials, 60.0);
    EXPECT_DOUBLE_EQ(margins[0].rev_share, 100.0);
}

TEST(Reporting, TheRunwayCountsTheTrailingNetAndTheNextRestock) {
    Book b;
    settings::set_setting(b.c, "starting_cash", "1000");
    for (const char* day : {"2026-03-04", "2026-04-04", "2026-05-04"}) b.spend(day, 300.0);

    // Cash on hand is the starting 1000 less three times 300. The monthly net is the average of
    // March to May, so the remaining $100 lasts a third of a month.
    auto runway = reporting::cash_runway(b.c);
    EXPECT_DOUBLE_EQ(runway.cash_on_hand, 100.0);
    EXPECT_DOUBLE_EQ(runway.monthly_net, -300.0);
    EXPECT_DOUBLE_EQ(*runway.runway_months, 100.0 / 300.0);
    EXPECT_TRUE(runway.restock_items.empty());
    EXPECT_DOUBLE_EQ(runway.restock_cost, 0.0);  // no shipping without an item
    EXPECT_TRUE(runway.covered);

    b.client("Ann", 35.0);  // demand with nothing on the shelf
    runway = reporting::cash_runway(b.c);
    ASSERT_EQ(runway.restock_items.size(), 1u);
    const auto& item = runway.restock_items[0];
    EXPECT_EQ(item.code, "TR10");
    EXPECT_GT(item.vials, 0.0);
    EXPECT_DOUBLE_EQ(runway.restock_cost, item.cost + 90.0);  // one flat shipping charge
    EXPECT_DOUBLE_EQ(runway.cash_after_restock, 100.0 - runway.restock_cost);
    EXPECT_FALSE(runway.covered);

    // The three months now average (2000 - 900) / 3, about $367 a month. Cash that is not
    // shrinking has no runway figure at all, which differs from a runway of zero.
    b.sale("2026-05-20", 2000.0);  // the trailing net turns positive: no runway
    EXPECT_FALSE(reporting::cash_runway(b.c).runway_months);
}

TEST(Reporting, StartingCashRefusesWhatIsNoAmount) {
    Book b;
    reporting::set_starting_cash(b.c, 2500.0);
    EXPECT_EQ(settings::get_text(b.c, "starting_cash"), "2500.0");
    // NaN compares false with everything, so a check for "less than zero" alone would let it
    // through. After the refusals the earlier 2500 must still be stored.
    for (double bad : {-1.0, std::nan(""), HUGE_VAL}) EXPECT_THROW(reporting::set_starting_cash(b.c, bad), std::invalid_argument);
    EXPECT_DOUBLE_EQ(reporting::starting_cash(b.c), 2500.0);
}

TEST(Reporting, MonthLabelsMoveTheYearByFloorDivision) {
    // With January counted as 0, going back 13 months gives -13. Floor division by 12 turns that
    // into two years back and month 11, so December 2024; dividing towards zero would go back one
    // year and leave a negative month. A month 13 and a two-digit year are no labels and give no
    // value.
    const std::vector<std::tuple<QString, long long, std::optional<QString>>> cases = {
        {"2026-11", 3, "2027-02"}, {"2026-01", -1, "2025-12"}, {"2026-01", -13, "2024-12"},
        {"2026-12", 0, "2026-12"}, {"2026-13", 1, std::nullopt}, {"26-01", 1, std::nullopt}};
    for (const auto& [label, k, expected] : cases) EXPECT_EQ(dates::add_months(label, k), expected) << label.toStdString();
    EXPECT_EQ(dates::month_window(3, QDate(2026, 1, 31)), (std::vector<QString>{"2025-11", "2025-12", "2026-01"}));
    EXPECT_EQ(dates::month_window(0, QDate(2026, 1, 31)).size(), 1u);
}

namespace {

// Matches the start of an item's text, so a test can leave off the figures and wording it does not
// check.
bool has_item(const std::vector<reporting::FocusItem>& items, const QString& start) {
    return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.text.startsWith(start); });
}

}  // namespace

TEST(ReportingFocus, AnEmptyBookHasOnlyTheFallbackAndAReportOfZeros) {
    Book b;
    const auto items = reporting::narrative(b.c);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].severity, "good");
    EXPECT_TRUE(items[0].text.startsWith("Nothing urgent"));

    const QString html = reporting::report_html(b.c);
    EXPECT_TRUE(html.contains("Generated 2026-06-15 &middot; local &middot; nothing uploaded"));
    EXPECT_EQ(html.count(">$0</div>"), 6 + 3);  // the headline's money cards and the cash row's
    EXPECT_TRUE(html.contains("cash-flow +"));
    // Six months with three dashes each, and a retention dash for each month, make 24. A figure
    // that cannot be computed has to show as a dash, not as zero.
    EXPECT_EQ(html.count(QString::fromUtf8(">—</td>")), 6 * 3 + 6);  // projection, variance, MoM; retention
    EXPECT_FALSE(html.contains(">Client</th>"));
    EXPECT_FALSE(html.contains("Product &amp; margin"));
    EXPECT_FALSE(html.contains("for the next restock") || html.contains("left after"));
}

TEST(ReportingFocus, CashAgainstRunRateSpeaksOnlyBeyondItsThreshold) {
    struct Case {
        double run_rate_vials;  // × $100
        double cash;
        const char* expected;  // the cash item's start, or nullptr for none
    };
    // An item appears when cash and run rate differ by more than the larger of 15 % of the run
    // rate and $50. At $600 that is $90, so a gap of $80 is silent and $100 speaks. At $200 the 15
    // % is just $30, so $50 applies and $60 speaks.
    const std::vector<Case> cases = {
        {6, 680, nullptr},  // $80 is not above 15 % of $600
        {6, 700, "Cash this month ($700) is $100 above run-rate — a bulk-buy windfall, not new growth. Earned income is $0."},
        {2, 260, "Cash this month ($260) is $60 above run-rate"},  // the threshold is $50 here
        {6, 400, "Cash this month is $200 below run-rate — a quiet month. Earned income is $0."},
    };
    for (const auto& c : cases) {
        Book b;
        b.taking("Ann", c.run_rate_vials);
        // The sale has no person, which is why the expected texts give earned income as $0.
        b.sale("2026-06-03", c.cash);
        const auto items = reporting::narrative(b.c);
        EXPECT_EQ(has_item(items, "Cash this month"), c.expected != nullptr) << c.cash;
        if (c.expected) {
            EXPECT_TRUE(has_item(items, QString::fromUtf8(c.expected))) << c.cash;
        }
    }
}

TEST(ReportingFocus, ConcentrationMarginAndRestockRulesTakeTheirTurns) {
    Book b;
    // Together 10 vials, or $1,000 a month: Ann holds 30 % and the three largest 80 %. The item on
    // the top client appears and the one on the top three stays out.
    for (const auto& [name, vials] : std::vector<std::pair<QString, double>>{{"Ann", 3}, {"Bo", 2.5}, {"Cy", 2.5}, {"Di", 2}})
        b.taking(name, vials);
    auto items = reporting::narrative(b.c);
    EXPECT_TRUE(has_item(items, "30% of revenue rides on your top client"));
    EXPECT_FALSE(has_item(items, "Your top 3 clients"));

    Book one;
    one.client("Ann", 35.0);  // one product: no volume item; demand with an empty shelf
    settings::set_setting(one.c, "starting_cash", "100");
    for (const char* day : {"2026-03-04", "2026-04-04", "2026-05-04"}) one.spend(day, 300.0);
    items = reporting::narrative(one.c);
    EXPECT_FALSE(has_item(items, "TR10 drives volume"));
    EXPECT_TRUE(has_item(items, "Next restock is ~"));
    EXPECT_FALSE(has_item(items, "Cash runway is"));  // the uncovered restock speaks instead
}

TEST(ReportingFocus, TheReportEscapesNamesAndWritesAnA4Pdf) {
    Book b;
    b.client("A&B <x>", 35.0);
    EXPECT_TRUE(reporting::report_html(b.c).contains("A&amp;B &lt;x&gt;"));
    EXPECT_FALSE(reporting::report_html(b.c).contains("<x>"));
    EXPECT_TRUE(reporting::report_html(b.c, std::nullopt, "Units").contains(">Units</th>"));
    EXPECT_EQ(reporting::report_file_name(TODAY), "copperwynde-report-2026-06-15.pdf");

    QTemporaryDir dir;
    const QString path = dir.filePath("report.pdf");
    ASSERT_NO_THROW(reporting::write_report_pdf(b.c, path));
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(path);
    ASSERT_TRUE(pdf);
    std::unique_ptr<Poppler::Page> page = pdf->page(0);
    // A4 is 210 mm wide, and PDF sizes are in points of 1/72 inch: 210 / 25.4 × 72 is about 595.3.
    // Half a point is left for rounding.
    EXPECT_NEAR(page->pageSizeF().width(), 210 * 72 / 25.4, 0.5);
    // A null rectangle asks Poppler for the text of the whole page.
    const QString text = page->text(QRectF());
    EXPECT_TRUE(text.contains("Business Report"));
    EXPECT_TRUE(text.contains("What to focus on"));
    EXPECT_EQ(test::pdf_title(path), "Copperwynde \u2014 Business Report");
    EXPECT_THROW(reporting::write_report_pdf(b.c, dir.filePath("missing/report.pdf")), std::runtime_error);
}

TEST(ReportingFocus, ACancelledReportPdfLeavesTheChosenNameAlone) {
    Book b;
    b.client("Ann", 35.0);
    QTemporaryDir dir;
    const QString path = dir.filePath("copperwynde-report-2026-06-15.pdf");
    // The progress object supplied by the helper is passed on into the export, which is how a
    // cancel reaches the writer.
    EXPECT_TRUE(test::cancel_leaves_path_alone(
        path, [&](const Progress& progress) { reporting::write_report_pdf(b.c, path, progress); }));
}

}  // namespace reporting_tests
