// The transaction editor as a real dialog: what it opens with, the kind and method rules,
// saving (a stored stablecoin method kept, fields dropped by kind and method, a zero amount
// refused, a vanished row), the receipt copy and the refused delete.
#include "app/ui/dialogs/money/txn_dialog.h"
#include "app/books/btc.h"
#include "app/books/finance.h"
#include "app/core/settings.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace txn_dialog_tests {

using namespace cw;
using Id = std::int64_t;

namespace {

const QString SALE_HINT = "Cash received from a client. Attach the person if you like.";
const QString EXPENSE_HINT = "Operating cost — supplies, labels, shipping, fees.";
// Begins with two spaces because it is appended to the hint of the kind, not shown by itself.
const QString BTC_HINT = "  Enter Amount as the USD value at txn time.";

// Sets up two people and two orders for the dialog's lists. The dialogs are driven through their
// fields and accept() without being run as modal windows, so a test can look at the result and the
// stored row straight afterwards.
class TxnDialogTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();
    Id dana = 0, order = 0;

    void SetUp() override {
        dana = test::insert_row(c, "person", {{"name", "Dana Reyes"}, {"stage", "active"}});
        // Inserted after Dana, so a list in insertion order would differ from the sorted one
        // expected below.
        test::insert_row(c, "person", {{"name", "Ari"}, {"stage", "prospect"}});
        order = test::insert_row(c, "purchase_order",
                                 {{"channel", "Harbour"}, {"ordered_date", "2026-02-01"}, {"status", "Received"}});
        // An order with nothing but a status, to see how the list writes one without channel and
        // date.
        test::insert_row(c, "purchase_order", {{"status", "Draft"}});
        c.commit();
    }
    // Reads the row back from the database, past the dialog. The result is used without a check,
    // so the id must exist.
    db::Row txn(Id id) { return *c.query_one("SELECT * FROM finance_txn WHERE id = ?", {id}); }
    static QStringList items(const QComboBox* combo) {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
        return out;
    }
};

}  // namespace

TEST_F(TxnDialogTest, TheAddButtonsOpenOnTheirKindCategoryAndBtc) {
    // No id means a new transaction; the kind and category are what an add button would pass in.
    ui::TxnDialog add(c, nullptr, std::nullopt, "sale", "product");
    EXPECT_EQ(add.windowTitle(), "Add transaction");
    EXPECT_EQ(add.ok_button()->text(), "Add transaction");
    EXPECT_EQ(add.kind_field()->currentText(), "sale");
    EXPECT_EQ(add.category_field()->currentText(), "product");
    EXPECT_EQ(add.method_field()->currentText(), "BTC");
    // Asks the dialog which fields it offers for the current kind and method. Plain widget
    // visibility would tell nothing here, since the window is not shown.
    EXPECT_TRUE(add.shows(add.btc_field()));
    EXPECT_TRUE(add.shows(add.person_field()));
    EXPECT_FALSE(add.shows(add.order_field()));
    EXPECT_EQ(add.hint_label()->text(), SALE_HINT + BTC_HINT);
    EXPECT_EQ(items(add.person_field()), QStringList({"— none —", "Ari", "Dana Reyes"}));
    // An entry reads number, channel, date and status with single spaces between them. With
    // channel and date blank, the separators remain, which gives the three spaces after #2.
    EXPECT_EQ(items(add.order_field()), QStringList({"— none —", "#2   (Draft)", "#1 Harbour 2026-02-01 (Received)"}))
        << "highest id first, blank parts left empty";
    // No documents folder is set in this database, so there is nowhere to copy to and the tooltip
    // says how to change that.
    EXPECT_FALSE(add.copy_box()->isEnabled());
    EXPECT_FALSE(add.copy_box()->isChecked());
    EXPECT_EQ(add.copy_box()->toolTip(), "Set a documents folder in Settings to enable this.");

    ui::TxnDialog expense(c, nullptr, std::nullopt, "expense", "supplies");
    EXPECT_EQ(expense.category_field()->currentText(), "supplies");
    EXPECT_EQ(items(expense.category_field()), finance::EXPENSE_CATEGORIES);
    EXPECT_FALSE(expense.shows(expense.person_field()));

    // Switching a new sale to an expense keeps the category typed and offers the expense list.
    add.kind_field()->setCurrentText("expense");
    EXPECT_EQ(add.category_field()->currentText(), "product");
    EXPECT_EQ(items(add.category_field()), finance::EXPENSE_CATEGORIES);
    EXPECT_EQ(add.hint_label()->text(), EXPENSE_HINT) << "a kind change puts back the kind's hint alone";
    add.method_field()->setCurrentText("cash");
    EXPECT_FALSE(add.shows(add.btc_field()));
    // BTC is chosen twice with cash in between. A hint that grew with each choice would end up
    // with two copies of the BTC sentence.
    add.method_field()->setCurrentText("BTC");
    add.method_field()->setCurrentText("cash");
    add.method_field()->setCurrentText("BTC");
    EXPECT_EQ(add.hint_label()->text(), EXPENSE_HINT + BTC_HINT) << "appended once";
}

// USDT is not among the methods offered for new transactions. The dialog adds it to the list for a
// row that has it, because otherwise opening and saving the row would change its method.
TEST_F(TxnDialogTest, AStablecoinPurchaseSavesUnchanged) {
    const Id id = finance::insert_txn(c, {.txn_date = "2026-02-03", .kind = "purchase", .amount_usd = 950.0,
                                          .method = "USDT", .order_id = order, .category = "product",
                                          .notes = "Auto from order #1", .ext_ref = "INV-7", .supply_id = 4});
    // A dump of the database taken before the dialog opens, so the comparison at the end covers
    // columns the test does not name.
    const QString before = test::dump(c);
    ui::TxnDialog d(c, nullptr, id);
    EXPECT_EQ(d.windowTitle(), "Edit transaction");
    EXPECT_EQ(d.ok_button()->text(), "Save");
    EXPECT_EQ(d.method_field()->currentText(), "USDT");
    EXPECT_EQ(items(d.method_field()), finance::METHODS + QStringList{"USDT"});
    EXPECT_FALSE(d.shows(d.btc_field()));
    EXPECT_EQ(d.order_field()->currentText(), "#1 Harbour 2026-02-01 (Received)");
    // Saves without touching a field, so a difference in the dump could come only from loading and
    // saving.
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.saved_amount(), 950.0);
    EXPECT_EQ(test::dump(c), before) << "the row as it was, its reference and supply too";
}

// Opens a stored row, switches its kind or method, saves, and expects the value that no longer
// applies to be null. Hiding a field is not enough: its old value must not be written back.
TEST_F(TxnDialogTest, KindAndMethodSwitchesDropPersonOrderAndBtcAmountOnSave) {
    struct Case {
        const char* what;
        finance::TxnInput stored;
        QString kind, method;
        // The column that must be null after the save.
        const char* cleared;
    };
    const std::vector<Case> cases = {
        {"a sale made an expense loses its person",
         {.txn_date = "2026-02-03", .kind = "sale", .amount_usd = 80.0, .method = "cash", .person_id = dana},
         "expense", "cash", "person_id"},
        {"a purchase made a sale loses its order",
         {.txn_date = "2026-02-03", .kind = "purchase", .amount_usd = 80.0, .method = "cash", .order_id = order},
         "sale", "cash", "order_id"},
        {"a BTC purchase paid in cash loses its BTC amount",
         {.txn_date = "2026-02-03", .kind = "purchase", .amount_usd = 80.0, .method = "BTC", .btc_amount = 0.001},
         "purchase", "cash", "btc_amount"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Id id = finance::insert_txn(c, k.stored);
        ui::TxnDialog d(c, nullptr, id);
        // Set before the method, so the method chosen next is the one that counts even if the
        // change of kind affects the method.
        d.kind_field()->setCurrentText(k.kind);
        d.method_field()->setCurrentText(k.method);
        d.accept();
        const db::Row row = txn(id);
        EXPECT_TRUE(row.is_null(k.cleared));
        EXPECT_EQ(row.text("kind"), k.kind);
        EXPECT_EQ(row.text("method"), k.method);
    }
    // A BTC amount of zero is none.
    ui::TxnDialog d(c, nullptr, std::nullopt, "sale");
    // Only the amount is filled in. The method stays at its default, BTC, and the BTC amount at
    // zero.
    d.amount_field()->setValue(40);
    d.accept();
    // The cases above left their own rows in the table, so the new one is picked by the highest
    // id.
    const db::Row row = *c.query_one("SELECT * FROM finance_txn ORDER BY id DESC LIMIT 1");
    EXPECT_EQ(row.text("method"), "BTC");
    EXPECT_TRUE(row.is_null("btc_amount"));
    EXPECT_EQ(row.text("category"), "product") << "a form without a category shows the kind's first";
}

TEST_F(TxnDialogTest, AZeroAmountIsRefusedAndNothingIsSaved) {
    // A negative amount can be stored by this call, though the editor does not accept one.
    const Id id = finance::insert_txn(c, {.txn_date = "2026-02-03", .kind = "expense", .amount_usd = -5.0});
    // Runs once for a new transaction and once for the stored row, since both ways of saving must
    // refuse a zero.
    for (const std::optional<Id> edited : {std::optional<Id>(), std::optional<Id>(id)}) {
        ui::TxnDialog d(c, nullptr, edited, "expense", "postage");
        EXPECT_EQ(d.amount_field()->value(), 0.0) << "a stored amount below zero loads as 0.00";
        test::BoxAnswers answers({"OK"});
        test::expect_unchanged(db, [&] { d.accept(); });
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "Amount");
        EXPECT_EQ(answers.seen()[0].text, "Enter an amount greater than zero.");
        // A refusal does not accept the dialog, so its caller cannot take it for a save.
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_FALSE(d.saved_amount());
    }
}

TEST_F(TxnDialogTest, AnAddedTransactionIsBookedAndItsAmountKept) {
    // The amount and note are passed in as starting values, as for a restock, and saved without
    // being typed.
    ui::TxnDialog d(c, nullptr, std::nullopt, "expense", "supplies", 45.5, "Restock: Syringes");
    EXPECT_FALSE(d.saved_amount());
    d.date_field()->setDate(QDate(2026, 3, 1));
    // The method is still the default BTC, which is why this amount is kept rather than dropped.
    d.btc_field()->setValue(0.0005);
    d.accept();
    EXPECT_EQ(d.saved_amount(), 45.5);
    const db::Row row = *c.query_one("SELECT * FROM finance_txn");
    EXPECT_EQ(row.text("txn_date"), "2026-03-01");
    EXPECT_EQ(row.text("kind"), "expense");
    EXPECT_EQ(row.real("amount_usd"), 45.5);
    EXPECT_EQ(row.real("btc_amount"), 0.0005);
    EXPECT_EQ(row.text("category"), "supplies");
    EXPECT_EQ(row.text("notes"), "Restock: Syringes");
    // Fields without a value are stored as null, not as empty text or zero.
    EXPECT_TRUE(row.is_null("doc_path") && row.is_null("ext_ref") && row.is_null("supply_id"));
}

TEST_F(TxnDialogTest, EditingARowThatVanishedWarnsAndSavesNothing) {
    const Id id = finance::insert_txn(c, {.txn_date = "2026-02-03", .kind = "expense", .amount_usd = 12.0});
    ui::TxnDialog d(c, nullptr, id);
    // The row is removed after the dialog has loaded it, so the dialog holds an id that no longer
    // points to anything. Deleting it earlier would test opening instead of saving.
    finance::delete_txn(c, id);
    d.amount_field()->setValue(30);
    test::BoxAnswers answers({"OK"});
    // The save must neither report success for an update that hits no row nor insert the
    // transaction again.
    test::expect_unchanged(db, [&] { d.accept(); });
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].text, "This transaction no longer exists, so nothing was saved.");
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.saved_amount());
}

TEST_F(TxnDialogTest, AReceiptIsCopiedUnderItsCategoryAndAFailedCopyLinksTheOriginal) {
    const QString docs = QDir(db.dir()).filePath("docs");
    // Set before the dialog is built, because the copy box is expected to be enabled and ticked
    // from the start.
    settings::set_setting(c, "documents_dir", docs);
    const QString receipt = QDir(db.dir()).filePath("receipt.pdf");
    QFile f(receipt);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF");
    // Closed so that the bytes are on disk before the dialog copies the file.
    f.close();

    ui::TxnDialog d(c, nullptr, std::nullopt, "expense", "shipping/postage", 9.0);
    EXPECT_TRUE(d.copy_box()->isEnabled() && d.copy_box()->isChecked());
    // The padding is dropped before the path is used; with the spaces kept, the file would not be
    // found.
    d.doc_field()->setText("  " + receipt + " ");
    d.accept();
    // The slash in the category becomes an underscore, so the category names one folder and not a
    // folder within a folder. Neither this folder nor docs is created by the test.
    const QString copy = QDir(docs).filePath("shipping_postage/receipt.pdf");
    EXPECT_TRUE(QFileInfo(copy).isFile());
    // The transaction links the copy, so it does not depend on the original staying where it was.
    // The dialog's own field is changed to match.
    EXPECT_EQ(c.query_one("SELECT doc_path FROM finance_txn")->text("doc_path"), copy);
    EXPECT_EQ(d.doc_field()->text(), copy);

    const QString missing = QDir(db.dir()).filePath("gone.pdf");
    ui::TxnDialog failing(c, nullptr, std::nullopt, "sale", "", 5.0);
    // Needed although an empty category is passed in: the form then shows the first category of
    // the kind.
    failing.category_field()->setEditText("");
    failing.doc_field()->setText(missing);
    test::BoxAnswers answers({"OK"});
    failing.accept();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Copy");
    EXPECT_EQ(answers.seen()[0].text, "Couldn't copy the file (no documents folder set, or the source file is "
                                      "missing). Linking the original.");
    EXPECT_EQ(failing.saved_amount(), 5.0) << "a failed copy never stops the save";
    // The path is stored as given even though no file exists there.
    EXPECT_EQ(c.query_one("SELECT doc_path FROM finance_txn ORDER BY id DESC LIMIT 1")->text("doc_path"), missing);
}

TEST_F(TxnDialogTest, ADeleteTheBtcBooksStillUseIsRefusedAndPointsToBtcGains) {
    const Id kept = finance::insert_txn(c, {.txn_date = "2026-02-03", .kind = "sale", .amount_usd = 500.0,
                                            .method = "BTC", .btc_amount = 0.005});
    // Takes the BTC sale into the BTC books, which makes the transaction one that they use.
    btc::import_from_books(c);
    ui::TxnDialog d(c, nullptr, kept);
    {
        // Two boxes come in turn: the question, answered Yes, and then the refusal, answered OK.
        // The refusal thus comes after the confirmation.
        test::BoxAnswers answers({"Yes", "OK"});
        test::expect_unchanged(db, [&] { d.delete_txn(); });
        ASSERT_EQ(answers.seen().size(), 2u);
        EXPECT_EQ(answers.seen()[0].text, "Delete this transaction? This can't be undone.");
        EXPECT_EQ(answers.seen()[0].default_button, "No");
        EXPECT_EQ(answers.seen()[1].title, "Delete transaction");
        EXPECT_TRUE(answers.seen()[1].text.contains("BTC Gains"));
        EXPECT_NE(d.result(), QDialog::Accepted);
    }

    // A cash expense booked after the import, which the BTC books do not use, so its deletion can
    // go through.
    const Id plain = finance::insert_txn(c, {.txn_date = "2026-02-03", .kind = "expense", .amount_usd = 5.0});
    ui::TxnDialog other(c, nullptr, plain);
    {
        // Kept in its own block so that its answers are gone before the ones for Yes are set up.
        test::BoxAnswers no({"No"});
        test::expect_unchanged(db, [&] { other.delete_txn(); });
    }
    test::BoxAnswers yes({"Yes"});
    other.delete_txn();
    EXPECT_EQ(other.result(), QDialog::Accepted);
    EXPECT_FALSE(c.query_one("SELECT id FROM finance_txn WHERE id = ?", {plain}));
    // A deletion accepts the dialog just as a save does. The missing amount is what lets a caller
    // tell the two apart.
    EXPECT_FALSE(other.saved_amount());
}

}  // namespace txn_dialog_tests
