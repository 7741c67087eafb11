// Sets every active offering of one product side by side, with its landed cost, purity,
// observed lead and certificate, marks the best of each column and names the offering to
// order from. Changes no data.
#pragma once

#include "app/core/db.h"

#include <QDialog>

#include <cstdint>
#include <optional>

class QComboBox;
class QLabel;
class QTableWidget;

namespace cw::ui {

namespace forms {
class ColumnFitter;
}

class CompareDialog : public QDialog {
    Q_OBJECT
public:
    // Starts on `product_id` when the picker lists it, else on the first product.
    explicit CompareDialog(db::Connection& conn, QWidget* parent = nullptr,
                           std::optional<std::int64_t> product_id = std::nullopt);

    enum Column { SUPPLIER, COST, LANDED, PURITY, LEAD, MIN_KITS, COA, BEST_FOR };

    QComboBox* product_picker() const { return product_; }
    QTableWidget* comparison_table() const { return table_; }
    QLabel* recommendation_label() const { return recommendation_; }

    // Rebuilds the table and the recommendation for the picked product.
    void show_product();

private:
    db::Connection& conn_;
    QComboBox* product_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* recommendation_ = nullptr;
    forms::ColumnFitter* fitter_ = nullptr;
};

}  // namespace cw::ui
