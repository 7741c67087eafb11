// The "Deliver / Sell" dialog for one client. Until the dialog itself is built it says it is not available
// yet; callers construct and run it as they will the finished dialog.
#pragma once

#include "app/core/db.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

namespace cw::ui {

class DeliverDialog : public QDialog {
    Q_OBJECT
public:
    explicit DeliverDialog(db::Connection& conn, QWidget* parent = nullptr,
                           std::optional<std::int64_t> person_id = std::nullopt);

private:
    db::Connection& conn_;
};

}  // namespace cw::ui
