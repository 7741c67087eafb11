// The fulfilment recipe editor: the global lines every delivery ships with and, per product,
// the lines that override them. Every change is written at once; there is nothing to save.
#pragma once

#include "app/core/db.h"

#include <QDialog>

#include <cstdint>
#include <optional>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QTableWidget;

namespace cw::ui {

class KitRecipeDialog : public QDialog {
    Q_OBJECT
public:
    explicit KitRecipeDialog(db::Connection& conn, QWidget* parent = nullptr);

    QComboBox* scope_picker() const { return scope_; }
    QTableWidget* recipe_table() const { return table_; }
    QComboBox* kind_picker() const { return kind_; }
    QComboBox* item_picker() const { return item_; }
    QDoubleSpinBox* per_vial_field() const { return per_vial_; }
    QDoubleSpinBox* per_order_field() const { return per_order_; }
    QDoubleSpinBox* per_shot_field() const { return per_shot_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* seed_button() const { return seed_; }
    // The product of the scope shown; none for the global default.
    std::optional<std::int64_t> scope() const;
    // The recipe line ids in table order.
    const std::vector<std::int64_t>& line_ids() const { return line_ids_; }

    void reload();
    void add_line();
    void seed();
    void remove_line(std::int64_t line_id);

private:
    void fill_items();
    void rate_edited(int row, int column);

    db::Connection& conn_;
    std::vector<std::int64_t> scope_ids_;  // product per scope entry after the first
    std::vector<std::int64_t> line_ids_;
    std::vector<bool> dynamic_;            // per row: the per-vial rate comes from the settings
    std::vector<double> stored_per_vial_;  // per row
    std::vector<std::int64_t> item_ids_;
    bool filling_ = false;

    QComboBox* scope_ = nullptr;
    QTableWidget* table_ = nullptr;
    QComboBox* kind_ = nullptr;
    QComboBox* item_ = nullptr;
    QDoubleSpinBox* per_vial_ = nullptr;
    QDoubleSpinBox* per_order_ = nullptr;
    QDoubleSpinBox* per_shot_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* seed_ = nullptr;
};

}  // namespace cw::ui
