#include "app/ui/dialogs/money/invoice_group_dialog.h"

#include "app/ui/dialogs/unavailable.h"

namespace cw::ui {

InvoiceGroupDialog::InvoiceGroupDialog(db::Connection& conn, QString ext_ref, QWidget* parent)
    : QDialog(parent), conn_(conn) {
    fill_unavailable(*this, QStringLiteral("Invoice ") + ext_ref);
}

}  // namespace cw::ui
