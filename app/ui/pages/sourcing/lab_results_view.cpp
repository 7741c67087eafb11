/*
 * Shows the recorded lab results in a table and lets the user add, edit and delete them. The list
 * rows_ mirrors the table: table row r is rows_[r], and the row actions find their record that
 * way. So every accepted change ends in refresh, which reloads the list and refills the table
 * together. The constructor only builds the widgets; rows appear with the first refresh.
 */
#include "app/ui/pages/sourcing/lab_results_view.h"

#include "app/stock/product_records.h"
#include "app/ui/dialogs/sourcing/coa_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/in_view.h"
#include "app/ui/kit/reveal.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QBrush>
#include <QColor>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace cw::ui {

namespace {

// Only a missing or empty text becomes a dash; one made of spaces is shown as it is.
QString or_dash(const std::optional<QString>& text) {
    return text && !text->isEmpty() ? *text : DASH;
}

// Stricter than or_dash: a text of nothing but spaces counts as none.
bool has_text(const std::optional<QString>& text) { return text && !text->trimmed().isEmpty(); }

// A name "Alpha" with the code "A1" gives "Alpha (A1)". Without a name the cell is a dash, even if
// there is a code.
QString product_cell(const coa::CoaListing& c) {
    if (!has_text(c.product_name)) return DASH;
    return *c.product_name + " (" + c.product_code.value_or(QString()) + ")";
}

// Tells which kinds of document a record has without showing the address or path itself.
QString doc_cell(const coa::CoaListing& c) {
    const bool link = has_text(c.doc_url), file = has_text(c.doc_path);
    if (link && file) return QStringLiteral("link + file");
    if (link) return QStringLiteral("link");
    if (file) return QStringLiteral("file");
    return DASH;
}

}  // namespace

LabResultsView::LabResultsView(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(QStringLiteral("Lab Results"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(10);

    auto* title = plain_label(QStringLiteral("Lab Results"), this);
    title->setObjectName(QStringLiteral("page_title"));
    title->setStyleSheet(PAGE_TITLE_STYLE);
    layout->addWidget(title);

    auto* hint = plain_label(
        QStringLiteral("Certificates of Analysis, tracked per batch \u2014 a result certifies one manufacturing run, "
                       "so record a new one per order run. Double-click to edit; right-click to open the document "
                       "or delete."),
        this);
    hint->setObjectName(QStringLiteral("page_hint"));
    hint->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(MUTED));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    // The headings must stay in the order in which refresh lists its cells.
    table_ = table({"Product", "Supplier", "Batch / lot", "Purity", "Lab", "Tested", "Order", "Doc"}, this);
    set_empty_text(table_, QStringLiteral("No lab results yet. Record the first one with Add Lab Result."));
    layout->addWidget(table_, 1);

    add_ = new QPushButton(QStringLiteral("Add Lab Result"), this);
    add_->setStyleSheet(BTN_PRIMARY);
    layout->addWidget(action_bar({add_}));

    connect(add_, &QPushButton::clicked, this, guarded(this, [this] { add_result(); }));
    connect(table_, &QTableWidget::cellDoubleClicked, this, guarded(this, [this](int row, int) { edit_row(row); }));
    // The menu is made for the row asked about, so its entries can depend on that record.
    add_row_menu(table_, [this](int row) { return row_menu(row); });
}

void LabResultsView::refresh() {
    // Identifies the current row by its record's id, since positions shift when records come or
    // go. Qt reports -1 when no row is current, hence the range check.
    const KeepCurrentRow keep(table_, [this](int row) -> std::optional<std::int64_t> {
        if (row < 0 || row >= static_cast<int>(rows_.size())) return std::nullopt;
        return rows_[static_cast<std::size_t>(row)].id;
    });
    // Inactive records are loaded too, and are greyed below instead of being left out.
    rows_ = coa::list_coas(conn_, {.active_only = false});
    // Sorting would move table rows away from their places in rows_, and edit or delete would then
    // act on another record. It could also move a row while its cells are still being set.
    table_->setSortingEnabled(false);
    {
        // The inner block ends the fill before the row keeper above goes out of scope at the end
        // of the function.
        const TableFill fill(table_);
        table_->setRowCount(static_cast<int>(rows_.size()));
        const QBrush greyed{QColor(DISABLED_INK)};
        for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
            const coa::CoaListing& c = rows_[static_cast<std::size_t>(r)];
            const QStringList cells = {
                product_cell(c),
                or_dash(c.supplier_name),
                or_dash(c.batch_lot),
                or_dash(c.purity),
                or_dash(c.lab),
                or_dash(c.test_date),
                c.order_id ? QStringLiteral("#%1").arg(*c.order_id) : DASH,
                doc_cell(c),
            };
            for (int col = 0; col < cells.size(); ++col) {
                // The table takes ownership of the item and deletes the one it replaces.
                auto* item = new QTableWidgetItem(cells[col]);
                if (!c.active) item->setForeground(greyed);
                table_->setItem(r, col, item);
            }
        }
    }
}

void LabResultsView::add_result() {
    // A result is recorded for a product, so without an active one the user gets a message and the
    // dialog is not opened.
    if (!products::has_active_product(conn_)) {
        QMessageBox::information(this, QStringLiteral("No products"),
                                 QStringLiteral("Add a product first (Setup \u2192 Products)."));
        return;
    }
    CoaDialog dialog(conn_, this);
    // A cancelled dialog leaves the table as it is, without a reload.
    if (dialog.exec() == QDialog::Accepted) refresh();
}

// Passing the record's id is what separates editing from adding. A row outside the list is
// ignored.
void LabResultsView::edit_row(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    CoaDialog dialog(conn_, this, rows_[static_cast<std::size_t>(row)].id);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

// Deletes only after the user confirms, then reloads; otherwise the rows below the deleted one
// would no longer match their records.
void LabResultsView::delete_row(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    if (!confirm(this, QStringLiteral("Delete lab result"), QStringLiteral("Delete this CoA? This can't be undone.")))
        return;
    coa::delete_coa(conn_, rows_[static_cast<std::size_t>(row)].id);
    refresh();
}

// A row outside the list gives an empty menu, never a null pointer. The caller owns the result,
// though the menu also has this page as its parent.
std::unique_ptr<QMenu> LabResultsView::row_menu(int row) {
    auto menu = std::make_unique<QMenu>(this);
    if (row < 0 || row >= static_cast<int>(rows_.size())) return menu;
    // Copied, so the open action does not depend on rows_, which a refresh replaces. Edit and
    // delete carry just the row number and look up the record when triggered.
    const std::optional<QString> path = rows_[static_cast<std::size_t>(row)].doc_path;
    connect(menu->addAction(QStringLiteral("Edit\u2026")), &QAction::triggered, this,
            guarded(this, [this, row] { edit_row(row); }));
    QAction* open = menu->addAction(QStringLiteral("Open document"));
    // Needs a file path. A record that has only a link leaves this entry greyed out.
    open->setEnabled(has_text(path));
    connect(open, &QAction::triggered, this, guarded(this, [path] { _reveal(path.value_or(QString())); }));
    connect(menu->addAction(QStringLiteral("Delete\u2026")), &QAction::triggered, this,
            guarded(this, [this, row] { delete_row(row); }));
    return menu;
}

}  // namespace cw::ui
