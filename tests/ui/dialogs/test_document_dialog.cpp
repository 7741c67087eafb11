// The document editor as a real dialog: a new invoice for a person, type switches carrying
// rows, typed amounts, pulled deliveries, saving and exporting.
#include "app/ui/dialogs/money/document_dialog.h"
#include "app/clients/documents.h"
#include "support/long_jobs.h"
#include "support/page_loads.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace document_dialog_tests {

using namespace cw;
using namespace cw::documents;
using test::insert_row;
using Id = std::int64_t;

namespace {

// Drives a real DocumentDialog against a temporary database, then checks both its widgets and the
// rows it stores. SetUp seeds two people and a product, and each test builds its own dialog, edits
// it through the static helpers and reads the result back with get_document. The line table
// changes its columns with the document type, so the same column index can mean a price in one
// test and a quantity in another. Exports finish on a worker, so their outcome can be checked only
// after wait_for_workers.
class DocumentDialogTest : public ::testing::Test {
protected:
    // Must stay above c: members are initialised in declaration order, and c is bound to the
    // connection that db owns.
    test::TempDb db;
    db::Connection& c = db.conn();
    Id dana = 0, product = 0;

    // Ari goes in after Dana, so finding Ari first in the picker proves an order by name and not
    // by insertion.
    void SetUp() override {
        dana = insert_row(c, "person", {{"name", "Dana Reyes"}, {"stage", "active"}});
        insert_row(c, "person", {{"name", "Ari"}, {"stage", "prospect"}});
        product = insert_row(c, "product", {{"code", "BPC-10"}, {"name", "Bepro 10mg"}, {"active", 1}});
        c.commit();
    }
    // A cell without an item reads as an empty string, the same as a blank one, so comparing whole
    // rows never dereferences null.
    static QString cell(ui::DocumentDialog& d, int row, int column) {
        const QTableWidgetItem* item = d.lines_table()->item(row, column);
        return item ? item->text() : QString();
    }
    // Setting the item's text makes the table report a change, which is how the dialog gets to
    // recalculate. The cell must already have an item, as there is no null check here.
    static void type(ui::DocumentDialog& d, int row, int column, const QString& text) {
        d.lines_table()->item(row, column)->setText(text);
    }
    // The width comes from the table, so a comparison checks the column layout too: four texts for
    // a priced document, three for a packing slip.
    static QStringList row(ui::DocumentDialog& d, int r) {
        QStringList out;
        for (int col = 0; col < d.lines_table()->columnCount(); ++col) out << cell(d, r, col);
        return out;
    }
    // An unknown text gives index -1, which clears the selection, so a misspelt entry shows up in
    // the checks that follow.
    static void pick(QComboBox* combo, const QString& text) { combo->setCurrentIndex(combo->findText(text)); }
};

// The arguments after the connection are the parent, the stored document's id, the type and the
// person. An empty id means a new document.
TEST_F(DocumentDialogTest, ANewInvoiceForAPersonStartsFilled) {
    ui::DocumentDialog d(c, nullptr, std::nullopt, "invoice", dana);
    EXPECT_EQ(d.windowTitle(), "New Invoice");
    EXPECT_EQ(d.customer_field()->currentText(), "Dana Reyes");
    EXPECT_EQ(d.customer_field()->itemText(0), "— none —");
    EXPECT_EQ(d.customer_field()->itemText(1), "Ari") << "every person of any stage, by name";
    EXPECT_EQ(d.bill_to_field()->toPlainText(), "Dana Reyes");
    EXPECT_EQ(d.ship_to_field()->toPlainText(), "Dana Reyes");
    EXPECT_EQ(d.notes_field()->toPlainText(), "Thanks for your business.");
    EXPECT_EQ(d.number_field()->placeholderText(), "auto — INV-0001");
    ASSERT_EQ(d.lines_table()->rowCount(), 1);
    EXPECT_EQ(row(d, 0), QStringList({"", "1", "0", "$0.00"}));
    EXPECT_EQ(d.totals_label()->text(), "Subtotal $0.00    Total $0.00");

    // Picking another customer fills only blank boxes.
    d.ship_to_field()->setPlainText("  ");
    // Two spaces count as blank, so the ship-to box takes the new name. The bill-to box keeps
    // Dana's name although the dialog itself put it there.
    pick(d.customer_field(), "Ari");
    EXPECT_EQ(d.bill_to_field()->toPlainText(), "Dana Reyes");
    EXPECT_EQ(d.ship_to_field()->toPlainText(), "Ari");
}

TEST_F(DocumentDialogTest, TypedAmountsRenewTheRowAndTheTotals) {
    ui::DocumentDialog d(c);
    type(d, 0, 0, "Vials");
    type(d, 0, 1, "2");
    // The dollar sign and the thousands comma are accepted in a typed price: 2 × 1,250 gives
    // 2,500.
    type(d, 0, 2, "$1,250.00");
    EXPECT_EQ(cell(d, 0, 3), "$2,500.00");
    d.shipping_field()->setValue(10);
    d.tax_field()->setValue(2.5);
    // Tax is an amount, not a rate: 2,500 + 10 + 2.5 = 2,512.50, where 2.5 percent would have
    // added 62.50.
    EXPECT_EQ(d.totals_label()->text(), "Subtotal $2,500.00    Total $2,512.50");
    // A price that does not read counts as 0, both in the row's amount and in what lines() returns
    // below.
    type(d, 0, 2, "abc");
    EXPECT_EQ(cell(d, 0, 3), "$0.00");

    // A described row of quantity 0 counts; a row with neither does not; nor does a blank one.
    d.add_line();
    d.add_line();
    d.add_line();
    // Row 1 has neither text nor quantity and is dropped, row 2 is kept for its quantity alone,
    // and row 3 for its description. Four table rows therefore give three lines, and lines[1]
    // comes from table row 2.
    type(d, 1, 1, "0");
    type(d, 2, 1, "3");
    type(d, 3, 0, "Note only");
    type(d, 3, 1, "0");
    const std::vector<DocumentLineInput> lines = d.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].description, "Vials");
    EXPECT_DOUBLE_EQ(lines[0].unit_price, 0.0);
    EXPECT_EQ(lines[1].description, "");
    EXPECT_DOUBLE_EQ(lines[1].qty, 3.0);
    EXPECT_EQ(lines[2].description, "Note only");

    // Clears the current cell, so remove_line has to fall back to the last row: four rows become
    // three.
    d.lines_table()->setCurrentCell(-1, -1);
    d.remove_line();
    EXPECT_EQ(d.lines_table()->rowCount(), 3) << "the last row goes when none is current";
}

// Rows are carried by meaning and not by column position, because the quantity sits in column 1 of
// a quote or invoice but in column 2 of a packing slip.
TEST_F(DocumentDialogTest, SwitchingTheTypeCarriesTheRows) {
    ui::DocumentDialog d(c);
    type(d, 0, 0, "Item A");
    type(d, 0, 1, "2");
    type(d, 0, 2, "12.50");
    d.shipping_field()->setValue(7);
    pick(d.type_field(), "Quote");
    EXPECT_EQ(d.number_field()->placeholderText(), "auto — Q-0001");
    EXPECT_EQ(d.due_label()->text(), "Valid until");
    // The price is written afresh from its number, so the typed 12.50 comes back as 12.5.
    EXPECT_EQ(row(d, 0), QStringList({"Item A", "2", "12.5", "$25.00"}));

    pick(d.type_field(), "Packing Slip");
    EXPECT_EQ(d.number_field()->placeholderText(), "(optional)");
    EXPECT_EQ(d.bill_to_label()->text(), "Ship to");
    EXPECT_TRUE(d.totals_label()->isHidden());
    // The dialog is never shown here, so isVisible would be false for every child. isVisibleTo
    // asks whether the field would appear if the dialog did.
    EXPECT_FALSE(d.shipping_field()->isVisibleTo(&d));
    EXPECT_EQ(row(d, 0), QStringList({"Item A", "", "2"}));

    pick(d.type_field(), "Invoice");
    // The slip's table has no price column to hold 12.5, so the way back gives price 0 and amount
    // $0.00, while the quantity survives.
    EXPECT_EQ(row(d, 0), QStringList({"Item A", "2", "0", "$0.00"}));
    EXPECT_EQ(d.windowTitle(), "New Invoice") << "the title stays as opened";

    // Saved as a slip, the hidden shipping goes with it; once saved, the placeholder stays.
    pick(d.type_field(), "Packing Slip");
    d.save();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Both value() calls throw on an empty optional, so a save that stored nothing fails the test
    // here.
    const Document saved = get_document(c, d.document_id().value()).value();
    EXPECT_EQ(saved.kind, "packing_slip");
    EXPECT_DOUBLE_EQ(saved.shipping, 7.0);
    EXPECT_EQ(saved.number, "");
    pick(d.type_field(), "Quote");
    EXPECT_EQ(d.number_field()->placeholderText(), "(optional)");
}

TEST_F(DocumentDialogTest, PullingDeliveriesNeedsACustomerAndReplacesOnlyABlankRow) {
    ui::DocumentDialog d(c);
    {
        // Queues the button for the next message box and records what the box showed. It has to be
        // alive while the box opens, as a modal box would otherwise wait for a user.
        test::BoxAnswers answers({"OK"});
        test::expect_unchanged(db, [&] { d.pull_deliveries(); });
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "Pull deliveries");
        EXPECT_EQ(answers.seen()[0].text, "Pick a customer first.");
    }
    pick(d.customer_field(), "Dana Reyes");
    {
        test::BoxAnswers answers({"OK"});
        d.pull_deliveries();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].text, "No deliveries recorded for this customer.");
    }
    EXPECT_EQ(d.lines_table()->rowCount(), 1);

    // The quantity equals the day, so each row tells which delivery it came from: the first row
    // showing 2026-02-02 and 2 means the newest comes first.
    for (int day = 1; day <= 2; ++day)
        insert_row(c, "inventory_event", {{"event_date", QString("2026-02-0%1").arg(day)}, {"product_id", product},
                                          {"movement_type", "deliver_use"}, {"person_id", dana}, {"qty_out", day}});
    c.commit();
    d.pull_deliveries();
    // Two rows and not three: the untouched starting row gave way to the pulled ones.
    ASSERT_EQ(d.lines_table()->rowCount(), 2);
    EXPECT_EQ(row(d, 0), QStringList({"BPC-10 — Bepro 10mg (delivered 2026-02-02)", "2", "0", "$0.00"}));
    // Pulling again adds the same two deliveries once more, 2 + 2 = 4, so repeats are not filtered
    // out.
    d.pull_deliveries();
    EXPECT_EQ(d.lines_table()->rowCount(), 4) << "rows already there stay";
}

TEST_F(DocumentDialogTest, ExportSavesFirstAndConfirmsOnlyAWrittenFile) {
    ui::DocumentDialog d(c, nullptr, std::nullopt, "quote");
    type(d, 0, 0, "Water");
    // The callback below captures this by reference, so assigning to it later changes what the
    // next export is told. Empty stands for a cancelled file prompt.
    std::optional<QString> answer;  // cancelled
    QString suggested;
    d.ask_pdf_path = [&](const QString& name) {
        suggested = name;
        return answer;
    };
    d.export_pdf();
    test::wait_for_workers();
    EXPECT_EQ(suggested, "quote-Q-0001.pdf");
    EXPECT_NE(d.result(), QDialog::Accepted);
    // The document has an id although the path was refused, so cancelling the prompt does not undo
    // the save.
    const Id id = d.document_id().value();
    EXPECT_EQ(get_document(c, id)->status, "draft");

    // Unwritable: a warning names the path, and the dialog stays open.
    answer = db.dir() + "/missing/quote.pdf";
    {
        test::BoxAnswers boxes({"OK"});
        d.export_pdf();
        // The warning appears only once the worker's result is in, so the wait has to happen while
        // the box answers are still alive.
        test::wait_for_workers();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);
        EXPECT_TRUE(boxes.seen()[0].text.contains(*answer));
    }
    EXPECT_NE(d.result(), QDialog::Accepted);

    // A status set meanwhile survives the export's save; the same document is rewritten.
    set_status(c, id, "accepted");
    answer = db.dir() + "/quote.pdf";
    {
        test::BoxAnswers boxes({"OK"});
        d.export_pdf();
        test::wait_for_workers();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Exported");
        EXPECT_EQ(boxes.seen()[0].text, "Saved to:\n" + *answer);
    }
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(QFile::exists(*answer));
    // Three exports have run by now, and each save after the first updated the same document
    // instead of adding another.
    EXPECT_EQ(list_documents(c).size(), 1u);
    const Document saved = get_document(c, id).value();
    EXPECT_EQ(saved.number, "Q-0001");
    EXPECT_EQ(saved.status, "accepted");
}

TEST_F(DocumentDialogTest, ASavedPackingSlipOpensWithItsLinesAndSavesWithoutPrices) {
    const Id slip = save_document(c, {.kind = "packing_slip", .person_id = dana, .ship_to = "Dana Reyes",
                                      .issued = "2026-03-09", .due_or_valid = "2026-03-10T08:00",
                                      .lines = {{"BPC-10 — Bepro 10mg", "BPC-10", 2, 45}, {"Alcohol pads", "", 4, 0}}});
    // The seeded prices must give a subtotal above 0, here from 2 × 45. Otherwise the zero checked
    // after saving would prove nothing.
    ASSERT_GT(get_document(c, slip)->subtotal, 0.0);
    ui::DocumentDialog d(c, nullptr, slip);
    EXPECT_EQ(d.windowTitle(), "Edit Packing Slip");
    EXPECT_EQ(d.customer_field()->currentText(), "Dana Reyes");
    EXPECT_EQ(d.issued_field()->text(), "2026-03-09");
    // The stored value carries a time of day, and the field shows only its date part.
    EXPECT_EQ(d.due_field()->text(), "2026-03-10");
    EXPECT_EQ(d.number_field()->placeholderText(), "");
    ASSERT_EQ(d.lines_table()->rowCount(), 2);
    EXPECT_EQ(row(d, 0), QStringList({"BPC-10 — Bepro 10mg", "BPC-10", "2"}));
    EXPECT_EQ(row(d, 1), QStringList({"Alcohol pads", "", "4"}));
    // Saving without an edit is enough to drop the prices, since the lines are rebuilt from a
    // table that has no price column. The SKU has a column and survives.
    d.save();
    const Document saved = get_document(c, slip).value();
    EXPECT_DOUBLE_EQ(saved.subtotal, 0.0);
    EXPECT_DOUBLE_EQ(saved.lines[0].unit_price, 0.0);
    EXPECT_EQ(saved.lines[0].sku, "BPC-10");
}

}  // namespace

// A cancelled export writes no file and keeps the dialog open.
TEST_F(DocumentDialogTest, ACancelledExportLeavesNoFileAndTheDialogOpen) {
    ui::DocumentDialog d(c, nullptr, std::nullopt, "quote");
    type(d, 0, 0, "Water");
    const QString path = db.dir() + "/cancelled-quote.pdf";
    // Answers with a usable path, so a missing file can be put down to the cancel and not to the
    // prompt or the folder.
    d.ask_pdf_path = [&](const QString&) { return std::optional<QString>(path); };
    EXPECT_TRUE(test::start_and_cancel_long_job(d, [&] { d.export_pdf(); }).empty());
    EXPECT_FALSE(test::file_or_leftover_at(path));
    EXPECT_NE(d.result(), QDialog::Accepted);
}

// The customer picker is sized by a minimum length, not by measuring every name: with thousands
// of clients that measuring held the window as the dialog first showed.
TEST_F(DocumentDialogTest, ALongCustomerNameDoesNotWidenThePicker) {
    const QString long_name = QString("Bartholomew ").repeated(20).trimmed();
    insert_row(c, "person", {{"name", long_name}, {"stage", "active"}});
    c.commit();
    ui::DocumentDialog d(c, nullptr, std::nullopt, "invoice");
    QComboBox* customer = d.customer_field();
    // Without this check the width test below could pass simply because the name was not in the
    // list.
    ASSERT_GE(customer->findText(long_name), 0);
    // Measured in the picker's own font, so the limit holds whatever font the platform supplies.
    EXPECT_LT(customer->sizeHint().width(), customer->fontMetrics().horizontalAdvance(long_name) / 2);
}

}  // namespace document_dialog_tests
