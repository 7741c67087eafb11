// What the operator typed is what a dialog saves: every dialog that saves a figure typed in a
// spin box refuses to save while the box shows text that is not its value ("-" left by "-5" in
// a box that starts at 0), naming the field, staying open and writing nothing, whether the
// save comes from Return in the box or a click on the save button; and a typed date that is
// no real day is refused as typed rather than changed into another day. Real key presses on
// the real dialogs, with the keyboard rules of the application.
#include "app/core/dates.h"
#include "app/ui/dialogs/clients/convert_dialog.h"
#include "app/ui/dialogs/clients/customer_dialog.h"
#include "app/ui/dialogs/clients/deliver_dialog.h"
#include "app/ui/dialogs/clients/prospect_dialog.h"
#include "app/ui/dialogs/inventory/inventory_event_dialog.h"
#include "app/ui/dialogs/inventory/kit_recipe_dialog.h"
#include "app/ui/dialogs/inventory/supply_dialog.h"
#include "app/ui/dialogs/money/btc_disposal_dialog.h"
#include "app/ui/dialogs/money/btc_lot_dialog.h"
#include "app/ui/dialogs/money/document_dialog.h"
#include "app/ui/dialogs/money/form_1099k_dialog.h"
#include "app/ui/dialogs/money/itemized_invoice_dialog.h"
#include "app/ui/dialogs/money/txn_dialog.h"
#include "app/ui/dialogs/orders/order_dialog.h"
#include "app/ui/dialogs/sourcing/add_from_catalog_dialog.h"
#include "app/ui/dialogs/sourcing/offering_dialog.h"
#include "app/ui/dialogs/sourcing/product_edit_dialog.h"
#include "app/ui/dialogs/sourcing/supplier_dialog.h"
#include "app/ui/kit/keyboard.h"
#include "support/box_answers.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/qt_print.h"
#include "support/temp_db.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace typed_entries_tests {

using namespace cw;

namespace {

using Id = std::int64_t;

class TypedEntries : public ::testing::Test {
protected:
    void SetUp() override { ui::install_keyboard_rules(*qApp); }

    test::TempDb db;
    db::Connection& c = db.conn();
    const Id product = test::insert_row(c, "product", {{"code", "BPC"}, {"name", "BPC-157 10 mg"}, {"strength_mg", 10.0},
                                                       {"price_unit", 60.0}, {"price_full_kit", 45.0}, {"tier", 1},
                                                       {"active", 1}});
    const Id supplier = test::insert_row(c, "supplier", {{"name", "Northwind Peptides"}});
    const Id prospect = test::add_person(c, "Avery Lane", "prospect", {{"product_id", product}});
    const Id client = test::add_person(c, "Dana Brook", "active", {{"product_id", product}});
};

// The spin box or date field a form label (or, without one, the accessible name) stands for.
template <typename Field>
Field* field_called(QWidget* dialog, const QString& name) {
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->text() == name && label->buddy())
            if (auto* field = qobject_cast<Field*>(label->buddy())) return field;
    for (Field* field : dialog->findChildren<Field*>())
        if (field->accessibleName() == name) return field;
    return nullptr;
}

void show_active(QWidget* dialog) {
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    test::wait_for_workers();  // a dialog's read of its choice, which its save waits for
}

// The button that saves: the one named, else the accept button of the dialog's button box.
QAbstractButton* save_button(QWidget* dialog, const QString& text) {
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        if (!text.isEmpty() && b->text() == text) return b;
    if (!text.isEmpty()) return nullptr;
    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) return b;
    return nullptr;
}

void type_into(QWidget* field, const QString& text) {
    field->setFocus(Qt::TabFocusReason);
    if (auto* box = qobject_cast<QAbstractSpinBox*>(field)) box->selectAll();
    QTest::keyClicks(field, text);
}

}  // namespace

TEST_F(TypedEntries, NoDialogSavesAFigureItsFieldDoesNotShow) {
    c.commit();
    struct Case {
        const char* dialog;
        std::function<std::unique_ptr<QWidget>()> open;
        QString field;
        QString button = {};  // its save button, when that is not the default one
    };
    const std::vector<Case> cases = {
        {"Deliver / Sell", [&] { return std::make_unique<ui::DeliverDialog>(c, nullptr, client); }, "Vials"},
        {"Deliver / Sell", [&] { return std::make_unique<ui::DeliverDialog>(c, nullptr, client); }, "Price"},
        {"Convert", [&] { return std::make_unique<ui::ConvertDialog>(c, prospect); }, "Vials delivered now"},
        {"Customer", [&] { return std::make_unique<ui::CustomerDialog>(c, client); }, "Vials on hand"},
        {"Add prospect", [&] { return std::make_unique<ui::ProspectDialog>(c); }, "Weekly mg"},
        {"Add inventory event", [&] { return std::make_unique<ui::InventoryEventDialog>(c); }, "Quantity (vials)"},
        {"Supply", [&] { return std::make_unique<ui::SupplyDialog>(c); }, "Last price"},
        {"Add BTC buy", [&] { return std::make_unique<ui::BtcLotDialog>(c); }, "BTC amount"},
        {"Add BTC disposal", [&] { return std::make_unique<ui::BtcDisposalDialog>(c); }, "BTC disposed"},
        {"Add transaction", [&] { return std::make_unique<ui::TxnDialog>(c); }, "Amount (USD)"},
        {"Invoice", [&] { return std::make_unique<ui::DocumentDialog>(c, nullptr, std::nullopt, "invoice", client); },
         "Shipping", "Save"},
        {"Itemized invoice", [&] { return std::make_unique<ui::ItemizedInvoiceDialog>(c); }, "Tax"},
        {"New order", [&] { return std::make_unique<ui::OrderDialog>(c); }, "Shipping"},
        {"Add from catalog", [&] { return std::make_unique<ui::AddFromCatalogDialog>(c); }, "Sell $/vial"},
        {"Offering", [&] { return std::make_unique<ui::OfferingDialog>(c, supplier); }, "Cost / vial"},
        {"Product", [&] { return std::make_unique<ui::ProductEditDialog>(c, product); }, "Cost / vial"},
        {"Supplier", [&] { return std::make_unique<ui::SupplierDialog>(c, nullptr, supplier); }, "Ship cost"},
        {"Kit recipe", [&] { return std::make_unique<ui::KitRecipeDialog>(c); }, "Per vial", "Add"},
        {"1099-K", [&] { return std::make_unique<ui::Form1099kDialog>(c); }, "Gross", "Add 1099-K"},
    };
    for (const Case& k : cases) {
        // Return reaches the save only where the save is the default button.
        for (const bool by_return : {true, false}) {
            if (by_return && !k.button.isEmpty()) continue;
            SCOPED_TRACE(std::string(k.dialog) + " \u00b7 " + k.field.toStdString() + (by_return ? " \u00b7 Return" : " \u00b7 click"));
            const std::unique_ptr<QWidget> dialog = k.open();
            show_active(dialog.get());
            auto* field = field_called<QAbstractSpinBox>(dialog.get(), k.field);
            ASSERT_NE(field, nullptr);
            QAbstractButton* save = save_button(dialog.get(), k.button);
            ASSERT_NE(save, nullptr);
            ASSERT_TRUE(save->isEnabled());

            type_into(field, "-5");
            ASSERT_EQ(field->text().contains("-5"), false) << "the box took -5: choose a box that starts at 0";
            test::BoxAnswers boxes({"OK"});
            test::expect_unchanged(db, [&] {
                if (by_return)
                    QTest::keyClick(field, Qt::Key_Return);
                else
                    QTest::mouseClick(save, Qt::LeftButton);
            });
            ASSERT_EQ(boxes.seen().size(), 1u);
            EXPECT_EQ(boxes.seen()[0].title, "Check entry");
            EXPECT_TRUE(boxes.seen()[0].text.startsWith(k.field + QString::fromUtf8(" shows \u201c-\u201d, which is not a figure from ")))
                << boxes.seen()[0].text.toStdString();
            EXPECT_TRUE(boxes.seen()[0].text.endsWith("Nothing was saved: type the figure again."));
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(field->text().contains('-')) << "the typed text was replaced";
            dialog->close();
        }
    }
}

// Add transaction: the digits of 30 February, typed straight or part by part with Tab between,
// stay 2025-02-30 in the Date field (not 2025-02-03, not the 2nd of this month with 30 in
// Amount) and are refused before anything is saved; a real day typed the same way is taken and
// Tab after its last part moves on to Amount.
TEST_F(TypedEntries, ATypedDayThatIsNoRealDayIsRefusedNotChanged) {
    c.commit();
    struct Case {
        const char* typing;
        std::vector<QString> parts;  // typed with Tab between them
    };
    const Case cases[] = {{"digits", {"20250230"}}, {"parts", {"2025", "02", "30"}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typing);
        ui::TxnDialog dialog(c);
        show_active(&dialog);
        auto* date = field_called<QDateEdit>(&dialog, "Date");
        auto* amount = field_called<QDoubleSpinBox>(&dialog, "Amount (USD)");
        ASSERT_TRUE(date && amount);
        const QString amount_before = amount->text();
        date->setFocus(Qt::TabFocusReason);
        for (std::size_t i = 0; i < k.parts.size(); ++i) {
            if (i > 0) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClicks(QApplication::focusWidget(), k.parts[i]);
        }
        EXPECT_EQ(QApplication::focusWidget(), date);
        EXPECT_EQ(date->text(), "2025-02-30");
        EXPECT_EQ(amount->text(), amount_before);
        // Going back over the parts and forward again leaves the day as typed.
        for (const auto& [key, modifiers] : {std::pair{Qt::Key_Backtab, Qt::ShiftModifier},
                                             std::pair{Qt::Key_Tab, Qt::ShiftModifier},
                                             std::pair{Qt::Key_Tab, Qt::NoModifier},
                                             std::pair{Qt::Key_Tab, Qt::NoModifier}}) {
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
            EXPECT_EQ(QApplication::focusWidget(), date);
            EXPECT_EQ(date->text(), "2025-02-30");
        }
        EXPECT_EQ(date->currentSectionIndex(), 2);
        if (k.parts.size() > 1) {
            // A month typed after going back makes it a real day.
            QTest::keyClick(date, Qt::Key_Backtab, Qt::ShiftModifier);
            QTest::keyClicks(date, "03");
            EXPECT_EQ(date->text(), "2025-03-30");
            EXPECT_EQ(date->date(), QDate(2025, 3, 30));
            // And back to February, which it is not.
            QTest::keyClick(date, Qt::Key_Backtab, Qt::ShiftModifier);
            QTest::keyClicks(date, "02");
            EXPECT_EQ(date->text(), "2025-02-30");
            QTest::keyClick(date, Qt::Key_Tab);
        }
        amount->setValue(12.5);  // the save would go through but for the day

        test::BoxAnswers boxes({"OK"});
        test::expect_unchanged(db, [&] { QTest::keyClick(date, Qt::Key_Return); });
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].text, QString::fromUtf8("Date shows \u201c2025-02-30\u201d, which is not a real day. "
                                                          "Nothing was saved: type the date again."));
        EXPECT_TRUE(dialog.isVisible());
        // A click on the save, which takes the focus from the field, keeps what was typed and is
        // refused alike.
        test::BoxAnswers again({"OK"});
        test::expect_unchanged(db, [&] {
            QTest::mouseClick(save_button(&dialog, {}), Qt::LeftButton);
            EXPECT_EQ(date->text(), "2025-02-30");
        });
        EXPECT_EQ(boxes.seen().size() + again.seen().size(), 2u);  // the first one still listens
        EXPECT_TRUE(dialog.isVisible());
    }

    ui::TxnDialog dialog(c);
    show_active(&dialog);
    auto* date = field_called<QDateEdit>(&dialog, "Date");
    auto* amount = field_called<QDoubleSpinBox>(&dialog, "Amount (USD)");
    date->setFocus(Qt::TabFocusReason);
    for (const char* part : {"2025", "02", "28"}) {
        if (QString(part) != "2025") QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), part);
    }
    EXPECT_EQ(date->date(), QDate(2025, 2, 28));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), amount);
    QTest::keyClicks(amount, "30");
    QTest::keyClick(amount, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const auto saved = c.query_one("SELECT txn_date, amount_usd FROM finance_txn");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->text("txn_date"), "2025-02-28");
    EXPECT_EQ(saved->real("amount_usd"), 30.0);
}

}  // namespace typed_entries_tests
