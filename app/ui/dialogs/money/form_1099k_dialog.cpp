/*
 * Records the 1099-K forms of a tax year and sets them against the sales in the books. refresh()
 * is the centre: it asks tax::reconcile_1099k for the selected year and redraws the table, the
 * warnings and the other-income line from that one answer. add_form() and delete_row() write
 * through the tax functions and then call refresh(), so the screen follows the database instead of
 * being patched. form_ids_ ties the two together, holding the form id of each table row in row
 * order.
 */
#include "app/ui/dialogs/money/form_1099k_dialog.h"

#include "app/books/tax.h"
#include "app/core/money.h"
#include "app/core/text.h"
#include "app/core/vocab.h"
#include "app/ui/dialogs/money/tax_form.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/tax_styles.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace cw::ui {

namespace {

// The item has no owner until setItem() hands it to the table, so each result must be placed in a
// cell.
QTableWidgetItem* amount_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// The year's other income line: every method with sales but no form, by name, then the total.
QString other_income_text(const tax::Reconciliation& r) {
    const QString total = QStringLiteral("Total %1 sales: %2.").arg(r.tax_year, money::usd_whole(r.total_sales));
    // With no such methods the total stands alone, which avoids a sentence ending in an empty
    // list.
    if (r.income_without_1099k.empty()) return total;
    QStringList parts;
    for (const auto& [method, amount] : r.income_without_1099k) parts << method + ' ' + money::usd_whole(amount);
    // Both values go into one arg() call, filled in a single pass, so a percent sign inside a
    // method name is not taken for a marker.
    return QStringLiteral("Also tracked in %1 with no 1099-K: %2. ").arg(r.tax_year, parts.join(QStringLiteral(", "))) +
           total;
}

}  // namespace

Form1099kDialog::Form1099kDialog(db::Connection& conn, QWidget* parent) : QDialog(parent), conn_(conn) {
    setWindowTitle(QStringLiteral("1099-K reconciliation"));
    setMinimumSize(560, 520);

    QVBoxLayout* column = dialog_column(this, 10);
    column->addWidget(hint_paragraph(
        QStringLiteral("A 1099-K reports the GROSS you received through a payment app \u2014 including refunds and any "
                       "personal money mixed in \u2014 to you and the IRS. Enter each one here to reconcile it against "
                       "your recorded sales, so you file on real income, not the inflated gross."),
        this));

    QFormLayout* form = form_layout();
    year_ = tax_year_field(this);
    year_->setMaximumWidth(110);
    form->addRow(QStringLiteral("Tax year"), year_);
    column->addLayout(form);

    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    processor_ = new QComboBox(this);
    processor_->addItems(vocab::PROCESSORS_1099K);
    gross_ = number_field(0, 100'000'000, 2, 0, {}, this);
    gross_->setPrefix(QStringLiteral("gross $ "));
    gross_->setAccessibleName(QStringLiteral("Gross"));
    gross_->setMinimumWidth(150);
    notes_ = new QLineEdit(this);
    notes_->setPlaceholderText(QStringLiteral("notes (optional)"));
    add_ = new QPushButton(QStringLiteral("Add 1099-K"), this);
    add_->setStyleSheet(BTN_PRIMARY);
    entry->addWidget(processor_);
    entry->addWidget(gross_);
    entry->addWidget(notes_, 1);
    entry->addWidget(add_);
    column->addLayout(entry);

    table_ = table({QStringLiteral("Processor"), QStringLiteral("1099-K gross"), QStringLiteral("Recorded sales"),
                    QStringLiteral("Gap")});
    table_->setToolTip(QStringLiteral("Double-click a form to remove it."));
    set_empty_text(table_, QStringLiteral("No 1099-K entered for this year. Add each form you received above."));
    column->addWidget(table_, 1);

    warnings_ = new QLabel(this);
    // Plain text keeps any markup characters in a warning from being rendered as HTML.
    warnings_->setTextFormat(Qt::PlainText);
    warnings_->setWordWrap(true);
    warnings_->setStyleSheet(tax_style::WARNING_PANEL);
    warnings_->hide();
    column->addWidget(warnings_);

    other_ = plain_label(QString(), this);
    other_->setWordWrap(true);
    other_->setStyleSheet(tax_style::OTHER_INCOME);
    column->addWidget(other_);

    column->addWidget(close_bar(this));

    // A change of year reloads everything below it. The double-click handler passes on only the
    // row, so any cell of a form's row removes that form.
    connect(year_, &QSpinBox::valueChanged, this, guarded(this, [this] { refresh(); }));
    connect(add_, &QPushButton::clicked, this, guarded(this, [this] { add_form(); }));
    connect(table_, &QTableWidget::cellDoubleClicked, this, guarded(this, [this](int row, int) { delete_row(row); }));
    run_guarded(this, [this] { refresh(); });
}

void Form1099kDialog::refresh() {
    const auto r = tax::reconcile_1099k(conn_, tax::tax_year(year_->value()));
    // The ids are rebuilt together with the rows; ids left from the previous year would make
    // delete_row() remove the wrong form.
    form_ids_.clear();
    {
        // The inner block ends the life of `fill` as soon as the rows are in place, before the
        // labels below are updated.
        TableFill fill(table_);
        table_->setRowCount(static_cast<int>(r.rows.size()));
        for (int i = 0; i < static_cast<int>(r.rows.size()); ++i) {
            const auto& row = r.rows[static_cast<std::size_t>(i)];
            // Pushed before the `continue` below, so later forms of a processor get an id too and
            // index i matches table row i.
            form_ids_.push_back(row.form_id);
            table_->setItem(i, 0, new QTableWidgetItem(row.processor));
            table_->setItem(i, 1, amount_item(money::usd(row.gross_reported)));
            // With three forms of one processor, the first row carries the sales and the gap, and
            // the next two read "with the form above". Repeating the sales on each row would make
            // them look three times as large. The wording relies on the rows of a processor
            // arriving together.
            if (!row.first_of_processor) {
                // The processor's sales and gap stand once, on its first form.
                for (int c : {2, 3}) {
                    auto* item = amount_item(QStringLiteral("with the form above"));
                    item->setForeground(QColor(tax_style::COMBINED_INK));
                    table_->setItem(i, c, item);
                }
                continue;
            }
            table_->setItem(i, 2, amount_item(money::usd(row.recorded_sales)));
            auto* gap = amount_item(money::usd(row.difference));
            // The absolute value colours a gap in either direction, while a difference within EPS
            // counts as a match and keeps the normal ink.
            if (std::fabs(row.difference) > tax::EPS) gap->setForeground(QColor(tax_style::GAP_INK));
            // The second arg() fills both %2 markers, so three forms read "The 3 ... forms
            // together", with the processor named twice.
            if (row.forms_of_processor > 1)
                gap->setToolTip(QStringLiteral("The %1 %2 forms together, against the %2 sales.")
                                    .arg(row.forms_of_processor)
                                    .arg(row.processor));
            table_->setItem(i, 3, gap);
        }
    }
    warnings_->setText(QStringLiteral("\u26a0 ") + r.warnings.join(QStringLiteral("  ")));
    // With no warnings the text is just the sign and a space, so the panel is hidden rather than
    // left showing it.
    warnings_->setVisible(!r.warnings.isEmpty());
    set_plain_text(other_, other_income_text(r));
}

// Both checks return before anything is written, leaving the entry as typed. The form is stored
// under the year on display, so the closing refresh() shows it at once.
void Form1099kDialog::add_form() {
    if (refuse_untyped(this)) return;
    if (gross_->value() == 0.0) {
        QMessageBox::warning(this, QStringLiteral("Amount"), QStringLiteral("Enter the gross from the 1099-K."));
        return;
    }
    tax::add_1099k(conn_, {.tax_year = tax::tax_year(year_->value()),
                           .processor = processor_->currentText(),
                           .gross_reported = gross_->value(),
                           .notes = text::trimmed_or_none(notes_->text())});
    // Cleared only after the insert returns: if it throws, the typed values remain. The year and
    // processor stay selected for the next form.
    gross_->setValue(0);
    notes_->clear();
    refresh();
}

void Form1099kDialog::delete_row(int row) {
    // Guards the index into form_ids_: with three forms, rows 0 to 2 pass, while -1 and 3 are
    // ignored.
    if (row < 0 || row >= static_cast<int>(form_ids_.size())) return;
    if (!confirm(this, QStringLiteral("Delete 1099-K"), QStringLiteral("Remove this 1099-K entry from the reconciliation?")))
        return;
    // The form is found by its stored id, not by cell text, since two forms may show the same
    // processor and gross. refresh() then renumbers the rows that follow.
    tax::delete_1099k(conn_, form_ids_[static_cast<std::size_t>(row)]);
    refresh();
}

}  // namespace cw::ui
