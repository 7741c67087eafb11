// The "Orders" tab of the Stock slot: every purchase order with its fulfilment stage, total,
// arrival and lead time, the lead times learned so far, and the order actions (new, open,
// suggest, ship-to profile, draft the supplier message, mark received).
#pragma once

#include "app/core/db.h"
#include "app/ui/kit/page.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

namespace cw::ui {

// What the page shows, read in one go: each order's id and cells in table order, and the
// lead-time line.
struct OrderRows {
    std::vector<std::int64_t> ids{};
    std::vector<QStringList> cells{};
    QString lead_line{};
};
// The page's read, on any thread with a connection of its own.
OrderRows read_orders(db::Connection& conn);

class OrdersView : public Page {
    Q_OBJECT
public:
    // Makes the frame only; the first refresh fills it.
    explicit OrdersView(db::Connection& conn, QWidget* parent = nullptr);

    // Reads the orders on a worker and fills the table when they come (see Page::load_async).
    void refresh() override;

    void new_order();
    void edit_selected();
    void edit_row(int row);
    void receive_selected();
    void suggest_order();
    void edit_shipto();
    void draft_message();

    QTableView* orders_table() const { return table_; }
    QLabel* lead_line() const { return lead_; }
    const std::vector<std::int64_t>& order_ids() const { return ids_; }
    QPushButton* receive_button() const { return receive_; }
    QPushButton* new_button() const { return new_; }

private:
    // The orders as the table shows them, over the read's own cells.
    class Rows;
    std::optional<std::int64_t> selected_id() const;
    void fill(OrderRows& rows);

    db::Connection& conn_;
    Rows* rows_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* lead_ = nullptr;
    QPushButton* suggest_ = nullptr;
    QPushButton* shipto_ = nullptr;
    QPushButton* draft_ = nullptr;
    QPushButton* receive_ = nullptr;
    QPushButton* new_ = nullptr;
    std::vector<std::int64_t> ids_;
};

// The lead-time line of the page, from the received orders' average lead, the learned
// segments and the per-supplier ranges.
QString lead_time_text(db::Connection& conn);

}  // namespace cw::ui
