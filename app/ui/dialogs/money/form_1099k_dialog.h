// "1099-K reconciliation": the 1099-K forms the operator received, each set against the sales
// booked through that app for the year, with the gap to explain and the year's other income.
#pragma once

#include "app/core/db.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace cw::ui {

class Form1099kDialog : public QDialog {
    Q_OBJECT
public:
    explicit Form1099kDialog(db::Connection& conn, QWidget* parent = nullptr);

    // Shows the selected year's forms, warnings and other income again.
    void refresh();
    // "Add 1099-K": stores the entered form (a zero gross is refused with a box) and refreshes.
    void add_form();
    // Asks, then deletes the form shown on table row `row` and refreshes.
    void delete_row(int row);

    QSpinBox* year_field() const { return year_; }
    QComboBox* processor_field() const { return processor_; }
    QDoubleSpinBox* gross_field() const { return gross_; }
    QLineEdit* notes_field() const { return notes_; }
    QPushButton* add_button() const { return add_; }
    QTableWidget* form_table() const { return table_; }
    QLabel* warning_panel() const { return warnings_; }
    QLabel* other_income_line() const { return other_; }

private:
    db::Connection& conn_;
    std::vector<std::int64_t> form_ids_;  // of the table's rows, in order
    QSpinBox* year_ = nullptr;
    QComboBox* processor_ = nullptr;
    QDoubleSpinBox* gross_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QPushButton* add_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* warnings_ = nullptr;
    QLabel* other_ = nullptr;
};

}  // namespace cw::ui
