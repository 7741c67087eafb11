// The transactions sharing one order or invoice number. Until the dialog itself is built it says it is not available
// yet; callers construct and run it as they will the finished dialog.
#pragma once

#include "app/core/db.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

namespace cw::ui {

class InvoiceGroupDialog : public QDialog {
    Q_OBJECT
public:
    InvoiceGroupDialog(db::Connection& conn, QString ext_ref, QWidget* parent = nullptr);

private:
    db::Connection& conn_;
};

}  // namespace cw::ui
