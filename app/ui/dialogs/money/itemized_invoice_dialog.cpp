#include "app/ui/dialogs/money/itemized_invoice_dialog.h"

#include "app/ui/dialogs/unavailable.h"

namespace cw::ui {

ItemizedInvoiceDialog::ItemizedInvoiceDialog(db::Connection& conn, QWidget* parent)
    : QDialog(parent), conn_(conn) {
    fill_unavailable(*this, QStringLiteral("Itemized invoice"));
}

}  // namespace cw::ui
