#include "app/ui/dialogs/clients/customer_history_dialog.h"

#include "app/ui/dialogs/unavailable.h"

namespace cw::ui {

CustomerHistoryDialog::CustomerHistoryDialog(db::Connection& conn, std::int64_t, QWidget* parent)
    : QDialog(parent), conn_(conn) {
    fill_unavailable(*this, QStringLiteral("Order history"));
}

}  // namespace cw::ui
