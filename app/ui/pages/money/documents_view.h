// The "Documents" page: every customer document, newest first, with the actions that manage
// them: the editor, a PDF export, converting a quote, marking an invoice paid, duplicating and
// deleting.
#pragma once

#include "app/clients/documents.h"
#include "app/core/db.h"
#include "app/ui/kit/page.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QPushButton;
class QTableWidget;

namespace cw::ui {

class DocumentsView : public Page {
    Q_OBJECT
public:
    // Fills the table once when built.
    explicit DocumentsView(db::Connection& conn, QWidget* parent = nullptr);

    // Reloads the list and rebuilds the table.
    void refresh() override;

    // Where Export PDF writes, asked with the suggested file name: a save dialog by default,
    // answered by tests; nothing when the operator cancels.
    std::function<std::optional<QString>(const QString& suggested_name)> ask_pdf_path;

    // The actions of the page on a row of the table.
    void new_document();
    void edit(int row);
    void export_pdf(int row);
    void convert(int row);
    void mark_paid(int row);
    void duplicate(int row);
    void remove(int row);
    // The menu of the table's current row; none without one.
    std::unique_ptr<QMenu> row_menu();

    QTableWidget* documents_table() const { return table_; }
    QPushButton* new_button() const { return new_; }
    // The listing of every row, in table order.
    const std::vector<documents::DocumentListing>& listings() const { return listings_; }

private:
    const documents::DocumentListing* listing_at(int row) const;

    db::Connection& conn_;
    QTableWidget* table_ = nullptr;
    QPushButton* new_ = nullptr;
    std::vector<documents::DocumentListing> listings_;
};

}  // namespace cw::ui
