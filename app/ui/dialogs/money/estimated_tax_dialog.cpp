#include "app/ui/dialogs/money/estimated_tax_dialog.h"

#include "app/ui/dialogs/unavailable.h"

namespace cw::ui {

EstimatedTaxDialog::EstimatedTaxDialog(db::Connection& conn, QWidget* parent)
    : QDialog(parent), conn_(conn) {
    fill_unavailable(*this, QStringLiteral("Estimated quarterly tax"));
}

}  // namespace cw::ui
