// The "Lab Results" page: every lab certificate, newest first, inactive ones greyed, with
// the add and edit dialog and a row menu to open a certificate's document or delete it.
#pragma once

#include "app/core/db.h"
#include "app/stock/coa.h"
#include "app/ui/kit/page.h"

#include <memory>
#include <vector>

class QMenu;
class QPushButton;
class QTableWidget;

namespace cw::ui {

class LabResultsView : public Page {
    Q_OBJECT
public:
    explicit LabResultsView(db::Connection& conn, QWidget* parent = nullptr);

    void refresh() override;

    QTableWidget* results_table() const { return table_; }
    QPushButton* add_button() const { return add_; }
    // The results as listed, row by row.
    const std::vector<coa::CoaListing>& results() const { return rows_; }

    // The actions of the page, as the button, a double-click and the row menu run them.
    void add_result();
    void edit_row(int row);
    void delete_row(int row);
    // The row menu of `row` ("Edit…", "Open document", "Delete…"), not yet shown.
    std::unique_ptr<QMenu> row_menu(int row);

private:

    db::Connection& conn_;
    QTableWidget* table_ = nullptr;
    QPushButton* add_ = nullptr;
    std::vector<coa::CoaListing> rows_;
};

}  // namespace cw::ui
