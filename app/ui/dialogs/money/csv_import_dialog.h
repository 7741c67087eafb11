// "Import payments from CSV": a payment app's statement read as candidate sales, the money
// received listed with a box each, and the ticked rows booked under the chosen method once
// each (re-importing the same file books nothing twice).
#pragma once

#include "app/books/statement_import.h"
#include "app/core/db.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QAbstractItemModel;
class QTableView;

namespace cw::ui {

class CsvImportDialog : public QDialog {
    Q_OBJECT
public:
    explicit CsvImportDialog(db::Connection& conn, QWidget* parent = nullptr);

    // The statement to open: a file dialog by default, answered by tests; none when cancelled.
    std::function<std::optional<QString>()> ask_csv_path;

    // "Choose CSV File…": asks for a file and loads it.
    void choose_file();
    // Reads and lists a statement; a file that cannot be read is said in a box and the dialog
    // keeps what it showed.
    void load_file(const QString& path);
    // "Import Checked as Sales": books the ticked rows under the selected method and closes.
    void import_checked();

    // The listed rows whose box is ticked, in the table's order.
    std::vector<statement_import::StatementRow> checked_rows() const;
    // The money received listed, one row each: a box (ticked unless the row has a reason,
    // which is its text), the day, the amount, the payer and the note. The rows the dialog
    // holds are the model's; closing the dialog lets them go.
    QAbstractItemModel* rows_model() const;

    QPushButton* choose_button() const { return choose_; }
    QLabel* file_label() const { return file_; }
    QComboBox* method_field() const { return method_; }
    QLabel* day_first_note() const { return day_first_; }
    QLabel* read_as_note() const { return read_as_; }
    QLabel* replaced_note() const { return replaced_; }
    QTableView* row_table() const { return table_; }
    QLabel* summary_line() const { return summary_; }
    QPushButton* import_button() const { return import_; }

    class Listed;  // the rows shown, as the table's model
    // What a read hands the window: how the file was read, and the money received it lists.
    struct Reading;

private:
    void show_statement(const Reading& reading);
    // Lets go of the rows listed (the dialog closed): the table is empty and its memory freed.
    void forget_rows();

    db::Connection& conn_;
    Listed* listed_ = nullptr;
    QPushButton* choose_ = nullptr;
    QLabel* file_ = nullptr;
    QComboBox* method_ = nullptr;
    QLabel* day_first_ = nullptr;
    QLabel* read_as_ = nullptr;
    QLabel* replaced_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* import_ = nullptr;
};

}  // namespace cw::ui
