#include "app/ui/dialogs/money/form_1099k_dialog.h"

#include "app/ui/dialogs/unavailable.h"

namespace cw::ui {

Form1099kDialog::Form1099kDialog(db::Connection& conn, QWidget* parent)
    : QDialog(parent), conn_(conn) {
    fill_unavailable(*this, QStringLiteral("1099-K reconciliation"));
}

}  // namespace cw::ui
