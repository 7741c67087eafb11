// The editor of one customer document: a new invoice, quote or packing slip, or a saved one.
// It fills lines from the customer's recent deliveries, shows the totals as the operator
// types, saves through the documents engine and exports the saved document to PDF.
#pragma once

#include "app/clients/documents.h"
#include "app/core/db.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace cw::ui {

class DocumentDialog : public QDialog {
    Q_OBJECT
public:
    // `doc_id` names a saved document to edit (its kind then replaces `kind`); otherwise a new
    // document of `kind`, for `person_id` when given.
    explicit DocumentDialog(db::Connection& conn, QWidget* parent = nullptr,
                            std::optional<std::int64_t> doc_id = std::nullopt,
                            const QString& kind = QStringLiteral("invoice"),
                            std::optional<std::int64_t> person_id = std::nullopt);

    // Where Export PDF writes, asked with the suggested file name: a save dialog by default,
    // answered by tests; nothing when the operator cancels.
    std::function<std::optional<QString>(const QString& suggested_name)> ask_pdf_path;

    // The document this dialog is bound to: the one it opened, or the one its first save made.
    std::optional<std::int64_t> document_id() const { return doc_id_; }

    // The rows read as lines in the table's present layout: a row counts when its first cell
    // is not blank or its quantity is not 0.
    std::vector<documents::DocumentLineInput> lines() const;

    void save();        // Save: save and close as accepted
    void export_pdf();  // Export PDF: save, then write the saved document
    void pull_deliveries();
    void add_line();
    void remove_line();

    QComboBox* type_field() const { return type_; }
    QComboBox* customer_field() const { return customer_; }
    QLineEdit* number_field() const { return number_; }
    QLineEdit* issued_field() const { return issued_; }
    QLineEdit* due_field() const { return due_; }
    QLabel* due_label() const { return due_label_; }
    QLabel* bill_to_label() const { return bill_to_label_; }
    QPlainTextEdit* bill_to_field() const { return bill_to_; }
    QPlainTextEdit* ship_to_field() const { return ship_to_; }
    QTableWidget* lines_table() const { return table_; }
    QDoubleSpinBox* shipping_field() const { return shipping_; }
    QDoubleSpinBox* tax_field() const { return tax_; }
    QLabel* totals_label() const { return totals_; }
    QPlainTextEdit* notes_field() const { return notes_; }

private:
    QString kind() const;  // the kind the Type list shows
    bool is_slip() const { return kind() == "packing_slip"; }
    void lay_out_for_kind();
    void set_rows(const std::vector<documents::DocumentLineInput>& lines);
    void append_row(const documents::DocumentLineInput& line);
    void renew_amounts();
    void renew_totals();
    void renew_placeholder();
    void kind_changed();
    void customer_changed();
    std::int64_t save_form();

    db::Connection& conn_;
    std::optional<std::int64_t> doc_id_;
    documents::BusinessProfile profile_;
    QString layout_kind_;  // the kind the table is laid out for

    QComboBox* type_ = nullptr;
    QComboBox* customer_ = nullptr;
    QLineEdit* number_ = nullptr;
    QLineEdit* issued_ = nullptr;
    QLabel* due_label_ = nullptr;
    QLineEdit* due_ = nullptr;
    QLabel* bill_to_label_ = nullptr;
    QPlainTextEdit* bill_to_ = nullptr;
    QPlainTextEdit* ship_to_ = nullptr;
    QTableWidget* table_ = nullptr;
    QWidget* charges_ = nullptr;
    QDoubleSpinBox* shipping_ = nullptr;
    QDoubleSpinBox* tax_ = nullptr;
    QLabel* totals_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
};

// Writes `doc`'s PDF to `path` on a long job over `over`, then says where ("Saved to:") and
// calls `written`; a file that could not be written is a warning naming the path and why.
void run_document_export(QWidget* over, const documents::Document& doc, const documents::BusinessProfile& profile,
                         const QString& path, std::function<void(const QString& path)> written);

}  // namespace cw::ui
