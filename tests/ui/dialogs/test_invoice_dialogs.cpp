// The itemised-invoice dialog (the grid read as lines, the total, booking with supplies received
// or made, the PDF pre-fill) and the invoice-group dialog over the transactions of one number.
#include "app/ui/dialogs/money/invoice_group_dialog.h"
#include "app/ui/dialogs/money/itemized_invoice_dialog.h"
#include "app/books/finance.h"
#include "app/core/html_pdf.h"
#include "app/core/settings.h"
#include "app/stock/supplies.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace invoice_dialogs_tests {

using namespace cw;
using Id = std::int64_t;

namespace {

// Fills the invoice dialogs through their own widgets, calls accept(), import_pdf() or refresh()
// directly, and then reads the finance_txn and supply rows back to see what was booked. Each test
// runs on a fresh temporary database holding one supply, so row counts and running totals can be
// stated exactly. The enumerators are the grid's column numbers from 0 to 5 and have to stay in
// the grid's own order, because the cell helpers index by them. Category and supply are chosen
// through per-row pickers, not through cell text.
enum { DESCRIPTION, CATEGORY, QTY, UNIT, AMOUNT, SUPPLY };

class InvoiceDialogTest : public ::testing::Test {
protected:
    test::TempDb db;
    // Bound from db, so db has to stay declared above it: members are initialised in declaration
    // order.
    db::Connection& c = db.conn();
    Id syringes = 0;

    void SetUp() override {
        // The stock of 4 and price of 20 are the "before" values that the booking test measures
        // its changes against.
        syringes = supplies::add_supply(c, {.name = "Syringes", .category = "syringes", .last_price = 20.0,
                                            .qty_on_hand = 4.0});
    }
    // Changes an existing cell's item, so the table signals the change as it would for a finished
    // edit and the total can follow. The row must already exist, since item() is dereferenced
    // unchecked.
    static void type(ui::ItemizedInvoiceDialog& d, int row, int column, const QString& text) {
        d.lines_table()->item(row, column)->setText(text);
    }
    // Selects by visible text. A missing entry gives -1, which would clear the selection, so it is
    // asserted first; that assertion leaves only this helper, and the calling test runs on with
    // the failure recorded.
    static void pick(QComboBox* combo, const QString& text) {
        const int at = combo->findText(text);
        ASSERT_GE(at, 0) << text.toStdString();
        combo->setCurrentIndex(at);
    }
    // Ordered by id, because the tests address transactions by position in the order they were
    // booked.
    std::vector<db::Row> txns() { return c.query("SELECT * FROM finance_txn ORDER BY id"); }
    // Builds a real PDF in the temporary directory with one paragraph per line, so the import runs
    // on text extracted from an actual file.
    QString write_order_pdf(const QString& name, const QStringList& lines) {
        QString html;
        // Escaped so that a line such as "Shipping & Handling: $5.99" stays literal text and is
        // not read as markup.
        for (const QString& line : lines) html += "<p>" + line.toHtmlEscaped() + "</p>";
        const QString path = QDir(db.dir()).filePath(name);
        // EXPECT and not ASSERT: a fatal assertion needs a void function, and this one returns the
        // path.
        EXPECT_NO_THROW(html_pdf::write_pdf(html, path));
        return path;
    }
};

}  // namespace

TEST_F(InvoiceDialogTest, ItOpensWithThreeEmptyLinesAndTheChoices) {
    ui::ItemizedInvoiceDialog d(c);
    EXPECT_EQ(d.windowTitle(), "Itemized invoice");
    EXPECT_GE(d.minimumWidth(), 780);
    EXPECT_GE(d.minimumHeight(), 580);
    EXPECT_EQ(d.source_field()->text(), "Amazon");
    EXPECT_EQ(d.method_field()->currentText(), "BTC");
    EXPECT_EQ(d.lines_table()->rowCount(), 3);
    EXPECT_EQ(d.lines_table()->columnWidth(DESCRIPTION), 250);
    EXPECT_EQ(d.category_picker(0)->currentText(), "");
    QComboBox* supply = d.supply_picker(0);
    // "None", the one supply from SetUp and the "new supply" entry make 3.
    ASSERT_EQ(supply->count(), 3);
    EXPECT_EQ(supply->itemText(0), "— none —");
    EXPECT_EQ(supply->itemText(1), "Syringes");
    EXPECT_EQ(supply->itemText(2), "＋ New supply from this line");
    EXPECT_EQ(d.total_label()->text(), "Total: $0.00");
    EXPECT_FALSE(d.copy_box()->isEnabled()) << "no documents folder set";
    EXPECT_FALSE(d.copy_box()->isChecked());
    // Rows on screen are not lines: three blank rows read as an empty list.
    EXPECT_TRUE(d.lines().empty());
}

TEST_F(InvoiceDialogTest, LinesCountQuantityTimesPriceAndBookWithTaxShippingAndTheSupply) {
    ui::ItemizedInvoiceDialog d(c);
    // The surrounding spaces are deliberate; the booked ext_ref is expected as "112-77".
    d.ref_field()->setText(" 112-77 ");
    d.date_field()->setDate(QDate(2026, 3, 5));
    d.method_field()->setCurrentText("Zelle");
    type(d, 0, DESCRIPTION, "Insulin syringes 100ct");
    d.category_picker(0)->setEditText("supplies");
    // The amount cell stays blank, so the line's amount has to come from 3 × 2.50 = 7.50.
    type(d, 0, QTY, "3");
    type(d, 0, UNIT, "2.50");
    pick(d.supply_picker(0), "Syringes");
    type(d, 1, UNIT, "4.00");  // only a unit price: no line
    // A description alone does make a line, with amount 0, unlike the bare unit price in the row
    // above.
    type(d, 2, DESCRIPTION, "Sample pack");
    d.tax_field()->setValue(1.25);
    d.shipping_field()->setValue(5.99);
    // 7.50 + 0.00 + 1.25 tax + 5.99 shipping = 14.74; the stray 4.00 of the middle row is not in
    // it.
    EXPECT_EQ(d.total_label()->text(), "Total: $14.74");
    ASSERT_EQ(d.lines().size(), 2u);
    EXPECT_EQ(d.lines()[0].amount, 7.5);

    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const std::vector<db::Row> rows = txns();
    // Two lines plus one transaction each for tax and shipping. Fatal, because the loop below
    // indexes rows by position.
    ASSERT_EQ(rows.size(), 4u);
    struct Want {
        double amount;
        QString category, notes;
    };
    // Expected in booking order: the lines as they stand in the grid, then tax, then shipping.
    // Line notes join source and description; the tax and shipping notes carry the invoice number
    // instead.
    const std::vector<Want> want = {{7.5, "supplies", "Amazon · Insulin syringes 100ct"},
                                    {0.0, "", "Amazon · Sample pack"},
                                    {1.25, "sales tax", "Amazon · sales tax 112-77"},
                                    {5.99, "shipping/postage", "Amazon · shipping 112-77"}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(rows[i].real("amount_usd"), want[i].amount);
        EXPECT_EQ(rows[i].text_or_empty("category"), want[i].category);
        EXPECT_EQ(rows[i].text("notes"), want[i].notes);
        EXPECT_EQ(rows[i].text("kind"), "expense");
        EXPECT_EQ(rows[i].text("txn_date"), "2026-03-05");
        EXPECT_EQ(rows[i].text("method"), "Zelle");
        EXPECT_EQ(rows[i].text("ext_ref"), "112-77");
        EXPECT_TRUE(rows[i].is_null("btc_amount"));
    }
    EXPECT_EQ(rows[0].integer("supply_id"), syringes);
    const db::Row supply = *supplies::get_supply(c, syringes);
    // Stock goes from 4 to 4 + 3 = 7, and the last price from 20 to the unit price 2.50, not to
    // the line's 7.50.
    EXPECT_DOUBLE_EQ(supply.real("qty_on_hand"), 7.0);
    EXPECT_DOUBLE_EQ(supply.real("last_price"), 2.5);
}

TEST_F(InvoiceDialogTest, TwoLinesAskingForNewSuppliesMakeTwo) {
    ui::ItemizedInvoiceDialog d(c);
    // A source of blanks counts as none: the new supply's source is null and the note below has no
    // "source ·" prefix.
    d.source_field()->setText("  ");
    type(d, 0, DESCRIPTION, "Alcohol pads");
    d.category_picker(0)->setEditText("alcohol pads");
    type(d, 0, QTY, "2");
    type(d, 0, AMOUNT, "$8.00");
    pick(d.supply_picker(0), "＋ New supply from this line");
    // No description here, yet quantity and unit price together still make a line; its supply
    // falls back to the name "Supply" with last price 3.
    type(d, 1, QTY, "1");
    type(d, 1, UNIT, "3");
    pick(d.supply_picker(1), "＋ New supply from this line");
    d.accept();
    // Leaves out the supply from SetUp, so only those made by this invoice are counted.
    const auto made = c.query("SELECT name, category, source, qty_on_hand, last_price FROM supply WHERE id <> ? "
                              "ORDER BY id",
                              {syringes});
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].text("name"), "Alcohol pads");
    EXPECT_EQ(made[0].text("category"), "alcohol pads");
    EXPECT_TRUE(made[0].is_null("source")) << "no source given";
    EXPECT_DOUBLE_EQ(made[0].real("qty_on_hand"), 2.0);
    EXPECT_EQ(made[1].text("name"), "Supply");
    EXPECT_DOUBLE_EQ(made[1].real("last_price"), 3.0);
    EXPECT_EQ(txns()[0].text("notes"), "Alcohol pads");
}

// Neither a lone unit price nor a tax of 2.00 makes an invoice: with no line to book, the tax is
// not booked on its own either.
TEST_F(InvoiceDialogTest, NoLineWarnsAndWritesNothing) {
    ui::ItemizedInvoiceDialog d(c);
    type(d, 0, UNIT, "9.99");
    d.tax_field()->setValue(2.0);
    // Has to exist before accept() runs, since the message box comes up inside that call.
    test::BoxAnswers answers({"OK"});
    test::expect_unchanged(db, [&] { d.accept(); });
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Empty");
    EXPECT_EQ(answers.seen()[0].text, "Add at least one line item.");
    EXPECT_NE(d.result(), QDialog::Accepted);
}

TEST_F(InvoiceDialogTest, AnOrderSummaryPdfFillsTheFormAndTheInvoiceIsCopied) {
    const QString docs = QDir(db.dir()).filePath("docs");
    settings::set_setting(c, "documents_dir", docs);
    // The second item's name is split by a "Sold by" line; the import is expected to join
    // "Bacteriostatic Water" and "30 mL" and drop the seller.
    const QString pdf = write_order_pdf(
        "order.pdf", {"amazon.com", "Order placed March 5, 2025", "Order # 112-8842913-5531422",
                      "Shipping & Handling: $5.99", "Estimated tax to be collected: $3.71", "Grand Total: $56.67",
                      "Insulin Syringes 100 Count", "$24.99", "Bacteriostatic Water", "Sold by: Medline", "30 mL",
                      "$15.99", "Alcohol Prep Pads", "$5.99"});
    ui::ItemizedInvoiceDialog d(c);
    EXPECT_TRUE(d.copy_box()->isEnabled() && d.copy_box()->isChecked());
    // Differs from the default "Amazon", so the check after the import shows that the source was
    // really overwritten.
    d.source_field()->setText("Harbour");
    d.file_field()->setText(pdf);
    test::BoxAnswers answers({"OK"});
    d.import_pdf();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Imported");
    EXPECT_EQ(answers.seen()[0].text,
              "Loaded 3 item(s) from the PDF. Set each category (and qty / supply) before recording.");
    EXPECT_EQ(d.source_field()->text(), "Amazon");
    EXPECT_EQ(d.ref_field()->text(), "112-8842913-5531422");
    EXPECT_EQ(d.date_field()->date(), QDate(2025, 3, 5));
    EXPECT_DOUBLE_EQ(d.tax_field()->value(), 3.71);
    EXPECT_DOUBLE_EQ(d.shipping_field()->value(), 5.99);
    // Three items take the place of three blank rows; appending them would give 6.
    ASSERT_EQ(d.lines_table()->rowCount(), 3) << "the empty starting lines are replaced";
    EXPECT_EQ(d.lines_table()->item(1, DESCRIPTION)->text(), "Bacteriostatic Water 30 mL");
    EXPECT_EQ(d.lines_table()->item(1, AMOUNT)->text(), "15.99");
    EXPECT_EQ(d.supply_picker(1)->currentText(), "— none —");
    // 24.99 + 15.99 + 5.99 = 46.97 for the items, plus 3.71 tax and 5.99 shipping, makes 56.67,
    // the same as the PDF's grand total.
    EXPECT_EQ(d.total_label()->text(), "Total: $56.67");

    d.accept();
    // The copy keeps its file name and goes into a subfolder named after the source as it stands
    // at booking, the imported "Amazon" and not "Harbour".
    const QString copy = QDir(docs).filePath("Amazon/order.pdf");
    EXPECT_TRUE(QFile::exists(copy));
    for (const db::Row& row : txns()) EXPECT_EQ(row.text("doc_path"), copy);
    // Three items, tax and shipping. The count also matters to the loop above, which would pass on
    // no rows at all.
    EXPECT_EQ(txns().size(), 5u);
}

TEST_F(InvoiceDialogTest, APdfWithoutItemsKeepsTheLinesAndAnUnreadableOneChangesNothing) {
    ui::ItemizedInvoiceDialog d(c);
    type(d, 0, DESCRIPTION, "Gloves");
    type(d, 0, AMOUNT, "9.50");
    // Set to a non-zero value so that the import's reset to 0 can be seen.
    d.tax_field()->setValue(4.0);
    // The thousands separator has to be read as part of the number: 1250, not 1.
    d.file_field()->setText(write_order_pdf("plain.pdf", {"Thanks for your order", "Shipping 1,250.00"}));
    {
        test::BoxAnswers answers({"OK"});
        d.import_pdf();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].text, "Loaded 0 item(s) from the PDF. Set each category (and qty / supply) before recording.");
    }
    EXPECT_EQ(d.lines_table()->item(0, DESCRIPTION)->text(), "Gloves");
    EXPECT_EQ(d.tax_field()->value(), 0.0) << "tax not found: 0";
    EXPECT_DOUBLE_EQ(d.shipping_field()->value(), 1250.0);
    EXPECT_EQ(d.source_field()->text(), "Amazon") << "kept when not found";
    // 9.50 for the kept line + 0 tax + 1,250.00 shipping.
    EXPECT_EQ(d.total_label()->text(), "Total: $1,259.50");

    const QString broken = QDir(db.dir()).filePath("broken.pdf");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a pdf at all");
    // Closed before the import so that the bytes are on disk when the file is read.
    f.close();
    d.file_field()->setText(broken);
    test::BoxAnswers answers({"OK"});
    d.import_pdf();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Import");
    // The text between the brackets is the reader's own reason, so only the fixed start and end
    // are compared.
    EXPECT_TRUE(answers.seen()[0].text.startsWith("Couldn't read that PDF ("));
    EXPECT_TRUE(answers.seen()[0].text.endsWith("). Enter the lines manually."));
    EXPECT_DOUBLE_EQ(d.shipping_field()->value(), 1250.0);
    EXPECT_EQ(d.lines_table()->item(0, DESCRIPTION)->text(), "Gloves");
}

TEST_F(InvoiceDialogTest, TheGroupShowsItsLinesAndFollowsEditsAndDeletes) {
    const QString file = QDir(db.dir()).filePath("inv.pdf");
    QFile f(file);
    // An empty file is enough: the group only has to offer it for opening.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The markup in the number shows that the header escapes it, while the window title carries it
    // as plain text.
    const Id first = finance::insert_txn(c, {.txn_date = "2026-03-05", .kind = "expense", .amount_usd = 1250.0,
                                             .category = "supplies", .notes = "Amazon · Centrifuge",
                                             .ext_ref = "112<b>"});
    // Only this second line has a document, so the group must look past its first line to find the
    // file. It has no category or notes either, which the table shows as dashes.
    const Id second = finance::insert_txn(c, {.txn_date = "2026-03-06", .kind = "expense", .amount_usd = 3.5,
                                              .doc_path = file, .ext_ref = "112<b>"});
    // Belongs to another number; its 99.00 must stay out of the line count and the total.
    finance::insert_txn(c, {.txn_date = "2026-03-06", .kind = "expense", .amount_usd = 99.0, .ext_ref = "other"});

    ui::InvoiceGroupDialog d(c, "112<b>");
    EXPECT_EQ(d.windowTitle(), "Invoice 112<b>");
    // The date is the first line's, although the second is a day later; 1,250.00 + 3.50 =
    // 1,253.50.
    EXPECT_EQ(d.header_label()->text(),
              "<b>Order / invoice #112&lt;b&gt;</b> · 2026-03-05 · 2 lines · total <b>$1,253.50</b>");
    QTableWidget* t = d.lines_table();
    ASSERT_EQ(t->rowCount(), 2);
    EXPECT_EQ(t->item(0, 0)->text(), "supplies");
    EXPECT_EQ(t->item(0, 1)->text(), "$1,250.00");
    EXPECT_EQ(t->item(0, 2)->text(), "Amazon · Centrifuge");
    EXPECT_EQ(t->item(1, 0)->text(), "—");
    EXPECT_EQ(t->item(1, 2)->text(), "—");
    EXPECT_TRUE(d.open_button()->isEnabled());
    EXPECT_EQ(d.invoice_file(), file);

    // Deleted behind the dialog's back, so nothing on screen changes until refresh() reads the
    // group again.
    finance::delete_txn(c, first);
    finance::delete_txn(c, second);
    d.refresh();
    // With no line left there is no date to show, so its place between the separators stays empty.
    EXPECT_EQ(d.header_label()->text(), "<b>Order / invoice #112&lt;b&gt;</b> ·  · 0 lines · total <b>$0.00</b>");
    EXPECT_EQ(t->rowCount(), 0);
    EXPECT_FALSE(d.open_button()->isEnabled());
    d.reject();
    EXPECT_EQ(d.result(), QDialog::Accepted) << "any way out lets the caller refresh";
}

}  // namespace invoice_dialogs_tests
