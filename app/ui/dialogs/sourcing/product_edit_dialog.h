// Edits one product: name, strength, tier, shelf life, dose-page schedule, planning cost, the
// three sell prices and the active flag, with a live line of the margin each price makes
// over the product's landed cost, and buttons that set a price from the price index or from
// a target margin.
#pragma once

#include "app/core/db.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace cw::ui {

class ProductEditDialog : public QDialog {
    Q_OBJECT
public:
    // Throws std::out_of_range when the product does not exist.
    ProductEditDialog(db::Connection& conn, std::int64_t product_id, QWidget* parent = nullptr);

    QLineEdit* name_field() const { return name_; }
    QDoubleSpinBox* strength_field() const { return strength_; }
    QComboBox* unit_picker() const { return unit_; }
    QComboBox* tier_picker() const { return tier_; }
    QSpinBox* shelf_life_field() const { return shelf_; }
    // None in dose-free mode.
    QComboBox* schedule_picker() const { return schedule_; }
    QPushButton* edit_ladders_button() const { return ladders_; }
    QDoubleSpinBox* cost_field() const { return cost_; }
    QDoubleSpinBox* unit_price_field() const { return unit_price_; }
    QDoubleSpinBox* half_price_field() const { return half_price_; }
    QDoubleSpinBox* full_price_field() const { return full_price_; }
    QPushButton* index_button() const { return index_; }
    QPushButton* unit_target_button() const { return unit_target_; }
    QPushButton* half_target_button() const { return half_target_; }
    QPushButton* full_target_button() const { return full_target_; }
    QLabel* margin_label() const { return margin_; }
    QCheckBox* active_box() const { return active_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    // The landed cost per vial taken when the dialog opened.
    double landed() const { return landed_; }

    // The actions of the small buttons, as pressing them runs them.
    void index_unit_price();
    void to_target_margin(const QString& tier);
    void edit_ladders();
    // Recomputes the margin line.
    void update_margins();

public slots:
    void accept() override;

private:
    void fill_schedules(std::optional<std::int64_t> selected);

    db::Connection& conn_;
    std::int64_t product_id_;
    std::optional<db::Row> product_;  // as stored when the dialog opened
    double landed_ = 0.0;
    // The dose_template_id each schedule item stands for (none: chosen by product family).
    std::vector<std::optional<std::int64_t>> schedule_values_;

    QLineEdit* name_ = nullptr;
    QDoubleSpinBox* strength_ = nullptr;
    QComboBox* unit_ = nullptr;
    QComboBox* tier_ = nullptr;
    QSpinBox* shelf_ = nullptr;
    QComboBox* schedule_ = nullptr;
    QPushButton* ladders_ = nullptr;
    QDoubleSpinBox* cost_ = nullptr;
    QDoubleSpinBox* unit_price_ = nullptr;
    QDoubleSpinBox* half_price_ = nullptr;
    QDoubleSpinBox* full_price_ = nullptr;
    QPushButton* index_ = nullptr;
    QPushButton* unit_target_ = nullptr;
    QPushButton* half_target_ = nullptr;
    QPushButton* full_target_ = nullptr;
    QLabel* margin_ = nullptr;
    QCheckBox* active_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace cw::ui
