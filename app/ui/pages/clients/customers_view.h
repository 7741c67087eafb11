// The "Customers" page: the clients matching the filter bar, each with their projected vials
// on hand and what they bring in a month, a totals row, and the doors to a client's deliveries,
// order history, invoices, editor and the scan log.
#pragma once

#include "app/clients/customers.h"
#include "app/core/db.h"
#include "app/ui/kit/page.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace cw::ui {

class CustomersView : public Page {
    Q_OBJECT
public:
    explicit CustomersView(db::Connection& conn, QWidget* parent = nullptr);

    // Rebuilds the table from the database with the filters as they stand.
    void refresh() override;

    // The actions of the page, as the buttons, a double-click and the row menu run them.
    void deliver_sell();  // for the current client row, or for nobody
    void edit_selected(int row);
    void open_scan_log();
    void order_history(int row);
    void create_invoice(int row);
    // The right-click menu of a row: none for the totals row.
    std::unique_ptr<QMenu> row_menu(int row);

    // The filters as the bar shows them.
    customers::Filters filters() const;

    QTableView* customers_table() const { return table_; }
    QLabel* hint_label() const { return hint_; }
    QLineEdit* search_field() const { return search_; }
    QComboBox* role_picker() const { return role_; }
    QComboBox* product_picker() const { return product_; }
    QComboBox* downline_picker() const { return downline_; }
    QCheckBox* needs_reorder_box() const { return needs_reorder_; }
    QCheckBox* no_contact_box() const { return no_contact_; }
    QComboBox* show_picker() const { return show_; }
    QPushButton* scan_log_button() const { return scan_log_; }
    QPushButton* deliver_button() const { return deliver_; }
    // The person id of every client row, in table order (the totals row has none).
    std::vector<std::int64_t> row_ids() const;

private:
    struct Shown;
    // The clients as the table shows them, over the read's own rows, with the totals row last.
    class Rows;
    void fill_choices(const customers::FilterChoices& choices);
    void fill(customers::CustomerList& list);
    std::optional<std::int64_t> person_at(int row) const;

    db::Connection& conn_;
    QLineEdit* search_ = nullptr;
    QComboBox* role_ = nullptr;
    QComboBox* product_ = nullptr;
    QComboBox* downline_ = nullptr;
    QCheckBox* needs_reorder_ = nullptr;
    QCheckBox* no_contact_ = nullptr;
    QComboBox* show_ = nullptr;
    QLabel* hint_ = nullptr;
    Rows* rows_ = nullptr;
    QTableView* table_ = nullptr;
    QPushButton* scan_log_ = nullptr;
    QPushButton* deliver_ = nullptr;
    bool choices_filled_ = false;  // the product and downline pickers hold the first read's choices
};

}  // namespace cw::ui
