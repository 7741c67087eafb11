// Every transaction that shares one order or invoice number, with their total: any of them
// opens in the transaction editor (a double-click), and the linked invoice file opens with
// its default application.
#pragma once

#include "app/core/db.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace cw::ui {

class InvoiceGroupDialog : public QDialog {
    Q_OBJECT
public:
    // Close ends it as accepted, so the caller always refreshes after it.
    InvoiceGroupDialog(db::Connection& conn, QString ext_ref, QWidget* parent = nullptr);

    // Escape and the window's close button end it as Close does: an edit made inside may
    // already have changed the books.
    void reject() override { accept(); }

    // Reads the group again: the header, one row per transaction (oldest first) and whether
    // there is an invoice file to open.
    void refresh();
    // Opens the transaction of a row in the editor; an accepted edit refreshes the group.
    void edit_row(int row);

    QLabel* header_label() const { return header_; }
    QTableWidget* lines_table() const { return table_; }
    QPushButton* open_button() const { return open_; }
    const QString& invoice_file() const { return file_; }

private:
    db::Connection& conn_;
    QString ext_ref_;
    std::vector<std::int64_t> ids_;  // the transaction of each row
    QString file_;

    QLabel* header_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* open_ = nullptr;
};

}  // namespace cw::ui
