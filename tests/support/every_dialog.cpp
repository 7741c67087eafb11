/*
 * Builds the dialogs of the application one at a time for tests that go through them all.
 * DialogBook first puts a product, a supplier, a prospect and a client into the database and keeps
 * their ids; every_dialog then returns a list that pairs a label with a function making one dialog
 * from that book. Nothing is constructed until such a function is called, and each call gives a
 * new dialog owned by the caller. Dialogs that show an existing record get an id from the book, so
 * the book has to be filled before and stay alive throughout.
 */
#include "support/every_dialog.h"
#include "support/page_loads.h"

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
#include "support/client_book.h"
#include "support/db_checks.h"

namespace cw::test {

// The ids come straight from the inserts, so the members are ready for use as soon as the
// constructor ends. Members are initialised in the order the class declares them, not the order
// written here, so no initialiser should rely on the id of another; each uses the parameter `c`
// alone.
DialogBook::DialogBook(db::Connection& c)
    : conn(c),
      product(insert_row(c, "product", {{"code", "BPC"}, {"name", "BPC-157 10 mg"}, {"strength_mg", 10.0},
                                        {"price_unit", 60.0}, {"price_full_kit", 45.0}, {"tier", 1}, {"active", 1}})),
      supplier(insert_row(c, "supplier", {{"name", "Northwind Peptides"}})),
      prospect(add_person(c, "Avery Lane", "prospect")),
      client(add_person(c, "Dana Brook", "active")) {
    // insert_row leaves its row uncommitted, while add_person commits. This call makes sure that
    // the product and supplier are committed too, whichever member was initialised last, so other
    // connections to the file can see them.
    c.commit();
}

// The functions hold `book` by reference: it must outlive the returned list and every call made
// through it. The labels are string literals and need no owner.
std::vector<std::pair<const char*, DialogMaker>> every_dialog(DialogBook& book) {
    // Prospect appears twice because one class serves both adding and editing, depending on
    // whether it is given an id. Constructors differ in where the id goes: some take it right
    // after the connection, others after a null argument, so check the constructor when adding an
    // entry. Order message works from a fixed text and is the one entry that captures no book.
    return {
        {"Add prospect", [&book] { return std::make_unique<ui::ProspectDialog>(book.conn); }},
        {"Edit prospect", [&book] { return std::make_unique<ui::ProspectDialog>(book.conn, nullptr, book.prospect); }},
        {"Convert", [&book] {
             // The one entry that does more than construct. Its form is filled by background work,
             // so the dialog is handed over only when that has ended; a caller that got it sooner
             // could look for the focus before any field can take it.
             auto dialog = std::make_unique<ui::ConvertDialog>(book.conn, book.prospect);
             wait_for_workers();  // its fields take the focus once the form is in
             return dialog;
         }},
        {"Customer", [&book] { return std::make_unique<ui::CustomerDialog>(book.conn, book.client); }},
        {"Customer history", [&book] { return std::make_unique<ui::CustomerHistoryDialog>(book.conn, book.client); }},
        {"Deliver", [&book] { return std::make_unique<ui::DeliverDialog>(book.conn, nullptr, book.client); }},
        {"Dose ladders", [&book] { return std::make_unique<ui::DoseTemplatesDialog>(book.conn); }},
        {"Local promo", [&book] { return std::make_unique<ui::LocalPromoDialog>(book.conn); }},
        {"Scan log", [&book] { return std::make_unique<ui::ScanLogDialog>(book.conn, book.store); }},
        {"Add event", [&book] { return std::make_unique<ui::InventoryEventDialog>(book.conn); }},
        {"Kit recipe", [&book] { return std::make_unique<ui::KitRecipeDialog>(book.conn); }},
        {"Supply", [&book] { return std::make_unique<ui::SupplyDialog>(book.conn); }},
        {"Labels", [&book] { return std::make_unique<ui::LabelDialog>(book.conn, nullptr, book.product); }},
        {"Add BTC buy", [&book] { return std::make_unique<ui::BtcLotDialog>(book.conn); }},
        {"Add BTC disposal", [&book] { return std::make_unique<ui::BtcDisposalDialog>(book.conn); }},
        {"Statement import", [&book] { return std::make_unique<ui::CsvImportDialog>(book.conn); }},
        {"Invoice", [&book] { return std::make_unique<ui::DocumentDialog>(book.conn, nullptr, std::nullopt, "invoice", book.client); }},
        {"Estimated tax", [&book] { return std::make_unique<ui::EstimatedTaxDialog>(book.conn); }},
        {"Itemized invoice", [&book] { return std::make_unique<ui::ItemizedInvoiceDialog>(book.conn); }},
        {"Transaction", [&book] { return std::make_unique<ui::TxnDialog>(book.conn); }},
        {"Optimizer", [&book] { return std::make_unique<ui::OptimizerDialog>(book.conn); }},
        {"New order", [&book] { return std::make_unique<ui::OrderDialog>(book.conn); }},
        {"Order message", [] { return std::make_unique<ui::OrderMessageDialog>("2x BPC-157\nShip to: Dana"); }},
        {"Ship to", [&book] { return std::make_unique<ui::ShipToDialog>(book.conn); }},
        {"Add from catalog", [&book] { return std::make_unique<ui::AddFromCatalogDialog>(book.conn); }},
        {"Lab result", [&book] { return std::make_unique<ui::CoaDialog>(book.conn); }},
        {"Compare", [&book] { return std::make_unique<ui::CompareDialog>(book.conn, nullptr, book.product); }},
        {"Offering", [&book] { return std::make_unique<ui::OfferingDialog>(book.conn, book.supplier); }},
        {"Price list import", [&book] { return std::make_unique<ui::PriceListImportDialog>(book.conn, book.supplier); }},
        {"Product", [&book] { return std::make_unique<ui::ProductEditDialog>(book.conn, book.product); }},
        {"Supplier", [&book] { return std::make_unique<ui::SupplierDialog>(book.conn, nullptr, book.supplier); }},
    };
}

}  // namespace cw::test
