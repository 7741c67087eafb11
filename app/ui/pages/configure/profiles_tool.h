// The "Demand Planning" tool of the Configure page: the flat planning rate of each product,
// and the operator's own demand models of run and pause phases. The phases being edited live
// only in the tool until "Save Demand Model"; every refresh reloads the chosen model from the
// database, so unsaved phases are dropped when the tab is shown again.
#pragma once

#include "app/clients/demand_plans.h"
#include "app/core/db.h"
#include "app/ui/kit/page.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace cw::ui {

class ProfilesTool : public Page {
    Q_OBJECT
public:
    // One phase of the model being edited.
    struct WorkingPhase {
        QString phase_type = {};  // "run" or "pause"
        std::int64_t duration_days = 0;
        double planned_vials_per_30_days = 0.0;
        std::optional<double> planned_units_per_30_days = {};  // with units_per_vial: entered by unit yield
        std::optional<double> units_per_vial = {};
        QString note = {};
    };

    // Builds the tool and fills it once.
    explicit ProfilesTool(db::Connection& conn, QWidget* parent = nullptr);

    // Reloads the rates, the product pickers and the models; the chosen model is loaded again
    // as stored.
    void refresh() override;

    // The operator's actions, as the buttons run them.
    void save_rate();
    void add_phase();
    void remove_last_phase();
    void new_model();
    void save_model();
    void delete_model();

    QComboBox* rate_product() const { return rate_product_; }
    QDoubleSpinBox* rate() const { return rate_; }
    QTableWidget* rate_table() const { return rate_table_; }
    QComboBox* model_picker() const { return model_picker_; }
    QComboBox* model_product() const { return model_product_; }
    QLineEdit* model_name() const { return name_; }
    QCheckBox* repeat() const { return repeat_; }
    QCheckBox* is_default() const { return default_; }
    QComboBox* phase_type() const { return phase_type_; }
    QSpinBox* duration() const { return duration_; }
    QDoubleSpinBox* planned_vials() const { return planned_; }
    QLineEdit* phase_note() const { return phase_note_; }
    QCheckBox* use_yield() const { return use_yield_; }
    QDoubleSpinBox* units_per_30_days() const { return units_30_; }
    QDoubleSpinBox* units_per_vial() const { return units_vial_; }
    QLabel* yield_result() const { return yield_result_; }
    QTableWidget* phase_table() const { return phase_table_; }
    QPushButton* delete_button() const { return delete_; }
    const std::vector<WorkingPhase>& phases() const { return phases_; }

private:
    void show_rate_of_chosen_product();
    void fill_model_picker(const std::vector<demand_plans::PlanSummary>& plans, std::optional<std::int64_t> chosen);
    void choose_model();
    void load(const demand_plans::DemandPlan& plan);
    void reset_editor();
    void update_phase_controls();
    void draw_phases();
    std::optional<std::int64_t> chosen_plan() const;
    void show_models(std::optional<std::int64_t> chosen);

    db::Connection& conn_;
    QComboBox* rate_product_ = nullptr;
    QDoubleSpinBox* rate_ = nullptr;
    QTableWidget* rate_table_ = nullptr;
    QComboBox* model_picker_ = nullptr;
    QComboBox* model_product_ = nullptr;
    QLineEdit* name_ = nullptr;
    QCheckBox* repeat_ = nullptr;
    QCheckBox* default_ = nullptr;
    QComboBox* phase_type_ = nullptr;
    QSpinBox* duration_ = nullptr;
    QDoubleSpinBox* planned_ = nullptr;
    QLineEdit* phase_note_ = nullptr;
    QCheckBox* use_yield_ = nullptr;
    QDoubleSpinBox* units_30_ = nullptr;
    QDoubleSpinBox* units_vial_ = nullptr;
    QLabel* yield_result_ = nullptr;
    QTableWidget* phase_table_ = nullptr;
    QPushButton* delete_ = nullptr;
    std::vector<WorkingPhase> phases_;
};

}  // namespace cw::ui
