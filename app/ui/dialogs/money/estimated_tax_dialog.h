// "Estimated quarterly tax": a year of the books and its realized BTC gains turned into a
// rough federal estimate, the share of every sale to set aside and the quarterly 1040-ES
// payment, recomputed at every change of the rates or last year's tax.
#pragma once

#include "app/core/db.h"

#include <QDialog>
#include <QString>

#include <array>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

namespace cw::ui {

struct RateChoice {
    const char* label;
    double rate;
};

class EstimatedTaxDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr std::array<RateChoice, 6> RATE_CHOICES{
        {{"10%", 0.10}, {"12%", 0.12}, {"22%", 0.22}, {"24%", 0.24}, {"32%", 0.32}, {"35%", 0.35}}};
    static constexpr std::array<RateChoice, 3> LTCG_CHOICES{{{"0%", 0.0}, {"15%", 0.15}, {"20%", 0.20}}};

    explicit EstimatedTaxDialog(db::Connection& conn, QWidget* parent = nullptr);

    // Reads the selected year's books and gains and shows the estimate.
    void recompute();

    QSpinBox* year_field() const { return year_; }
    QComboBox* rate_field() const { return rate_; }
    QComboBox* ltcg_field() const { return ltcg_; }
    QDoubleSpinBox* prior_tax_field() const { return prior_; }
    QSpinBox* safe_harbor_field() const { return harbor_; }
    QLabel* result_panel() const { return result_; }

private:
    db::Connection& conn_;
    QSpinBox* year_ = nullptr;
    QComboBox* rate_ = nullptr;
    QComboBox* ltcg_ = nullptr;
    QDoubleSpinBox* prior_ = nullptr;
    QSpinBox* harbor_ = nullptr;
    QLabel* result_ = nullptr;
};

}  // namespace cw::ui
