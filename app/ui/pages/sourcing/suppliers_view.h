// The "Suppliers" page: every supplier and, below, the offerings of the selected one; adds,
// edits and deletes both, imports a supplier's price list and compares suppliers for a product.
#pragma once

#include "app/core/db.h"
#include "app/ui/kit/page.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;

namespace cw::ui {

namespace forms {
class ColumnFitter;
}

class SuppliersView : public Page {
    Q_OBJECT
public:
    explicit SuppliersView(db::Connection& conn, QWidget* parent = nullptr);

    // Reloads the suppliers, then the offerings of the remembered supplier.
    void refresh() override;

    QTableWidget* suppliers_table() const { return suppliers_; }
    QTableWidget* offerings_table() const { return offerings_; }
    QLabel* offerings_header() const { return header_; }
    QPushButton* compare_button() const { return compare_; }
    QPushButton* import_button() const { return import_; }
    QPushButton* add_offering_button() const { return add_offering_; }
    QPushButton* add_supplier_button() const { return add_supplier_; }
    std::optional<std::int64_t> selected_supplier() const { return selected_; }

    // The actions of the page, as its buttons, double-clicks and row menus run them.
    void add_supplier();
    void edit_supplier(int row);
    void delete_supplier(int row);
    void add_offering();
    void edit_offering(int row);
    void delete_offering(int row);
    void import_price_list();
    void compare();
    // The row menus ("Edit…" and the delete entry), not yet shown.
    std::unique_ptr<QMenu> supplier_menu(int row);
    std::unique_ptr<QMenu> offering_menu(int row);

private:
    void selection_changed();
    void refresh_offerings();
    bool has_active_product();

    db::Connection& conn_;
    std::optional<std::int64_t> selected_;
    std::vector<std::int64_t> supplier_ids_;
    std::vector<QString> supplier_names_;
    std::vector<std::int64_t> offering_ids_;

    QTableWidget* suppliers_ = nullptr;
    QLabel* header_ = nullptr;
    QTableWidget* offerings_ = nullptr;
    QPushButton* compare_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* add_offering_ = nullptr;
    QPushButton* add_supplier_ = nullptr;
    forms::ColumnFitter* supplier_fit_ = nullptr;
    forms::ColumnFitter* offering_fit_ = nullptr;
};

}  // namespace cw::ui
