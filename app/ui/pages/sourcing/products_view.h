// The "Products" page: every product, one row each, with its cheapest and its quickest
// supplier offering, its single-vial sell price and the margin that price makes over the
// worst-case landed cost; adds products from the catalogue and opens the product editor.
#pragma once

#include "app/core/db.h"
#include "app/ui/kit/page.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;

namespace cw::ui {

namespace forms {
class ColumnFitter;
}

struct ProductsRead;
struct ProductLine;

class ProductsView : public Page {
    Q_OBJECT
public:
    explicit ProductsView(db::Connection& conn, QWidget* parent = nullptr);
    ~ProductsView() override;

    void refresh() override;

    enum Column { CODE, NAME, STRENGTH, TIER, BEST_COST, BEST_SUPPLIER, FASTEST, SELL, MARGIN, ACTIVE };

    QTableWidget* products_table() const { return table_; }
    QLineEdit* filter_field() const { return filter_; }
    QPushButton* add_button() const { return add_; }
    // The product shown on `row` (in the current sort order); none for no such row.
    std::optional<std::int64_t> product_at(int row) const;

    // The actions of the page, as the button, a double-click and the row menu run them.
    void add_from_catalog();
    void edit_row(int row);
    void make_label(int row);
    // Shows only the rows matching the filter text.
    void apply_filter();
    // The row menu of `row` ("Make Label…", "Edit…"), not yet shown.
    std::unique_ptr<QMenu> row_menu(int row);

private:
    void fill(const ProductsRead& read);

    db::Connection& conn_;
    QTableWidget* table_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QPushButton* add_ = nullptr;
    forms::ColumnFitter* fitter_ = nullptr;
    // The rows last put in the table, to tell whether a read changed anything.
    std::optional<std::vector<ProductLine>> shown_;
};

}  // namespace cw::ui
