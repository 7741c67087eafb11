// The manual ledger entry as a real dialog: a product text typed into its picker is what the
// event is recorded on, or it is refused.
#include "app/ui/dialogs/inventory/inventory_event_dialog.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace inventory_event_dialog_tests {

using namespace cw;
using test::insert_row;
using Id = std::int64_t;

namespace {

class EventDialogTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();
    Id aa = 0, bb = 0;

    void SetUp() override {
        aa = insert_row(c, "product", {{"code", "AA"}, {"name", "Alpha"}, {"tier", 1}, {"active", 1}});
        bb = insert_row(c, "product", {{"code", "BB"}, {"name", "Beta"}, {"tier", 1}, {"active", 1}});
        insert_row(c, "person", {{"name", "Ana"}, {"stage", "active"}});
        c.commit();
    }
    // Types `text` over the picker's entry as the operator does.
    static void type_product(ui::InventoryEventDialog& d, const QString& text) {
        QLineEdit* edit = d.product_picker()->lineEdit();
        edit->setFocus();
        edit->selectAll();
        for (const QChar ch : text) {
            // QTest types ASCII only; the dash between code and name goes in as a key's text.
            if (ch.unicode() < 128) QTest::keyClick(edit, ch.toLatin1());
            else QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
    QPushButton* add_event(ui::InventoryEventDialog& d) { return d.buttons()->button(QDialogButtonBox::Ok); }
    std::optional<db::Row> last_event() { return c.query_one("SELECT * FROM inventory_event ORDER BY id DESC LIMIT 1"); }
};

}  // namespace

// The picker puts the chosen product back when focus leaves text that names none, so a click
// on Add Event once recorded the event on that product.
TEST_F(EventDialogTest, ATypedNameOfNoProductIsRefusedAndWritesNothing) {
    ui::InventoryEventDialog d(c);
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    ASSERT_EQ(d.product_picker()->currentText(), QString("AA \u2014 Alpha"));
    EXPECT_EQ(d.person_picker()->itemText(1), QString("Ana"));

    type_product(d, "Gamma");
    {
        test::BoxAnswers answers({"OK"});
        test::expect_unchanged(db, [&] { QTest::mouseClick(add_event(d), Qt::LeftButton); });
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, QString("Product"));
        EXPECT_EQ(answers.seen()[0].text, QString("No product is called \u201cGamma\u201d: pick one from the list."));
        EXPECT_EQ(answers.seen()[0].format, Qt::PlainText);
    }
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.result(), 0);

    // Save without leaving the field: the text is still what counts.
    type_product(d, "Gamma");
    {
        test::BoxAnswers answers({"OK"});
        test::expect_unchanged(db, [&] { d.accept(); });
        EXPECT_EQ(answers.seen().size(), 1u);
    }

    // An emptied field names nothing either.
    d.product_picker()->lineEdit()->selectAll();
    QTest::keyClick(d.product_picker()->lineEdit(), Qt::Key_Backspace);
    {
        test::BoxAnswers answers({"OK"});
        test::expect_unchanged(db, [&] { d.accept(); });
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].text, QString("Pick a product from the list."));
    }

    // A name typed exactly, letter case aside, is that product.
    type_product(d, "bb \u2014 beta");
    d.accept();
    ASSERT_TRUE(last_event());
    EXPECT_EQ(last_event()->integer("product_id"), bb);
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(EventDialogTest, APickAfterARefusalRecordsOnThePickedProduct) {
    ui::InventoryEventDialog d(c);
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    type_product(d, "Gamma");
    {
        test::BoxAnswers answers({"OK"});
        QTest::mouseClick(add_event(d), Qt::LeftButton);
        ASSERT_EQ(answers.seen().size(), 1u);
    }
    // The pick is of the entry chosen before, from the pop-up that typing opens.
    type_product(d, "Alph");
    QAbstractItemView* popup = d.product_picker()->completer()->popup();
    ASSERT_TRUE(popup->isVisible());
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(d.product_picker()->currentText(), QString("AA — Alpha"));
    QTest::mouseClick(add_event(d), Qt::LeftButton);
    ASSERT_TRUE(last_event());
    EXPECT_EQ(last_event()->integer("product_id"), aa);
    EXPECT_DOUBLE_EQ(last_event()->real("qty_in"), 1.0);
}

// The person picker is sized by its minimum length, not by measuring every name: with thousands
// of people that measuring held the window as the dialog first showed. A name far longer than
// the rest widens nothing.
TEST_F(EventDialogTest, APersonsLongNameDoesNotWidenThePicker) {
    const QString long_name = QString("Bartholomew ").repeated(20).trimmed();
    insert_row(c, "person", {{"name", long_name}, {"stage", "active"}});
    c.commit();
    ui::InventoryEventDialog d(c);
    QComboBox* person = d.person_picker();
    ASSERT_GE(person->findText(long_name), 0);
    EXPECT_LT(person->sizeHint().width(), person->fontMetrics().horizontalAdvance(long_name) / 2);
}

}  // namespace inventory_event_dialog_tests
