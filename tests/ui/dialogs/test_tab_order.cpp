// Every dialog opened and tabbed through with real key presses: the focus starts on its first
// control and visits each control in the order the dialog reads (top to bottom, left to right)
// and never stays on one.
#include "app/net/credentials.h"
#include "app/ui/dialogs/clients/convert_dialog.h"
#include "app/ui/dialogs/clients/customer_dialog.h"
#include "app/ui/dialogs/clients/customer_history_dialog.h"
#include "app/ui/dialogs/clients/deliver_dialog.h"
#include "app/ui/dialogs/clients/dose_templates_dialog.h"
#include "app/ui/dialogs/clients/local_promo_dialog.h"
#include "app/ui/dialogs/clients/prospect_dialog.h"
#include "app/ui/dialogs/clients/scan_log_dialog.h"
#include "app/ui/dialogs/inventory/inventory_event_dialog.h"
#include "app/ui/dialogs/inventory/kit_recipe_dialog.h"
#include "app/ui/dialogs/inventory/supply_dialog.h"
#include "app/ui/dialogs/labels/label_dialog.h"
#include "app/ui/dialogs/money/btc_disposal_dialog.h"
#include "app/ui/dialogs/money/btc_lot_dialog.h"
#include "app/ui/dialogs/money/csv_import_dialog.h"
#include "app/ui/dialogs/money/document_dialog.h"
#include "app/ui/dialogs/money/estimated_tax_dialog.h"
#include "app/ui/dialogs/money/itemized_invoice_dialog.h"
#include "app/ui/dialogs/money/txn_dialog.h"
#include "app/ui/dialogs/orders/optimizer_dialog.h"
#include "app/ui/dialogs/orders/order_dialog.h"
#include "app/ui/dialogs/orders/order_message_dialog.h"
#include "app/ui/dialogs/orders/ship_to_dialog.h"
#include "app/ui/dialogs/sourcing/add_from_catalog_dialog.h"
#include "app/ui/dialogs/sourcing/coa_dialog.h"
#include "app/ui/dialogs/sourcing/compare_dialog.h"
#include "app/ui/dialogs/sourcing/offering_dialog.h"
#include "app/ui/dialogs/sourcing/pricelist_import_dialog.h"
#include "app/ui/dialogs/sourcing/product_edit_dialog.h"
#include "app/ui/dialogs/sourcing/supplier_dialog.h"
#include "app/ui/kit/keyboard.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/focus_walk.h"
#include "support/page_loads.h"
#include "support/qt_print.h"
#include "support/temp_db.h"

#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace tab_order_tests {

using namespace cw;

namespace {

using Id = std::int64_t;

// Holds the rows the dialogs are opened on: a product, a supplier, a prospect and an active
// client. They are inserted by the member initialisers, which run in declaration order, so db and
// c must stay above them.
class TabOrderOfDialogs : public ::testing::Test {
protected:
    // The rules go on the application rather than on one dialog, so they have to be in place
    // before a test opens and tabs through any.
    void SetUp() override { ui::install_keyboard_rules(*qApp); }

    test::TempDb db;
    db::Connection& c = db.conn();
    const Id product = test::insert_row(c, "product", {{"code", "BPC"}, {"name", "BPC-157 10 mg"}, {"strength_mg", 10.0},
                                                       {"price_unit", 60.0}, {"price_full_kit", 45.0}, {"tier", 1},
                                                       {"active", 1}});
    const Id supplier = test::insert_row(c, "supplier", {{"name", "Northwind Peptides"}});
    const Id prospect = test::add_person(c, "Avery Lane", "prospect");
    const Id client = test::add_person(c, "Dana Brook", "active");
    // Left empty, which decides where the scan log puts its focus.
    net::MemoryStore store;
};

// Where the dialog's focus starts when it opens, if not on its first control (or on the control
// named `starts_on`), then the breaks of its walk, or that the walk found nothing to visit.
QStringList tab_order_breaks(QWidget* dialog, const QString& starts_on = {}) {
    QStringList breaks;
    // Has to come before the walk, because tabbing moves the focus and would lose where it
    // started.
    if (const QString start = test::focus_start_break(dialog, starts_on); !start.isEmpty()) breaks << start;
    const std::vector<QWidget*> walk = test::tab_walk(dialog);
    // With fewer than two controls there is no order to compare, and the check below would have
    // nothing to complain of. Reporting it keeps a dialog whose Tab key does nothing from passing.
    if (walk.size() < 2) return breaks << QStringLiteral("no Tab order to walk");
    // Appends the breaks one by one to whatever the start check found, so a single run reports
    // both kinds.
    breaks << test::reading_order_breaks(dialog, walk);
    dialog->close();
    return breaks;
}

// Runs the same check over a table of named dialogs. The breaks are collected as text and compared
// with an empty string, so a failure prints what is wrong, and the loop goes on to the remaining
// dialogs.
TEST_F(TabOrderOfDialogs, EveryDialogOpensOnItsFirstControlAndIsTabbedInReadingOrder) {
    // The fixture's rows are still in an open transaction, where other connections to the database
    // file cannot see them. Committing first makes them readable for work done outside this
    // connection.
    c.commit();
    // Holds functions that make the dialogs, not the dialogs themselves. Each is built when its
    // turn comes and destroyed before the next, so two of them do not compete for the focus. The
    // functions capture by reference and must not outlive this test.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<QWidget>()>>> dialogs = {
        {"Add prospect", [&] { return std::make_unique<ui::ProspectDialog>(c); }},
        {"Edit prospect", [&] { return std::make_unique<ui::ProspectDialog>(c, nullptr, prospect); }},
        {"Convert", [&] {
             // Built in a named variable, unlike its neighbours, because the wait has to happen
             // between construction and the first look at the focus.
             auto dialog = std::make_unique<ui::ConvertDialog>(c, prospect);
             test::wait_for_workers();  // its fields take the focus once the form is in
             return dialog;
         }},
        {"Customer", [&] { return std::make_unique<ui::CustomerDialog>(c, client); }},
        {"Customer history", [&] { return std::make_unique<ui::CustomerHistoryDialog>(c, client); }},
        {"Deliver", [&] { return std::make_unique<ui::DeliverDialog>(c, nullptr, client); }},
        {"Dose ladders", [&] { return std::make_unique<ui::DoseTemplatesDialog>(c); }},
        {"Local promo", [&] { return std::make_unique<ui::LocalPromoDialog>(c); }},
        {"Scan log", [&] { return std::make_unique<ui::ScanLogDialog>(c, store); }},
        {"Add event", [&] { return std::make_unique<ui::InventoryEventDialog>(c); }},
        {"Kit recipe", [&] { return std::make_unique<ui::KitRecipeDialog>(c); }},
        {"Supply", [&] { return std::make_unique<ui::SupplyDialog>(c); }},
        {"Labels", [&] { return std::make_unique<ui::LabelDialog>(c, nullptr, product); }},
        {"Add BTC buy", [&] { return std::make_unique<ui::BtcLotDialog>(c); }},
        {"Add BTC disposal", [&] { return std::make_unique<ui::BtcDisposalDialog>(c); }},
        {"Statement import", [&] { return std::make_unique<ui::CsvImportDialog>(c); }},
        {"Invoice", [&] { return std::make_unique<ui::DocumentDialog>(c, nullptr, std::nullopt, "invoice", client); }},
        {"Estimated tax", [&] { return std::make_unique<ui::EstimatedTaxDialog>(c); }},
        {"Itemized invoice", [&] { return std::make_unique<ui::ItemizedInvoiceDialog>(c); }},
        {"Transaction", [&] { return std::make_unique<ui::TxnDialog>(c); }},
        {"Optimizer", [&] { return std::make_unique<ui::OptimizerDialog>(c); }},
        {"New order", [&] { return std::make_unique<ui::OrderDialog>(c); }},
        {"Order message", [&] { return std::make_unique<ui::OrderMessageDialog>("2x BPC-157\nShip to: Dana"); }},
        {"Ship to", [&] { return std::make_unique<ui::ShipToDialog>(c); }},
        {"Add from catalog", [&] { return std::make_unique<ui::AddFromCatalogDialog>(c); }},
        {"Lab result", [&] { return std::make_unique<ui::CoaDialog>(c); }},
        {"Compare", [&] { return std::make_unique<ui::CompareDialog>(c, nullptr, product); }},
        {"Offering", [&] { return std::make_unique<ui::OfferingDialog>(c, supplier); }},
        {"Price list import", [&] { return std::make_unique<ui::PriceListImportDialog>(c, supplier); }},
        {"Product", [&] { return std::make_unique<ui::ProductEditDialog>(c, product); }},
        {"Supplier", [&] { return std::make_unique<ui::SupplierDialog>(c, nullptr, supplier); }},
    };
    // Without a stored token the scan log opens on the token it needs, below the server's address.
    const std::map<std::string, QString> starts_elsewhere = {{"Scan log", QStringLiteral("token_field")}};
    for (const auto& [name, make] : dialogs) {
        // Adds the dialog's name to a failure in this round; the compared text alone does not say
        // which dialog it came from.
        SCOPED_TRACE(name);
        const std::unique_ptr<QWidget> dialog = make();
        // The lookup goes by the name in the table above, so an entry takes effect only if both
        // spellings match exactly.
        const auto elsewhere = starts_elsewhere.find(name);
        // An empty name stands for the usual rule, that the focus starts on the first control.
        const QString starts_on = elsewhere == starts_elsewhere.end() ? QString() : elsewhere->second;
        EXPECT_EQ(tab_order_breaks(dialog.get(), starts_on).join(QStringLiteral("; ")).toStdString(), "");
    }
}

// Pins three neighbours by name, where the general test compares positions. The walk lists
// controls in the order Tab reaches them, so the entries beside the weekly field are the stops
// just before and after it.
TEST_F(TabOrderOfDialogs, AddProspectVisitsWeeklyMgRightAfterTheStage) {
    c.commit();
    ui::ProspectDialog dialog(c);
    const std::vector<QWidget*> walk = test::tab_walk(&dialog);
    // The field is taken as the first double spin box found in the dialog, so another one placed
    // ahead of it would make this test look at the wrong control.
    const auto weekly = std::find(walk.begin(), walk.end(), dialog.findChild<QDoubleSpinBox*>());
    // Fails here if the dialog has no such field or Tab does not reach it; going on would read
    // past the end of the list.
    ASSERT_NE(weekly, walk.end());
    // The step back to the previous control below needs one to exist.
    ASSERT_NE(weekly, walk.begin());
    EXPECT_EQ(test::control_name(*(weekly - 1)), "QComboBox \"Stage\"");
    EXPECT_EQ(test::control_name(*(weekly + 1)), "QComboBox \"Kit tier\"");
}

}  // namespace

}  // namespace tab_order_tests
