// One supplier invoice entered line by line: each line an expense in its own category, with the
// invoice's tax and shipping, tied together by the order or invoice number and the invoice
// file; a line can receive its quantity into a consumable supply, an existing one or one made
// from the line. A retailer's order-summary PDF can pre-fill the form.
#pragma once

#include "app/core/db.h"
#include "app/ops/purchasing.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace cw::ui {

class ItemizedInvoiceDialog : public QDialog {
    Q_OBJECT
public:
    explicit ItemizedInvoiceDialog(db::Connection& conn, QWidget* parent = nullptr);

    // The grid read as invoice lines, in grid order: a row with no description, no amount above
    // 0 and no quantity above 0 is passed over; a row without an amount but with a quantity and
    // a unit price costs their product, rounded to cents.
    std::vector<purchasing::InvoiceLine> lines() const;

    // Record invoice: books the lines and closes as accepted; with no line it warns and stays.
    void accept() override;
    // Import from PDF…: pre-fills the form from the order summary named in the file field (a
    // file dialog asks when it is empty).
    void import_pdf();
    void add_line();
    void remove_line();

    QLineEdit* source_field() const { return source_; }
    QLineEdit* ref_field() const { return ref_; }
    QDateEdit* date_field() const { return date_; }
    QComboBox* method_field() const { return method_; }
    QLineEdit* file_field() const { return file_; }
    QCheckBox* copy_box() const { return copy_; }
    QTableWidget* lines_table() const { return table_; }
    QDoubleSpinBox* tax_field() const { return tax_; }
    QDoubleSpinBox* shipping_field() const { return shipping_; }
    QLabel* total_label() const { return total_; }
    // The Category and Receive-into-supply pickers of a grid row.
    QComboBox* category_picker(int row) const;
    QComboBox* supply_picker(int row) const;

private:
    void append_row(const QString& description = {}, const QString& amount = {});
    void recompute();
    void browse();

    db::Connection& conn_;
    QStringList categories_;
    std::vector<purchasing::InvoiceForm::Supply> supplies_;
    QString documents_dir_;

    QLineEdit* source_ = nullptr;
    QLineEdit* ref_ = nullptr;
    QDateEdit* date_ = nullptr;
    QComboBox* method_ = nullptr;
    QLineEdit* file_ = nullptr;
    QCheckBox* copy_ = nullptr;
    QTableWidget* table_ = nullptr;
    QDoubleSpinBox* tax_ = nullptr;
    QDoubleSpinBox* shipping_ = nullptr;
    QLabel* total_ = nullptr;
};

}  // namespace cw::ui
