// The "Calculator" page: reconstitution arithmetic for one vial. From the vial's strength, the
// water added and an amount to draw it shows the concentration, the volume to draw, the units
// that volume marks on the chosen syringe and the draws the vial holds. It reads the active
// products once, for its presets, and writes nothing; its inputs are never saved.
#pragma once

#include "app/core/db.h"
#include "app/ui/kit/page.h"

#include <optional>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;

namespace cw::ui {

class StatCard;

class CalculatorView : public Page {
    Q_OBJECT
public:
    explicit CalculatorView(db::Connection& conn, QWidget* parent = nullptr);

    // Recomputes what the page shows from its current inputs; the presets stay as built.
    void refresh() override;

    QComboBox* preset() const { return preset_; }
    QDoubleSpinBox* strength() const { return strength_; }
    QDoubleSpinBox* water() const { return water_; }
    QDoubleSpinBox* amount() const { return amount_; }
    QComboBox* amount_unit() const { return amount_unit_; }
    QComboBox* syringe() const { return syringe_; }
    QLabel* summary() const { return summary_; }

private:
    void recompute();
    void apply_preset(int index);

    QComboBox* preset_ = nullptr;
    QDoubleSpinBox* strength_ = nullptr;
    QDoubleSpinBox* water_ = nullptr;
    QDoubleSpinBox* amount_ = nullptr;
    QComboBox* amount_unit_ = nullptr;
    QComboBox* syringe_ = nullptr;
    std::vector<StatCard*> cards_;  // concentration, draw volume, syringe units, draws per vial
    QLabel* summary_ = nullptr;
    // The strength behind each preset after "Custom" (none: the product has none).
    std::vector<std::optional<double>> preset_strengths_;
};

}  // namespace cw::ui
