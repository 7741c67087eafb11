// The read-only order history of one client. Until the dialog itself is built it says it is not available
// yet; callers construct and run it as they will the finished dialog.
#pragma once

#include "app/core/db.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

namespace cw::ui {

class CustomerHistoryDialog : public QDialog {
    Q_OBJECT
public:
    CustomerHistoryDialog(db::Connection& conn, std::int64_t person_id, QWidget* parent = nullptr);

private:
    db::Connection& conn_;
};

}  // namespace cw::ui
