// The "Supplies" page: the consumables catalogue with a low-stock count, re-order links, a
// restock booked as an expense, and the way into the fulfilment recipe.
#pragma once

#include "app/core/db.h"
#include "app/ui/kit/page.h"

#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;

namespace cw::ui {

class SuppliesView : public Page {
    Q_OBJECT
public:
    explicit SuppliesView(db::Connection& conn, QWidget* parent = nullptr);

    void refresh() override;

    QLabel* low_counter() const { return counter_; }
    QLineEdit* search_field() const { return search_; }
    QComboBox* category_filter() const { return category_; }
    QCheckBox* low_only_box() const { return low_only_; }
    QTableWidget* supplies_table() const { return table_; }
    QPushButton* kit_button() const { return kit_; }
    QPushButton* add_button() const { return add_; }
    // The supply ids of the rows, in display order.
    const std::vector<std::int64_t>& supply_ids() const { return ids_; }

    // The page's actions, as its buttons, a double-click and the row menu run them.
    void add_supply();
    void edit_row(int row);
    void open_kit_recipe();
    std::unique_ptr<QMenu> row_menu(int row);
    // The restock flow: the expense first, then the units received.
    void log_restock(std::int64_t supply_id);
    // Its second half, once an expense of `amount` dollars is booked: asks for the units
    // received, adds them and makes the amount the last price.
    void receive_restock(std::int64_t supply_id, double amount);
    // Opens a supply's re-order link in the browser; only http and https links are opened.
    void open_reorder_link(const QString& url);

private:

    db::Connection& conn_;
    QLabel* counter_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* category_ = nullptr;
    QCheckBox* low_only_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* kit_ = nullptr;
    QPushButton* add_ = nullptr;
    std::vector<std::int64_t> ids_;
};

}  // namespace cw::ui
