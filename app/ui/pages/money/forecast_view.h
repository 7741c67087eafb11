// The "Forecast" page of the Money group: the plan beside the actuals. Four levers (direct new
// clients a month, referrals per client a year, monthly churn, the horizon) roll today's
// active base forward; the page shows the basis of the plan, plan against actual growth, the
// figures at the horizon, a chart of monthly revenue and net, and what must be bought.
//
// Every figure comes from one growth::forecast read on a worker; the levers live as long as
// the page and are never saved.
#pragma once

#include "app/clients/growth.h"
#include "app/core/db.h"
#include "app/ui/kit/page.h"

#include <optional>

class QChart;
class QDoubleSpinBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QSpinBox;
class QValueAxis;

namespace cw::ui {

class StatCard;

class ForecastView : public Page {
    Q_OBJECT
public:
    explicit ForecastView(db::Connection& conn, QWidget* parent = nullptr);

    // Brings the default of "Direct new / mo" up to date with the pipeline (only while the
    // field still holds the previous default, so a figure the operator set stays) and
    // recomputes.
    void refresh() override;
    // Rebuilds every figure, text and the chart from the levers as they stand.
    void recompute();
    // Sets "Direct new / mo" so that the plan grows as the actual trailing average does.
    void match_actuals();

    QDoubleSpinBox* direct_field() const { return direct_; }
    QDoubleSpinBox* referrals_field() const { return referrals_; }
    QDoubleSpinBox* churn_field() const { return churn_; }
    QSpinBox* horizon_field() const { return horizon_; }
    QPushButton* match_button() const { return match_; }
    QLabel* basis_label() const { return basis_; }
    QLabel* plan_label() const { return plan_; }
    QLabel* procurement_label() const { return procurement_; }
    QChart* chart() const { return chart_; }
    // The forecast shown, once one has been read.
    const std::optional<growth::Forecast>& shown() const { return shown_; }

private:
    void load(std::optional<double> held_default);
    growth::ForecastLevers levers() const;
    void fill(const growth::Forecast& forecast);
    void draw_chart(const growth::Forecast& forecast);

    db::Connection& conn_;
    // The default of "Direct new / mo" last worked out; the empty field holds 0.
    double last_default_ = 0.0;
    std::optional<growth::Forecast> shown_;

    QLabel* basis_ = nullptr;
    QDoubleSpinBox* direct_ = nullptr;
    QDoubleSpinBox* referrals_ = nullptr;
    QDoubleSpinBox* churn_ = nullptr;
    QSpinBox* horizon_ = nullptr;
    QPushButton* match_ = nullptr;
    QLabel* plan_ = nullptr;
    StatCard* clients_card_ = nullptr;
    StatCard* revenue_card_ = nullptr;
    StatCard* net_card_ = nullptr;
    StatCard* kits_card_ = nullptr;
    StatCard* cumulative_card_ = nullptr;
    QChart* chart_ = nullptr;
    // The lines, made on the first drawing and given new points after it; the goal's only
    // while there is a goal.
    QLineSeries* revenue_line_ = nullptr;
    QLineSeries* net_line_ = nullptr;
    QLineSeries* goal_line_ = nullptr;
    QValueAxis* x_axis_ = nullptr;
    QValueAxis* y_axis_ = nullptr;
    QLabel* procurement_ = nullptr;
};

}  // namespace cw::ui
