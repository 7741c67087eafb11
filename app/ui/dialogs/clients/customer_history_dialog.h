// The read-only order history of one client: a header with the deliveries, vials and money
// booked, and every delivery and reservation, newest first. The history is read on a worker:
// a long-running client's ledger and books take a while, and the window answers meanwhile.
#pragma once

#include "app/core/db.h"
#include "app/ui/kit/pending_read.h"

#include <QDialog>

#include <cstdint>

class QLabel;
class QTableWidget;
class QVBoxLayout;

namespace cw::sales {
struct OrderHistory;
}

namespace cw::ui {

class CustomerHistoryDialog : public QDialog {
    Q_OBJECT
public:
    CustomerHistoryDialog(db::Connection& conn, std::int64_t person_id, QWidget* parent = nullptr);

    QLabel* header() const { return header_; }
    QTableWidget* history_table() const { return table_; }
    QLabel* empty_line() const { return empty_; }  // nullptr while there are rows or none is read

private:
    void show_history(const sales::OrderHistory& history);

    PendingRead read_{this};
    QVBoxLayout* column_ = nullptr;
    QLabel* header_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* empty_ = nullptr;
};

}  // namespace cw::ui
