// Assigns a supplier and a batch to an on-shelf lot's in-event: they then lead the lot's
// provenance; "— none —" with an empty batch returns it to its own.
#pragma once

#include "app/core/db.h"
#include "app/stock/fifo.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace cw::ui {

class LotSourceDialog : public QDialog {
    Q_OBJECT
public:
    LotSourceDialog(db::Connection& conn, const fifo::SourceLot& lot, QWidget* parent = nullptr);

    QLabel* info_label() const { return info_; }
    QComboBox* supplier_picker() const { return supplier_; }
    QLineEdit* batch_field() const { return batch_; }
    QDialogButtonBox* buttons() const { return buttons_; }

public slots:
    void accept() override;

private:
    db::Connection& conn_;
    fifo::SourceLot lot_;
    QLabel* info_ = nullptr;
    QComboBox* supplier_ = nullptr;
    QLineEdit* batch_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace cw::ui
