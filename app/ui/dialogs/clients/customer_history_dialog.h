// The read-only order history of one client: a header with the deliveries, vials and money
// booked, and every delivery and reservation, newest first.
#pragma once

#include "app/core/db.h"

#include <QDialog>

#include <cstdint>

class QLabel;
class QTableWidget;

namespace cw::ui {

class CustomerHistoryDialog : public QDialog {
    Q_OBJECT
public:
    CustomerHistoryDialog(db::Connection& conn, std::int64_t person_id, QWidget* parent = nullptr);

    QLabel* header() const { return header_; }
    QTableWidget* history_table() const { return table_; }
    QLabel* empty_line() const { return empty_; }  // nullptr while there are rows

private:
    QLabel* header_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* empty_ = nullptr;
};

}  // namespace cw::ui
