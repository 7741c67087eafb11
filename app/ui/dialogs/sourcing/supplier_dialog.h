// Adds or edits one supplier: its name, any number of contacts (one of them primary), default
// lead days, shipping cost per order, payment note, active flag and notes.
#pragma once

#include "app/core/db.h"
#include "app/stock/supplier_registry.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;

namespace cw::ui {

class SupplierDialog;

// One contact line of a supplier dialog: platform, handle or address, optional label, and
// whether it is the primary contact.
class ContactRow : public QWidget {
    Q_OBJECT
public:
    ContactRow(SupplierDialog* dialog, const QString& platform = {}, const QString& value = {},
               const QString& label = {}, bool primary = false);

    // The trimmed texts and the primary flag.
    suppliers::ContactEntry data() const;

    QComboBox* platform_picker() const { return platform_; }
    QLineEdit* value_field() const { return value_; }
    QLineEdit* label_field() const { return label_; }
    QRadioButton* primary_button() const { return primary_; }
    QPushButton* remove_button() const { return remove_; }

private:
    QComboBox* platform_ = nullptr;
    QLineEdit* value_ = nullptr;
    QLineEdit* label_ = nullptr;
    QRadioButton* primary_ = nullptr;
    QPushButton* remove_ = nullptr;
};

class SupplierDialog : public QDialog {
    Q_OBJECT
public:
    // With no `supplier_id` the dialog adds a new supplier.
    explicit SupplierDialog(db::Connection& conn, QWidget* parent = nullptr,
                            std::optional<std::int64_t> supplier_id = std::nullopt);

    // The contact lines in display order.
    const std::vector<ContactRow*>& contact_rows() const { return rows_; }
    // Appends a contact line.
    ContactRow* add_contact(const QString& platform = {}, const QString& value = {}, const QString& label = {},
                            bool primary = false);
    // Removes a line; the last line removed leaves one empty primary line, and a removed
    // primary hands the mark to the first line left.
    void remove_contact(ContactRow* row);

    QLineEdit* name_field() const { return name_; }
    QPushButton* add_contact_button() const { return add_contact_; }
    QSpinBox* lead_field() const { return lead_; }
    QDoubleSpinBox* ship_field() const { return ship_; }
    QLineEdit* payment_field() const { return payment_; }
    QCheckBox* active_box() const { return active_; }
    QPlainTextEdit* notes_field() const { return notes_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    // The supplier saved with its contacts; none until a save went through.
    std::optional<std::int64_t> saved_id() const { return supplier_id_; }

    QButtonGroup* primary_group() const { return primary_group_; }

public slots:
    void accept() override;

private:
    // Keeps the minimum size in step with the number of contact lines.
    void settle();

    db::Connection& conn_;
    std::optional<std::int64_t> supplier_id_;
    std::vector<ContactRow*> rows_;

    QLineEdit* name_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QVBoxLayout* contacts_ = nullptr;
    QButtonGroup* primary_group_ = nullptr;
    QPushButton* add_contact_ = nullptr;
    QSpinBox* lead_ = nullptr;
    QDoubleSpinBox* ship_ = nullptr;
    QLineEdit* payment_ = nullptr;
    QCheckBox* active_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace cw::ui
