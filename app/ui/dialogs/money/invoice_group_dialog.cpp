/*
 * Lists the transactions booked under one order or invoice number, with their sum in a header
 * line. The constructor builds the widgets once and ends in refresh(), which reads the group from
 * the books and refills the header, the table, ids_ and file_ together. Later clicks rely on those
 * two members: a double-click looks its transaction up in ids_ by row number, and the file button
 * opens file_. An edit accepted in TxnDialog runs refresh() again, so the view follows the books.
 */
#include "app/ui/dialogs/money/invoice_group_dialog.h"

#include "app/books/finance.h"
#include "app/core/money.h"
#include "app/ui/dialogs/money/txn_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/reveal.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace cw::ui {

namespace {

QString or_dash(const db::Row& row, const char* column) {
    const QString text = row.text_or_empty(QString::fromLatin1(column));
    return text.isEmpty() ? DASH : text;
}

}  // namespace

InvoiceGroupDialog::InvoiceGroupDialog(db::Connection& conn, QString ext_ref, QWidget* parent)
    : QDialog(parent), conn_(conn), ext_ref_(std::move(ext_ref)) {
    setWindowTitle(QStringLiteral("Invoice ") + ext_ref_);
    setMinimumSize(600, 400);
    auto* layout = dialog_column(this);

    header_ = new QLabel(this);
    header_->setObjectName(QStringLiteral("invoice_header"));
    header_->setTextFormat(Qt::RichText);
    header_->setWordWrap(true);
    header_->setStyleSheet(PAGE_BODY_STYLE);
    layout->addWidget(header_);

    table_ = table({QStringLiteral("Category"), QStringLiteral("Amount"), QStringLiteral("Item / note")}, this);
    set_empty_text(table_, QStringLiteral("No transaction carries this number any more."));
    layout->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    open_ = new QPushButton(QStringLiteral("Open invoice file"), this);
    open_->setStyleSheet(BTN_SECONDARY);
    open_->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setStyleSheet(BTN_PRIMARY);
    close->setDefault(true);
    buttons->addWidget(open_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // The lambda reads file_ at the moment of the click, so it opens the path found by the latest
    // refresh(), not the one known when the dialog was built.
    connect(open_, &QPushButton::clicked, this, guarded(this, [this] { open_file_path(file_, this); }));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(table_, &QTableWidget::cellDoubleClicked, this, guarded(this, [this](int row, int) { edit_row(row); }));

    refresh();
}

void InvoiceGroupDialog::refresh() {
    const std::vector<db::Row> rows = finance::invoice_lines(conn_, ext_ref_);
    double total = 0.0;
    file_.clear();
    ids_.clear();
    for (const db::Row& r : rows) {
        total += r.opt_real("amount_usd").value_or(0.0);
        // The first row with a non-blank path supplies the group's file; paths on later rows are
        // ignored.
        if (file_.isEmpty()) file_ = r.text_or_empty("doc_path").trimmed();
    }
    const QString date = rows.empty() ? QString() : rows.front().text_or_empty("txn_date");
    // The label renders rich text, so the stored reference and date are escaped; a "<" in either
    // would otherwise be read as markup.
    header_->setText(QStringLiteral("<b>Order / invoice #%1</b> \u00b7 %2 \u00b7 %3 lines \u00b7 total <b>%4</b>")
                         .arg(ext_ref_.toHtmlEscaped(), date.toHtmlEscaped())
                         .arg(rows.size())
                         .arg(money::usd(total)));

    TableFill fill(table_);
    table_->setRowCount(0);
    for (const db::Row& r : rows) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        table_->setItem(row, 0, new QTableWidgetItem(or_dash(r, "category")));
        auto* amount = new QTableWidgetItem(money::usd(r.opt_real("amount_usd").value_or(0.0)));
        amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table_->setItem(row, 1, amount);
        table_->setItem(row, 2, new QTableWidgetItem(or_dash(r, "notes")));
        // Pushed once per inserted row, so ids_[n] stays the transaction of table row n, which
        // edit_row() depends on.
        ids_.push_back(r.integer("id"));
    }
    open_->setEnabled(!file_.isEmpty());
}

void InvoiceGroupDialog::edit_row(int row) {
    if (row < 0 || row >= static_cast<int>(ids_.size())) return;
    TxnDialog editor(conn_, this, ids_[static_cast<std::size_t>(row)]);
    if (editor.exec() == QDialog::Accepted) refresh();
}

}  // namespace cw::ui
