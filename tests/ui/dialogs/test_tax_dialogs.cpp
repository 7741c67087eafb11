// The 1099-K and estimated-tax dialogs on the offscreen platform over a real database file.
#include "app/books/finance.h"
#include "app/books/tax.h"
#include "app/core/dates.h"
#include "app/core/money.h"
#include "app/ui/dialogs/money/estimated_tax_dialog.h"
#include "app/ui/dialogs/money/form_1099k_dialog.h"

#include "support/box_answers.h"
#include "support/temp_db.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace tax_dialogs_tests {

using namespace cw;

namespace {

// Gives each test its own database and a fixed date, 20 November 2025. The dialogs take their
// starting year from that date, so the expected 2025 does not depend on when the tests run.
class TaxDialogTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();
    dates::FixedToday today{QDate(2025, 11, 20)};

    void sale(const char* day, double amount, std::optional<QString> method) {
        finance::insert_txn(c, {.txn_date = day, .kind = "sale", .amount_usd = amount, .method = method});
    }
    // Reads one table row as text for comparison in a single step. A cell without an item gives an
    // empty string, so the list has as many entries as the table has columns and a missing cell
    // shows up as a difference.
    static QStringList row(QTableWidget* t, int r) {
        QStringList out;
        for (int col = 0; col < t->columnCount(); ++col) out << (t->item(r, col) ? t->item(r, col)->text() : QString());
        return out;
    }
};

}  // namespace

TEST_F(TaxDialogTest, AYearWithoutFormsShowsAnEmptyTableItsSalesAndNoWarning) {
    ui::Form1099kDialog empty(c);
    EXPECT_EQ(empty.windowTitle(), "1099-K reconciliation");
    EXPECT_EQ(empty.year_field()->value(), 2025);
    EXPECT_EQ(empty.processor_field()->currentText(), "Venmo");
    EXPECT_EQ(empty.form_table()->rowCount(), 0);
    // The dialog is not shown in this test, so isVisible() would be false whatever the panel's
    // state. isHidden() tells whether the panel itself was hidden.
    EXPECT_TRUE(empty.warning_panel()->isHidden());
    EXPECT_EQ(empty.other_income_line()->text(), "Total 2025 sales: $0.");

    sale("2025-03-01", 1200.4, "cash");
    sale("2025-03-02", 350, "Venmo");
    // A second dialog is built after the sales are booked, so it reads them as it opens.
    ui::Form1099kDialog d(c);
    EXPECT_EQ(d.form_table()->rowCount(), 0);
    EXPECT_TRUE(d.warning_panel()->isHidden());
    // Amounts are shown in whole dollars: cash of 1,200.40 reads $1,200, and the total of 1,550.40
    // reads $1,550. The methods are not listed by size, since Venmo's $350 comes first.
    EXPECT_EQ(d.other_income_line()->text(),
              "Also tracked in 2025 with no 1099-K: Venmo $350, cash $1,200. Total 2025 sales: $1,550.");
}

TEST_F(TaxDialogTest, FormsShowAgainstTheirSalesWithTheGapInRedAndTheWarnings) {
    sale("2025-02-01", 500, "PayPal");
    sale("2025-02-02", 1000, "Venmo");
    sale("2025-02-03", 80, "BTC");
    tax::add_1099k(c, {.tax_year = "2025", .processor = "PayPal", .gross_reported = 499.99});
    tax::add_1099k(c, {.tax_year = "2025", .processor = "Venmo", .gross_reported = 700});
    // A second form for the same processor and year. The two are compared together with Venmo's
    // sales: 700 + 450 = 1,150 against 1,000.
    tax::add_1099k(c, {.tax_year = "2025", .processor = "Venmo", .gross_reported = 450});
    tax::add_1099k(c, {.tax_year = "2024", .processor = "Cash App", .gross_reported = 90});

    ui::Form1099kDialog d(c);
    QTableWidget* t = d.form_table();
    ASSERT_EQ(t->rowCount(), 3);
    EXPECT_EQ(row(t, 0), (QStringList{"PayPal", "$499.99", "$500.00", "$-0.01"}));
    // The gap of $150.00 is that of both Venmo forms together. Taken alone, this form is 300 below
    // the sales.
    EXPECT_EQ(row(t, 1), (QStringList{"Venmo", "$700.00", "$1,000.00", "$150.00"}));
    // The second form repeats neither sales nor gap, so that the same sales are not read as
    // counted twice.
    EXPECT_EQ(row(t, 2), (QStringList{"Venmo", "$450.00", "with the form above", "with the form above"}));
    // A cent below the sales is drawn red but warns of nothing.
    EXPECT_EQ(t->item(0, 3)->foreground().color(), QColor("#b91c1c"));
    EXPECT_EQ(t->item(1, 3)->foreground().color(), QColor("#b91c1c"));
    EXPECT_FALSE(d.warning_panel()->isHidden());
    EXPECT_EQ(d.warning_panel()->text(),
              "\u26a0 Venmo: 1099-K gross is $150.00 above your recorded Venmo sales \u2014 explain it (refunds, "
              "personal transfers) or you'll overpay on the difference.");
    // BTC is the one method here without a form. The total still takes in the methods that have
    // one: 500 + 1,000 + 80 = 1,580.
    EXPECT_EQ(d.other_income_line()->text(), "Also tracked in 2025 with no 1099-K: BTC $80. Total 2025 sales: $1,580.");

    // The 2024 form shows only while 2024 is selected.
    d.year_field()->setValue(2024);
    ASSERT_EQ(t->rowCount(), 1);
    EXPECT_EQ(row(t, 0), (QStringList{"Cash App", "$90.00", "$0.00", "$90.00"}));
    // With no sales at all for the processor the warning is a different one from that for a gap
    // over recorded sales.
    EXPECT_EQ(d.warning_panel()->text(), "\u26a0 Cash App: a 1099-K reports $90.00 but no Cash App sales are recorded "
                                         "\u2014 add them, or the IRS sees it all as unreported income.");
    EXPECT_EQ(d.other_income_line()->text(), "Total 2024 sales: $0.");
}

TEST_F(TaxDialogTest, AddingNeedsAGrossAndADoubleClickDeletesAfterAsking) {
    ui::Form1099kDialog d(c);
    {
        test::BoxAnswers boxes({"OK"});
        // The gross is still zero, which is refused with a box before anything is stored.
        d.add_form();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Amount");
        EXPECT_EQ(boxes.seen()[0].text, "Enter the gross from the 1099-K.");
    }
    EXPECT_TRUE(tax::list_1099k(c).empty());

    d.processor_field()->setCurrentText("Cash App");
    d.gross_field()->setValue(1234.56);
    d.notes_field()->setText("  personal account ");
    d.add_form();
    const auto forms = tax::list_1099k(c);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].tax_year, "2025");
    EXPECT_EQ(forms[0].processor, "Cash App");
    EXPECT_EQ(forms[0].gross_reported, 1234.56);
    // The spaces around the note are dropped on saving.
    EXPECT_EQ(forms[0].notes, "personal account");
    // After a successful add the gross and the note are cleared, ready for the next form.
    EXPECT_EQ(d.gross_field()->value(), 0.0);
    EXPECT_TRUE(d.notes_field()->text().isEmpty());
    EXPECT_EQ(d.form_table()->rowCount(), 1);

    {
        test::BoxAnswers boxes({"No"});
        // The signal is emitted directly in place of a real double click. Column 1 here and column
        // 0 below show that the click works from either cell.
        emit d.form_table()->cellDoubleClicked(0, 1);
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Delete 1099-K");
        EXPECT_EQ(boxes.seen()[0].text, "Remove this 1099-K entry from the reconciliation?");
        // The default is the harmless choice, so pressing Enter by reflex does not delete.
        EXPECT_EQ(boxes.seen()[0].default_button, "No");
    }
    EXPECT_EQ(tax::list_1099k(c).size(), 1u);
    {
        test::BoxAnswers boxes({"Yes"});
        emit d.form_table()->cellDoubleClicked(0, 0);
    }
    EXPECT_TRUE(tax::list_1099k(c).empty());
    EXPECT_EQ(d.form_table()->rowCount(), 0);
}

TEST_F(TaxDialogTest, TheEstimatePanelShowsTheYearsBooksTaxesAndQuarters) {
    sale("2025-02-01", 40'000, "cash");
    finance::insert_txn(c, {.txn_date = "2025-05-01", .kind = "expense", .amount_usd = 10'000});
    ui::EstimatedTaxDialog d(c);
    EXPECT_EQ(d.windowTitle(), "Estimated quarterly tax");
    EXPECT_EQ(d.year_field()->value(), 2025);
    EXPECT_EQ(d.rate_field()->currentText(), "12%");
    EXPECT_EQ(d.ltcg_field()->currentText(), "15%");
    // A prior tax of zero reads as none, and the safe harbor is then reported as not set.
    EXPECT_EQ(d.prior_tax_field()->text(), "\u2014 none \u2014");
    EXPECT_EQ(d.safe_harbor_field()->value(), 110);

    // 30,000 of profit: 4,238.865 of self-employment tax, (30,000 − 2,119.43) × 12 % income tax.
    const auto e = tax::estimated_tax({.net_profit = 30'000, .gross_receipts = 40'000.0});
    const QString html = d.result_panel()->text();
    // The expected figures come from the same calculation the program uses, fed with the profit
    // and sales above. The test thus checks that the panel passes on the right book figures and
    // its default rates.
    const QString whole_total = money::usd_whole(e.total_tax);
    EXPECT_TRUE(html.startsWith("<b>From your 2025 books:</b> net profit $30,000 \u00b7 short-term gains $0 \u00b7 "
                                "long-term gains $0<br><br>"))
        << html.toStdString();
    EXPECT_TRUE(html.contains("Self-employment tax: <b>$4,239</b>"));
    EXPECT_TRUE(html.contains("Income tax: <b>" + money::usd_whole(e.income_tax) + "</b>"));
    EXPECT_TRUE(html.contains("Estimated total: " + whole_total));
    EXPECT_TRUE(html.contains("Safe harbor (last yr &times; 110%): not set"));
    // The share is the total tax over the 40,000 of sales in percent, hence the division by 400:
    // about 7,584.53 / 400 gives 19.0.
    EXPECT_TRUE(html.contains(QStringLiteral("<b>Set aside %1% of every sale.</b>")
                                  .arg(QString::number(e.total_tax / 400.0, 'f', 1))));
    // Four equal quarters of the total. The exact count also fails if the same bold amount turns
    // up somewhere else in the panel.
    EXPECT_EQ(html.count("<b>" + money::usd_whole(e.total_tax / 4) + "</b>"), 4);
    for (const char* due : {"Apr 15", "Jun 15", "Sep 15", "Jan 15"}) EXPECT_TRUE(html.contains(due)) << due;

    // Last year's tax below the estimate: the safe harbor sets the quarters.
    d.prior_tax_field()->setValue(5'000);
    const QString with_harbor = d.result_panel()->text();
    EXPECT_TRUE(with_harbor.contains("Safe harbor (last yr &times; 110%): $5,500"));
    // 5,000 × 110% is 5,500, below the estimate of about 7,585, so the quarters follow the smaller
    // figure: 5,500 / 4 = 1,375.
    EXPECT_EQ(with_harbor.count("<b>$1,375</b>"), 4);
    d.safe_harbor_field()->setValue(100);
    EXPECT_TRUE(d.result_panel()->text().contains("Safe harbor (last yr &times; 100%): $5,000"));

    // A year without sales has no share to set aside.
    d.year_field()->setValue(2024);
    // With no sales the share would be a division by zero; a dash takes its place.
    EXPECT_TRUE(d.result_panel()->text().contains("<b>Set aside \u2014.</b>"));
    EXPECT_TRUE(d.result_panel()->text().contains("net profit $0 \u00b7"));
}

}  // namespace tax_dialogs_tests
