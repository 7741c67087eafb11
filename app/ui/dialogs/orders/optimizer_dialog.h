// "Suggest order": the kit-order optimizer for one product, with the weekly demand seeded
// from the active clients, candidate sizes priced from one supplier's offering (or the
// built-in catalogue), the chosen size explained with the bac-water kits it needs, and one
// button that opens a new purchase order holding both lines.
#pragma once

#include "app/clients/franchisee.h"
#include "app/core/db.h"
#include "app/stock/offerings.h"
#include "app/stock/optimizer.h"
#include "app/ui/dialogs/orders/order_dialog.h"

#include <QDialog>
#include <QStringList>

#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace cw::ui {

class OptimizerDialog : public QDialog {
    Q_OBJECT
public:
    static const QStringList CHANNELS;  // the catalogue's two channels

    explicit OptimizerDialog(db::Connection& conn, QWidget* parent = nullptr);

    // Recomputes the options and the recommendation from the inputs.
    void recalculate();
    // Seeds the weekly demand of the selected product, then recalculates.
    void seed_demand();
    // The new order the recommendation makes; none without a recommendation.
    std::optional<OrderPrefill> prefill() const;
    // Opens the order dialog with that prefill; accepted when the order was saved.
    void create_order();

    QComboBox* product() const { return product_; }
    QComboBox* supplier() const { return supplier_; }
    QComboBox* channel() const { return channel_; }
    QDoubleSpinBox* weekly_demand() const { return weekly_; }
    QSpinBox* cover_weeks() const { return cover_; }
    QSpinBox* max_weeks() const { return max_; }
    QTableWidget* options_table() const { return table_; }
    QLabel* recommendation() const { return rec_label_; }
    QPushButton* create_button() const { return create_; }

private:
    std::optional<std::int64_t> selected_supplier() const;
    std::int64_t bac_kits(std::int64_t vials) const;
    void no_recommendation(const QString& text);

    db::Connection& conn_;
    franchisee::MonthlyVialsMap monthly_;
    std::optional<suppliers::OfferingPricePlan> plan_;
    QString source_;
    std::optional<optimizer::OrderOption> rec_;

    QComboBox* product_ = nullptr;
    QComboBox* supplier_ = nullptr;
    QComboBox* channel_ = nullptr;
    QDoubleSpinBox* weekly_ = nullptr;
    QSpinBox* cover_ = nullptr;
    QSpinBox* max_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* rec_label_ = nullptr;
    QPushButton* create_ = nullptr;
};

}  // namespace cw::ui
