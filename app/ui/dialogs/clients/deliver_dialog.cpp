#include "app/ui/dialogs/clients/deliver_dialog.h"

#include "app/ui/dialogs/unavailable.h"

namespace cw::ui {

DeliverDialog::DeliverDialog(db::Connection& conn, QWidget* parent, std::optional<std::int64_t>)
    : QDialog(parent), conn_(conn) {
    fill_unavailable(*this, QStringLiteral("Deliver / Sell"));
}

}  // namespace cw::ui
