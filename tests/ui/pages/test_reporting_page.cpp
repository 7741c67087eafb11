// The Reporting page as a real widget over a real database: the gap line at its threshold,
// the snapshot filling the month's projection, the starting cash moving the afford line, the
// table caps, and the PDF export.
#include "app/books/finance.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/money/reporting_view.h"
#include "support/long_jobs.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace reporting_page_tests {

using namespace cw;
using test::insert_row;
using ui::ReportingView;

namespace {

using Id = std::int64_t;

// The pinned day sets the current month to June 2026, so the default sale date of 3 June counts as
// this month's cash, the snapshot lands in 2026-06 and the proposed PDF name ends in 2026-06-15.
const QDate TODAY(2026, 6, 15);

// Members are built in declaration order: the day is pinned before the database exists, and c can
// bind only once db is there. Tests put their rows in first and then call shown(), so the page's
// first load already sees them.
class ReportingPageTest : public ::testing::Test {
protected:
    dates::FixedToday fixed{TODAY};
    test::TempDb db;
    db::Connection& c = db.conn();

    // A client bringing `vials` × $100 a month (dose-free mode, the product's flat rate).
    void client(const QString& name, double vials) {
        settings::set_setting(c, "dosing_safe", "1");
        // Monthly revenue here is price_unit times typical_vials_per_month, so 6 vials at 100.0
        // give a run-rate of $600. The code is the name plus "-P", which is how the by-product
        // line can be told from the client tables.
        const Id product = insert_row(c, "product", {{"code", name + "-P"}, {"name", name}, {"active", 1},
                                                     {"price_unit", 100.0}, {"typical_vials_per_month", vials}});
        insert_row(c, "person", {{"name", name}, {"stage", "active"}, {"product_id", product}});
        c.commit();
    }
    void sale(double amount, const QString& day = "2026-06-03") {
        finance::insert_txn(c, {.txn_date = day, .kind = "sale", .amount_usd = amount});
    }
    // Returns the page after its refresh has finished; reading labels or tables straight after
    // construction would race the load.
    std::unique_ptr<ReportingView> shown() {
        auto page = std::make_unique<ReportingView>(c);
        test::refresh_and_wait(*page);
        return page;
    }
};

}  // namespace

TEST_F(ReportingPageTest, TheGapLineSpeaksBeyondOneDollarOnly) {
    client("Ann", 6);  // $600 a month
    // Against a run-rate of $600, 601 and 599 are exactly one dollar off and still count as on
    // run-rate. 650 and 500 are past the threshold and give the gap as a positive figure with its
    // direction in words.
    const std::vector<std::pair<double, QString>> cases = {
        {601.0, "This month's cash is on run-rate."},
        {599.0, "This month's cash is on run-rate."},
        {650.0, "This month's cash is $50 <b>above</b> run-rate"},
        {500.0, "This month's cash is $100 <b>below</b> run-rate"},
    };
    for (const auto& [cash, expected] : cases) {
        // Empties the ledger so that each case has a single sale; otherwise the second case would
        // see 601 + 599 = $1,200.
        c.exec("DELETE FROM finance_txn");
        c.commit();
        sale(cash);
        auto page = shown();
        EXPECT_TRUE(page->gap_line()->text().contains(expected)) << cash << " " << page->gap_line()->text().toStdString();
        // 15 % of 600 is 90, so the gaps of 1, 1 and 50 must stay off the focus list. The $500
        // case, 100 away, skips this check and nothing is asserted about its focus entry.
        if (std::abs(cash - 600.0) <= 90.0) {  // the focus list's threshold is 15 % of the run-rate
            EXPECT_FALSE(page->focus_panel()->text().contains("Cash this month")) << cash;
        }
    }
}

TEST_F(ReportingPageTest, TheSnapshotFillsThisMonthsProjectionAndTheStartingCashMovesTheAffordLine) {
    client("Ann", 6);
    sale(500.0);
    // The expense brings cash on hand to 500 - 1000 = -500, but it must not enter the comparison
    // with the projection, which sets the $500 of sales against $600.
    finance::insert_txn(c, {.txn_date = "2026-06-04", .kind = "expense", .amount_usd = 1000.0});
    auto page = shown();
    QTableWidget* months = page->monthly_table();
    ASSERT_EQ(months->rowCount(), 6);
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(months->item(r, 6)->text(), ui::DASH);
        EXPECT_EQ(months->item(r, 7)->text(), ui::DASH);
    }
    page->snapshot_button()->click();
    // The click's work ends on a worker, so the cells are read after the wait. The table pointer
    // taken earlier stays in use across the reload.
    test::wait_for_workers();
    EXPECT_EQ(months->item(0, 0)->text(), "2026-06");  // newest first
    EXPECT_EQ(months->item(0, 6)->text(), "$600");
    // Actual less projected: 500 - 600 = -100. The month before has no snapshot and keeps its
    // dash.
    EXPECT_EQ(months->item(0, 7)->text(), "$-100");
    EXPECT_EQ(months->item(1, 6)->text(), ui::DASH);
    // A second snapshot in the same month must leave one row in forecast_snapshot rather than add
    // another.
    page->snapshot_button()->click();
    test::wait_for_workers();
    EXPECT_EQ(c.scalar("SELECT count(*) FROM forecast_snapshot")->as_integer(), 1);

    // An empty shelf under the client's demand: the next restock is not covered.
    EXPECT_TRUE(page->afford_line()->text().contains("but you hold ~$-500")) << page->afford_line()->text().toStdString();
    EXPECT_EQ(page->card_value("Cash on hand"), "$-500");
    page->starting_cash_field()->setValue(5000000.0);
    // setValue() does not emit editingFinished, the signal that ends a user's edit, so the test
    // sends it to get the figure stored. Cash on hand then becomes 5,000,000 - 500 = 4,999,500.
    emit page->starting_cash_field()->editingFinished();
    test::wait_for_workers();
    EXPECT_EQ(settings::get_text(c, "starting_cash"), "5000000.0");
    EXPECT_EQ(page->card_value("Cash on hand"), "$4,999,500");
    EXPECT_TRUE(page->afford_line()->text().contains("covered"));
}

TEST_F(ReportingPageTest, TablesCapTheirClientsAndTheByProductLine) {
    // Two-digit names C00 to C11 carry 1 to 12 vials, so C11 is the largest at 12 × $100 = $1,200
    // and must lead both lists.
    for (int i = 0; i < 12; ++i) client(QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0')), 1 + i);
    auto page = shown();
    EXPECT_EQ(page->concentration_table()->rowCount(), 10);
    EXPECT_EQ(page->concentration_table()->item(0, 0)->text(), "C11");
    // Five separators join six parts, although twelve products bring revenue. The margin table
    // below is not capped and keeps its twelve rows.
    EXPECT_EQ(page->by_product_line()->text().count(QString::fromUtf8(" · ")), 5);
    EXPECT_TRUE(page->by_product_line()->text().startsWith("By product: C11-P $1,200 ("));
    EXPECT_EQ(page->margin_table()->rowCount(), 12);
    EXPECT_EQ(page->monthly_table()->horizontalHeaderItem(5)->text(), "Vials out");  // dose-free mode too
}

TEST_F(ReportingPageTest, AnEmptyBookShowsZerosAndExportsTheReport) {
    auto page = shown();
    EXPECT_EQ(page->card_value("Runway"), "cash-flow +");
    EXPECT_EQ(page->card_value("Active clients"), "0");
    EXPECT_EQ(page->afford_line()->text(), "Nothing needs restocking right now.");
    EXPECT_TRUE(page->at_risk_line()->text().contains("No active clients are overdue to reorder."));
    EXPECT_EQ(page->by_product_line()->text(), QString::fromUtf8("By product: —"));

    QTemporaryDir dir;
    QString suggested;
    // Stands in for the file dialog, recording the proposed name and answering with a path in the
    // temporary folder.
    page->ask_pdf_path = [&](const QString& name) -> std::optional<QString> {
        suggested = name;
        return dir.filePath(name);
    };
    {
        // The block ends this set of answers before the failing export installs its own, so each
        // seen() list covers one export. The wait lies inside it because the closing box comes
        // with the end of the job.
        test::BoxAnswers answers({"OK"});
        page->export_button()->click();
        test::wait_for_workers();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "Exported");
    }
    EXPECT_EQ(suggested, "copperwynde-report-2026-06-15.pdf");
    EXPECT_GT(QFileInfo(dir.filePath(suggested)).size(), 0);

    // The folder "gone" is not created, so the file can't be written. The box must name the path
    // and must not carry the success title.
    page->ask_pdf_path = [&](const QString&) -> std::optional<QString> { return dir.filePath("gone/r.pdf"); };
    test::BoxAnswers answers({"OK"});
    page->export_button()->click();
    test::wait_for_workers();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_TRUE(answers.seen()[0].text.contains("gone/r.pdf"));
    EXPECT_NE(answers.seen()[0].title, "Exported");
}

TEST_F(ReportingPageTest, ACancelledExportLeavesNoFile) {
    auto page = shown();
    QTemporaryDir dir;
    const QString path = dir.filePath("report.pdf");
    // The path is answered, so the cancel hits the running export and not the choice of a file.
    // The last check looks for a partly written leftover as well as the report itself.
    page->ask_pdf_path = [&](const QString&) -> std::optional<QString> { return path; };
    EXPECT_TRUE(test::start_and_cancel_long_job(*page, [&] { page->export_button()->click(); }).empty());
    EXPECT_FALSE(test::file_or_leftover_at(path));
}

}  // namespace reporting_page_tests
