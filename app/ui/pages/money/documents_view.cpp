/*
 * Lists the saved customer documents in a table and runs the operator's actions on one row of it.
 * A refresh reads the listings into listings_ and writes table row r from listings_[r], so a row
 * number is enough for an action to find its document through listing_at(). The actions that
 * change a document call the documents functions or the editor dialog first and then refresh,
 * which replaces the listings. Exporting changes nothing here: it reads the full document by id,
 * asks for a path and hands both on.
 */
#include "app/ui/pages/money/documents_view.h"

#include "app/clients/document_html.h"
#include "app/core/money.h"
#include "app/ui/dialogs/money/document_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/in_view.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>

namespace cw::ui {

namespace {

// Column positions in the order of the header list given to table() in the constructor; the two
// must change together.
enum Column { DATE, TYPE, NUMBER, CUSTOMER, TOTAL, STATUS };

// Who a document is for: the person's name, else the first line of the bill-to text.
QString customer_text(const documents::DocumentListing& doc) {
    if (doc.customer) return *doc.customer;
    // Only the first line is looked at: "Ann Lee\n1 Main St" gives "Ann Lee", and an empty or
    // blank first line gives the dash.
    const QString first = doc.bill_to.section(QLatin1Char('\n'), 0, 0).trimmed();
    return first.isEmpty() ? DASH : first;
}

// A kind with no entry in KIND_LABEL is shown by its raw key, so its row still has a type.
QString label_of(const QString& kind) {
    const auto it = documents::KIND_LABEL.find(kind);
    return it == documents::KIND_LABEL.end() ? kind : it->second;
}

}  // namespace

DocumentsView::DocumentsView(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(QStringLiteral("Documents"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(14);
    add_page_heading(layout, QStringLiteral("Documents"),
                     QStringLiteral("Invoices, quotes, and packing slips \u2014 with your branding, filled from your own "
                                    "data, exported to PDF. Set your details in Settings \u2192 Business profile. "
                                    "Double-click to edit; right-click for more."));

    table_ = table({"Date", "Type", "Number", "Customer", "Total", "Status"}, this);
    set_empty_text(table_, QStringLiteral("No documents yet. Make the first one with + New Document."));
    layout->addWidget(table_, 1);

    new_ = new QPushButton(QStringLiteral("+ New Document"), this);
    new_->setStyleSheet(BTN_PRIMARY);
    layout->addWidget(action_bar({new_}));

    // The default dialog starts in the home folder. Qt returns an empty path on cancel, which
    // becomes none here, and export_pdf() stops on that.
    ask_pdf_path = [this](const QString& suggested) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export PDF"),
                                                          QDir::home().filePath(suggested), QStringLiteral("PDF (*.pdf)"));
        if (path.isEmpty()) return std::nullopt;
        return path;
    };

    connect(new_, &QPushButton::clicked, this, guarded(this, [this] { new_document(); }));
    connect(table_, &QTableWidget::cellDoubleClicked, this, guarded(this, [this](int row, int) { edit(row); }));
    // The row passed in is ignored, because row_menu() reads the table's current row itself.
    add_row_menu(table_, [this](int) { return row_menu(); });
    refresh();
}

void DocumentsView::refresh() {
    // The lambda looks ids up in listings_, so it must be handed over while the old listings still
    // match the rows on screen. Being declared before the fill, keep is also destroyed after it,
    // when the new rows are in place.
    const KeepCurrentRow keep(table_, [this](int row) -> std::optional<std::int64_t> {
        const documents::DocumentListing* doc = listing_at(row);
        return doc ? std::optional(doc->id) : std::nullopt;
    });
    listings_ = documents::list_documents(conn_);
    table_->clearContents();
    const TableFill filling(table_);
    table_->setRowCount(static_cast<int>(listings_.size()));
    for (int r = 0; r < static_cast<int>(listings_.size()); ++r) {
        const documents::DocumentListing& doc = listings_[static_cast<std::size_t>(r)];
        // A packing slip gets a blank total rather than an amount.
        const bool slip = doc.kind == QLatin1String("packing_slip");
        // Ten characters hold a yyyy-MM-dd date, so a time after it is cut off; a shorter text
        // stays whole.
        table_->setItem(r, DATE, new QTableWidgetItem(doc.issued.left(10)));
        table_->setItem(r, TYPE, new QTableWidgetItem(label_of(doc.kind)));
        table_->setItem(r, NUMBER, new QTableWidgetItem(doc.number.isEmpty() ? DASH : doc.number));
        table_->setItem(r, CUSTOMER, new QTableWidgetItem(customer_text(doc)));
        table_->setItem(r, TOTAL, new QTableWidgetItem(slip ? QString() : money::usd(doc.total)));
        table_->setItem(r, STATUS, new QTableWidgetItem(doc.status));
    }
}

// The row actions all pass through here: the -1 of a table without a current row, or a row past
// the end, gives null and the action does nothing. The pointer leads into listings_, so it must
// not be used after refresh() has replaced the vector.
const documents::DocumentListing* DocumentsView::listing_at(int row) const {
    if (row < 0 || row >= static_cast<int>(listings_.size())) return nullptr;
    return &listings_[static_cast<std::size_t>(row)];
}

std::unique_ptr<QMenu> DocumentsView::row_menu() {
    const int row = table_->currentRow();
    const documents::DocumentListing* doc = listing_at(row);
    if (!doc) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    // The entries capture the row number and not the listing's pointer, so each action looks its
    // document up again when it is chosen.
    menu->addAction(QStringLiteral("Edit\u2026"), this, guarded(this, [this, row] { edit(row); }));
    menu->addAction(QStringLiteral("Export PDF\u2026"), this, guarded(this, [this, row] { export_pdf(row); }));
    // The kind and status are tested here to decide what is offered; convert() and mark_paid()
    // themselves check only that the row exists.
    if (doc->kind == QLatin1String("quote") && doc->status != QLatin1String("accepted"))
        menu->addAction(QStringLiteral("Convert to invoice"), this, guarded(this, [this, row] { convert(row); }));
    if (doc->kind == QLatin1String("invoice") && doc->status != QLatin1String("paid"))
        menu->addAction(QStringLiteral("Mark paid"), this, guarded(this, [this, row] { mark_paid(row); }));
    menu->addAction(QStringLiteral("Duplicate"), this, guarded(this, [this, row] { duplicate(row); }));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete"), this, guarded(this, [this, row] { remove(row); }));
    return menu;
}

void DocumentsView::new_document() {
    DocumentDialog dialog(conn_, this);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

void DocumentsView::edit(int row) {
    const documents::DocumentListing* doc = listing_at(row);
    if (!doc) return;
    DocumentDialog dialog(conn_, this, doc->id);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

void DocumentsView::export_pdf(int row) {
    const documents::DocumentListing* listing = listing_at(row);
    if (!listing) return;
    // The listing may be older than the books, so the document is read afresh. One deleted in the
    // meantime ends in the exception, before the operator is asked for a path.
    const std::optional<documents::Document> doc = documents::get_document(conn_, listing->id);
    if (!doc) throw std::invalid_argument("That document no longer exists.");
    const std::optional<QString> path = ask_pdf_path(documents::pdf_file_name(doc->kind, doc->number));
    if (!path) return;
    // The business profile is read at each export, so the PDF carries the details as they are
    // saved at that moment.
    run_document_export(this, *doc, documents::business_profile(conn_), *path, [](const QString&) {});
}

void DocumentsView::convert(int row) {
    const documents::DocumentListing* doc = listing_at(row);
    if (!doc) return;
    // The id is used before refresh() runs, while the listing's pointer is still valid.
    documents::convert_quote_to_invoice(conn_, doc->id);
    refresh();
}

void DocumentsView::mark_paid(int row) {
    const documents::DocumentListing* doc = listing_at(row);
    if (!doc) return;
    documents::set_status(conn_, doc->id, QStringLiteral("paid"));
    refresh();
}

void DocumentsView::duplicate(int row) {
    const documents::DocumentListing* doc = listing_at(row);
    if (!doc) return;
    documents::duplicate_document(conn_, doc->id);
    refresh();
}

void DocumentsView::remove(int row) {
    const documents::DocumentListing* doc = listing_at(row);
    if (!doc) return;
    const QString what = doc->number.isEmpty() ? QStringLiteral("this document") : doc->number;
    // Nothing is deleted unless the question is accepted. A document without a number is called
    // "this document" in it.
    if (!confirm(this, QStringLiteral("Delete document"), QStringLiteral("Delete ") + what + QStringLiteral("?")))
        return;
    documents::delete_document(conn_, doc->id);
    refresh();
}

}  // namespace cw::ui
