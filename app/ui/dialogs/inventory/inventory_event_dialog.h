// One stock-ledger event recorded by hand: a restock, a delivery or use, a reservation, a
// loan or a correction. It is only a ledger row: it books no sale and moves no snapshot.
#pragma once

#include "app/core/db.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace cw::ui {

class OptionalDateEdit;

class InventoryEventDialog : public QDialog {
    Q_OBJECT
public:
    // A movement type the operator may record, with the column its quantity goes to, the
    // status it presets and the hint shown under it.
    struct EventType {
        QString type;
        QString column;  // qty_in, qty_out or qty_reserved
        QString status;
        QString hint;
    };
    static const std::vector<EventType> TYPES;

    explicit InventoryEventDialog(db::Connection& conn, QWidget* parent = nullptr);

    QComboBox* product_picker() const { return product_; }
    QComboBox* type_picker() const { return type_; }
    QLabel* hint_label() const { return hint_; }
    QDateEdit* date_field() const { return date_; }
    QDoubleSpinBox* quantity_field() const { return qty_; }
    QComboBox* person_picker() const { return person_; }
    QLineEdit* source_field() const { return source_; }
    OptionalDateEdit* due_field() const { return due_; }
    QComboBox* status_picker() const { return status_; }
    QCheckBox* borrowable_box() const { return borrowable_; }
    QLineEdit* notes_field() const { return notes_; }
    QDialogButtonBox* buttons() const { return buttons_; }

public slots:
    void accept() override;

private:
    void choose_type(int index);
    // The picker's entry the product text names (exactly, letter case aside), else -1.
    int chosen_product() const;

    db::Connection& conn_;
    std::vector<std::int64_t> product_ids_;
    QComboBox* product_ = nullptr;
    QComboBox* type_ = nullptr;
    QLabel* hint_ = nullptr;
    QDateEdit* date_ = nullptr;
    QDoubleSpinBox* qty_ = nullptr;
    QComboBox* person_ = nullptr;
    QLineEdit* source_ = nullptr;
    OptionalDateEdit* due_ = nullptr;
    QComboBox* status_ = nullptr;
    QCheckBox* borrowable_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace cw::ui
