/*
 * Edits one invoice, quote or packing slip and can export it as a PDF. The table has two column
 * layouts, and layout_kind_ records which one it is in, so that lines() can still read it after
 * the type box has changed. Changes made by code are hidden from the table's itemChanged signal,
 * so whoever changes rows renews the amounts and totals afterwards. save_form() is the single way
 * into the database, for Save and Export alike, and keeps the document's id for the next save.
 */
#include "app/ui/dialogs/money/document_dialog.h"

#include "app/clients/document_html.h"
#include "app/core/dates.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/core/text.h"
#include "app/ui/kit/export_job.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/long_job.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace cw::ui {

namespace {

constexpr int MIN_WIDTH = 640;
constexpr int ADDRESS_HEIGHT = 52;
constexpr int NOTES_HEIGHT = 48;
constexpr double MAX_CHARGE = 10'000'000;
constexpr int CUSTOMER_MIN_CHARS = 24;

// Columns of the two layouts.
constexpr int COL_DESCRIPTION = 0;
// Columns 1 and 2 mean different things in the two layouts, so code that reads a cell there must
// first know which layout the table has.
constexpr int COL_QTY = 1, COL_PRICE = 2, COL_AMOUNT = 3;  // invoices and quotes
constexpr int COL_SKU = 1, COL_SLIP_QTY = 2;                // packing slips

const documents::DocumentLineInput EMPTY_ROW = {.qty = 1.0};

QString label_of(const QString& kind) { return documents::KIND_LABEL.at(kind); }

QPlainTextEdit* box(int height, QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setFixedHeight(height);
    // Tab moves on to the next field instead of putting a tab character into the text.
    edit->setTabChangesFocus(true);
    return edit;
}

QLabel* caption(const QString& text, QWidget* parent) {
    QLabel* label = plain_label(text, parent);
    label->setStyleSheet(STRONG_TEXT_STYLE);
    return label;
}

QPushButton* secondary(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setStyleSheet(BTN_COMPACT);
    // Push buttons in a dialog are auto-default unless told otherwise, and pressing Enter could
    // then trigger this one instead of Save.
    button->setAutoDefault(false);
    return button;
}

QString cell_text(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    // A cell that was never given an item has a null pointer, which reads as empty text.
    return item ? item->text() : QString();
}

QTableWidgetItem* number_item(double value) {
    auto* item = new QTableWidgetItem(numbers::qty_text(value));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace

// The order matters here: the widgets are built, the table is laid out for the kind, the form is
// filled, and only then are most signals connected. The customer box is connected before the
// filling, because preselecting a customer for a new document should also fill in the addresses.
DocumentDialog::DocumentDialog(db::Connection& conn, QWidget* parent, std::optional<std::int64_t> doc_id,
                               const QString& kind, std::optional<std::int64_t> person_id)
    : QDialog(parent), conn_(conn) {
    const documents::EditorForm form = documents::editor_form(conn_, doc_id);
    profile_ = form.profile;
    const std::optional<documents::Document>& doc = form.document;
    // Taken from the document that was found rather than from the argument, so the id is set only
    // when a stored document stands behind it.
    if (doc) doc_id_ = doc->id;
    QString start_kind = doc ? doc->kind : kind;
    // An unlisted kind becomes the first one before it is used to look up a label and a position
    // in the list.
    if (!documents::KINDS.contains(start_kind)) start_kind = documents::KINDS.first();

    setWindowTitle((doc ? QStringLiteral("Edit ") : QStringLiteral("New ")) + label_of(start_kind));
    setMinimumWidth(MIN_WIDTH);
    // Gives none when the file dialog is cancelled; export_pdf() then stops with the document
    // already saved.
    ask_pdf_path = [this](const QString& suggested) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export PDF"),
                                                          QDir::home().filePath(suggested), QStringLiteral("PDF (*.pdf)"));
        if (path.isEmpty()) return std::nullopt;
        return path;
    };

    auto* column = dialog_column(this, 10);
    QLabel* heading = plain_label(label_of(start_kind), this);
    heading->setStyleSheet(SECTION_HEADER);
    column->addWidget(heading);

    auto* fields = form_layout();
    column->addLayout(fields);
    type_ = new QComboBox(this);
    // The label is what shows, while the kind itself is the item's data, which kind() returns.
    for (const QString& k : documents::KINDS) type_->addItem(label_of(k), k);
    type_->setCurrentIndex(static_cast<int>(documents::KINDS.indexOf(start_kind)));
    customer_ = new QComboBox(this);
    // Added without data, so currentData() is invalid while it is selected. customer_changed(),
    // pull_deliveries() and save_form() recognise "no customer" by that.
    customer_->addItem(QStringLiteral("— none —"));
    for (const people::Choice& p : form.customers) customer_->addItem(p.name, QVariant::fromValue(p.id));
    // Sized by a minimum length rather than its longest entry: measuring each of thousands of
    // names as the dialog first shows held the window.
    customer_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    customer_->setMinimumContentsLength(CUSTOMER_MIN_CHARS);
    number_ = new QLineEdit(this);
    issued_ = new QLineEdit(dates::iso(dates::today()), this);
    issued_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    due_label_ = plain_label(QStringLiteral("Due"), this);
    due_ = new QLineEdit(this);
    due_->setPlaceholderText(QStringLiteral("YYYY-MM-DD (optional)"));
    auto* dates_row = new QHBoxLayout;
    dates_row->setSpacing(8);
    dates_row->addWidget(plain_label(QStringLiteral("Issued"), this));
    dates_row->addWidget(issued_, 1);
    dates_row->addSpacing(8);
    dates_row->addWidget(due_label_);
    dates_row->addWidget(due_, 1);
    fields->addRow(QStringLiteral("Type"), type_);
    fields->addRow(QStringLiteral("Customer"), customer_);
    fields->addRow(QStringLiteral("Number"), number_);
    fields->addRow(QStringLiteral("Dates"), dates_row);

    auto* addresses = new QHBoxLayout;
    addresses->setSpacing(12);
    bill_to_label_ = caption(QStringLiteral("Bill to"), this);
    bill_to_ = box(ADDRESS_HEIGHT, this);
    ship_to_ = box(ADDRESS_HEIGHT, this);
    for (const auto& [label, edit] : {std::pair<QLabel*, QPlainTextEdit*>{bill_to_label_, bill_to_},
                                      {caption(QStringLiteral("Ship to"), this), ship_to_}}) {
        auto* part = new QVBoxLayout;
        part->setSpacing(4);
        part->addWidget(label);
        part->addWidget(edit);
        addresses->addLayout(part, 1);
    }
    column->addLayout(addresses);

    auto* items_row = new QHBoxLayout;
    items_row->addWidget(caption(QStringLiteral("Line items"), this));
    items_row->addStretch(1);
    QPushButton* pull = secondary(QStringLiteral("Pull Recent Deliveries"), this);
    QPushButton* add = secondary(QStringLiteral("+ Line"), this);
    QPushButton* remove = secondary(QStringLiteral("– Remove"), this);
    for (QPushButton* b : {pull, add, remove}) items_row->addWidget(b);
    column->addLayout(items_row);

    table_ = new QTableWidget(this);
    table_->setStyleSheet(FORM_TABLE_STYLE);
    table_->verticalHeader()->hide();
    table_->setMinimumHeight(140);
    column->addWidget(table_, 1);

    // Shipping and tax share one widget so that lay_out_for_kind() can hide both, with their
    // labels, in one call.
    charges_ = new QWidget(this);
    auto* charges = new QHBoxLayout(charges_);
    charges->setContentsMargins(0, 0, 0, 0);
    charges->addStretch(1);
    shipping_ = ui::number_field(0, MAX_CHARGE, 2, 0, {}, this);
    tax_ = ui::number_field(0, MAX_CHARGE, 2, 0, {}, this);
    for (const auto& [label, field] : {std::pair<const char*, QDoubleSpinBox*>{"Shipping", shipping_}, {"Tax", tax_}}) {
        field->setPrefix(QStringLiteral("$ "));
        field->setGroupSeparatorShown(true);
        field->setMinimumWidth(120);
        field->setAccessibleName(QString::fromUtf8(label));
        charges->addWidget(plain_label(QString::fromUtf8(label), this));
        charges->addWidget(field);
    }
    column->addWidget(charges_);
    totals_ = new QLabel(this);
    totals_->setStyleSheet(DOCUMENT_TOTALS_STYLE);
    totals_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(totals_);

    column->addWidget(caption(QStringLiteral("Notes"), this));
    notes_ = box(NOTES_HEIGHT, this);
    column->addWidget(notes_);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setStyleSheet(BTN_SECONDARY);
    cancel->setAutoDefault(false);
    auto* export_button = new QPushButton(QStringLiteral("Export PDF"), this);
    export_button->setStyleSheet(BTN_SECONDARY);
    export_button->setAutoDefault(false);
    auto* save_button = new QPushButton(QStringLiteral("Save"), this);
    save_button->setStyleSheet(BTN_PRIMARY);
    // Enter presses Save; the other buttons have auto-default switched off so they don't take that
    // over.
    save_button->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(export_button);
    buttons->addWidget(save_button);
    column->addLayout(buttons);

    // Has to come before any row is added, since append_row() depends on layout_kind_ and on the
    // columns set here.
    lay_out_for_kind();
    connect(customer_, &QComboBox::currentIndexChanged, this, guarded(this, [this](int) { customer_changed(); }));
    if (doc) {
        const int at = customer_->findData(doc->person_id ? QVariant::fromValue(*doc->person_id) : QVariant());
        if (doc->person_id && at >= 0) {
            // Without the block, showing the stored customer would run customer_changed(), which
            // writes the customer's name into empty address boxes.
            const QSignalBlocker quiet(customer_);
            customer_->setCurrentIndex(at);
        }
        number_->setText(doc->number);
        // Keeps the date part of a longer timestamp: "2024-03-05T10:30:00" becomes "2024-03-05".
        issued_->setText(doc->issued.left(10));
        due_->setText(doc->due_or_valid.value_or(QString()).left(10));
        bill_to_->setPlainText(doc->bill_to);
        ship_to_->setPlainText(doc->ship_to);
        shipping_->setValue(doc->shipping);
        tax_->setValue(doc->tax);
        notes_->setPlainText(doc->notes);
        std::vector<documents::DocumentLineInput> lines;
        for (const documents::DocumentLine& l : doc->lines)
            lines.push_back({.description = l.description, .sku = l.sku, .qty = l.qty, .unit_price = l.unit_price});
        set_rows(lines);
    } else {
        notes_->setPlainText(profile_.terms);
        if (person_id) {
            const int at = customer_->findData(QVariant::fromValue(*person_id));
            // Index 0 is the "none" entry and -1 means not found, so only a real customer is
            // selected. The signal is left on here, and customer_changed() puts the name into the
            // still empty address boxes.
            if (at > 0) customer_->setCurrentIndex(at);
        }
        set_rows({});
    }

    // Connected after the form is filled, so loading a document does not run these slots once per
    // field; the three calls at the end of the constructor bring the display up to date instead.
    connect(type_, &QComboBox::currentIndexChanged, this, guarded(this, [this](int) { kind_changed(); }));
    connect(table_, &QTableWidget::itemChanged, this, guarded(this, [this](QTableWidgetItem*) {
                renew_amounts();
                renew_totals();
            }));
    connect(shipping_, &QDoubleSpinBox::valueChanged, this, guarded(this, [this](double) { renew_totals(); }));
    connect(tax_, &QDoubleSpinBox::valueChanged, this, guarded(this, [this](double) { renew_totals(); }));
    connect(pull, &QPushButton::clicked, this, guarded(this, [this] { pull_deliveries(); }));
    connect(add, &QPushButton::clicked, this, guarded(this, [this] { add_line(); }));
    connect(remove, &QPushButton::clicked, this, guarded(this, [this] { remove_line(); }));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(export_button, &QPushButton::clicked, this, guarded(this, [this] { export_pdf(); }));
    connect(save_button, &QPushButton::clicked, this, guarded(this, [this] { save(); }));

    renew_placeholder();
    renew_amounts();
    renew_totals();
}

QString DocumentDialog::kind() const { return type_->currentData().toString(); }

// Goes by layout_kind_, not kind(): during a change of type the box already shows the new kind
// while the cells are still in the old columns. Reading a slip's columns as an invoice's would
// take the SKU for the quantity.
std::vector<documents::DocumentLineInput> DocumentDialog::lines() const {
    const bool slip = layout_kind_ == "packing_slip";
    std::vector<documents::DocumentLineInput> out;
    for (int r = 0; r < table_->rowCount(); ++r) {
        const QString description = cell_text(table_, r, COL_DESCRIPTION).trimmed();
        const double qty = numbers::typed_amount(cell_text(table_, r, slip ? COL_SLIP_QTY : COL_QTY));
        // A row is left out only when it has neither a description nor a quantity; either one
        // alone keeps it.
        if (description.isEmpty() && qty == 0.0) continue;
        if (slip)
            out.push_back({.description = description, .sku = cell_text(table_, r, COL_SKU).trimmed(), .qty = qty});
        else
            out.push_back({.description = description, .qty = qty,
                           .unit_price = numbers::typed_amount(cell_text(table_, r, COL_PRICE))});
    }
    return out;
}

// Empties the table and sets up its columns for the current kind. The rows are lost, so a caller
// that wants to keep them reads lines() first and puts them back with set_rows().
void DocumentDialog::lay_out_for_kind() {
    layout_kind_ = kind();
    const bool slip = is_slip();
    const QSignalBlocker quiet(table_);
    table_->setRowCount(0);
    const QStringList headers = slip ? QStringList{"Item", "SKU / Ref", "Qty"}
                                     : QStringList{"Description", "Qty", "Unit price", "Amount"};
    table_->setColumnCount(static_cast<int>(headers.size()));
    table_->setHorizontalHeaderLabels(headers);
    QHeaderView* header = table_->horizontalHeader();
    // This applies to all columns, so the stretch for the description has to be set after it.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(COL_DESCRIPTION, QHeaderView::Stretch);
    charges_->setVisible(!slip);
    totals_->setVisible(!slip);
    due_label_->setText(kind() == "quote" ? QStringLiteral("Valid until") : QStringLiteral("Due"));
    bill_to_label_->setText(slip ? QStringLiteral("Ship to") : QStringLiteral("Bill to"));
}

// Adds the cells of the current layout with the table's signals blocked, so setting them does not
// run the itemChanged slot for a half-built row. The caller renews amounts and totals itself.
void DocumentDialog::append_row(const documents::DocumentLineInput& line) {
    const QSignalBlocker quiet(table_);
    const int r = table_->rowCount();
    table_->insertRow(r);
    table_->setItem(r, COL_DESCRIPTION, new QTableWidgetItem(line.description));
    if (layout_kind_ == "packing_slip") {
        table_->setItem(r, COL_SKU, new QTableWidgetItem(line.sku));
        table_->setItem(r, COL_SLIP_QTY, number_item(line.qty));
        return;
    }
    table_->setItem(r, COL_QTY, number_item(line.qty));
    table_->setItem(r, COL_PRICE, number_item(line.unit_price));
    auto* amount = new QTableWidgetItem;
    // The amount follows from quantity and price, so it can't be typed over; renew_amounts()
    // writes its text.
    amount->setFlags(amount->flags() & ~Qt::ItemIsEditable);
    amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table_->setItem(r, COL_AMOUNT, amount);
}

void DocumentDialog::set_rows(const std::vector<documents::DocumentLineInput>& lines) {
    {
        // Blocked only while clearing; append_row() has a block of its own for each row.
        const QSignalBlocker quiet(table_);
        table_->setRowCount(0);
    }
    for (const documents::DocumentLineInput& line : lines) append_row(line);
    // An empty list still leaves one row to type into.
    if (lines.empty()) append_row(EMPTY_ROW);
}

void DocumentDialog::renew_amounts() {
    if (is_slip()) return;
    // setText() below changes a cell, and without the block the resulting itemChanged would call
    // this method again from within its own loop.
    const QSignalBlocker quiet(table_);
    for (int r = 0; r < table_->rowCount(); ++r) {
        // Quantity times unit price from the typed texts: 3 at 12.50 gives 37.50.
        const double amount = numbers::typed_amount(cell_text(table_, r, COL_QTY)) *
                              numbers::typed_amount(cell_text(table_, r, COL_PRICE));
        if (QTableWidgetItem* item = table_->item(r, COL_AMOUNT)) item->setText(money::usd(amount));
    }
}

void DocumentDialog::renew_totals() {
    // A slip shows no money, so text left from an earlier kind is removed.
    if (is_slip()) {
        totals_->clear();
        return;
    }
    // Computed from the lines and the two charges, not from the Amount cells, so the totals do not
    // depend on how those texts are formatted.
    const documents::Totals t = documents::compute_totals(lines(), shipping_->value(), tax_->value());
    totals_->setText(QStringLiteral("Subtotal ") + money::usd(t.subtotal) + QStringLiteral("    Total ") +
                     money::usd(t.total));
}

void DocumentDialog::renew_placeholder() {
    // A stored document shows the number it already has. For a new one the number appears only as
    // a placeholder: the field itself stays empty, and save_form() passes on "no number" unless
    // the operator types one.
    if (doc_id_) return;
    number_->setPlaceholderText(is_slip() ? QStringLiteral("(optional)")
                                          : QStringLiteral("auto — ") + documents::peek_number(conn_, kind()));
}

void DocumentDialog::kind_changed() {
    // Has to run before the new layout clears the table. Only what the old layout has columns for
    // is carried over: description and quantity always, but a price does not pass through a slip,
    // nor a SKU through an invoice.
    const std::vector<documents::DocumentLineInput> carried = lines();  // in the layout before the change
    lay_out_for_kind();
    set_rows(carried);
    renew_placeholder();
    renew_amounts();
    renew_totals();
}

void DocumentDialog::customer_changed() {
    // Choosing "none" leaves the addresses as they are.
    if (!customer_->currentData().isValid()) return;
    const QString name = customer_->currentText();
    // Only blank boxes are filled, so an address that was typed or loaded is kept when the
    // customer changes.
    for (QPlainTextEdit* edit : {bill_to_, ship_to_})
        if (edit->toPlainText().trimmed().isEmpty()) edit->setPlainText(name);
}

void DocumentDialog::add_line() { append_row(EMPTY_ROW); }

void DocumentDialog::remove_line() {
    if (table_->rowCount() == 0) return;
    const int current = table_->currentRow();
    // With no current row, currentRow() is -1 and the last row goes instead.
    table_->removeRow(current >= 0 ? current : table_->rowCount() - 1);
    // Removing a row does not emit itemChanged, so the totals have to be renewed by hand.
    renew_totals();
}

void DocumentDialog::pull_deliveries() {
    const QVariant person = customer_->currentData();
    if (!person.isValid()) {
        QMessageBox::information(this, QStringLiteral("Pull deliveries"), QStringLiteral("Pick a customer first."));
        return;
    }
    const std::vector<documents::DocumentLineInput> delivered =
        documents::recent_deliveries(conn_, person.value<std::int64_t>());
    if (delivered.empty()) {
        QMessageBox::information(this, QStringLiteral("Pull deliveries"),
                                 QStringLiteral("No deliveries recorded for this customer."));
        return;
    }
    // A single row without a description is taken for the blank starting row and makes way for the
    // deliveries; in any other case they are added below what is there.
    if (table_->rowCount() == 1 && cell_text(table_, 0, COL_DESCRIPTION).trimmed().isEmpty()) {
        const QSignalBlocker quiet(table_);
        table_->removeRow(0);
    }
    for (const documents::DocumentLineInput& line : delivered) append_row(line);
    // append_row() blocks the signals, so nothing has filled in the new rows' amounts or the
    // totals yet.
    renew_amounts();
    renew_totals();
}

std::int64_t DocumentDialog::save_form() {
    const QVariant person = customer_->currentData();
    // Keeping the returned id matters when an export is cancelled at the file name: the dialog
    // stays open, and the next save then names the same document instead of starting a new one. A
    // blank issue date is stored as today, while a blank due date or number is passed on as
    // absent.
    doc_id_ = documents::save_document(
        conn_, {.doc_id = doc_id_,
                .kind = kind(),
                .person_id = person.isValid() ? std::optional(person.value<std::int64_t>()) : std::nullopt,
                .bill_to = bill_to_->toPlainText().trimmed(),
                .ship_to = ship_to_->toPlainText().trimmed(),
                .issued = text::trimmed_or_none(issued_->text()).value_or(dates::iso(dates::today())),
                .due_or_valid = text::trimmed_or_none(due_->text()),
                .notes = notes_->toPlainText().trimmed(),
                .shipping = shipping_->value(),
                .tax = tax_->value(),
                .lines = lines(),
                .number = text::trimmed_or_none(number_->text())});
    return *doc_id_;
}

void DocumentDialog::save() {
    // Runs before anything is written; a refusal leaves the dialog open and the stored document as
    // it was.
    if (refuse_untyped(this)) return;
    save_form();
    accept();
}

void DocumentDialog::export_pdf() {
    // The document is saved first and then read back, so the PDF and its suggested file name use
    // what was stored, including the number. The save stands even if the operator cancels the next
    // question.
    const std::optional<documents::Document> doc = documents::get_document(conn_, save_form());
    if (!doc) throw std::runtime_error("The document could not be read back after saving.");
    const std::optional<QString> path = ask_pdf_path(documents::pdf_file_name(doc->kind, doc->number));
    if (!path) return;
    // The dialog closes only after a PDF has been written; a failed export leaves it open.
    run_document_export(this, *doc, profile_, *path, [this](const QString&) { accept(); });
}

// Takes the document and profile as values into the worker's step, so the job does not depend on
// the caller's objects staying alive or unchanged. `written` is called only after success.
void run_document_export(QWidget* over, const documents::Document& doc, const documents::BusinessProfile& profile,
                         const QString& path, std::function<void(const QString& path)> written) {
    const auto could_not = [over, path](const QString& why) {
        QMessageBox::warning(over, QStringLiteral("Export PDF"),
                             with_reason(QStringLiteral("The PDF could not be written to:\n") + path, why));
    };
    run_long_job(
        over, {.title = QStringLiteral("Export PDF"), .text = QString::fromUtf8("Writing the PDF\u2026")},
        [doc, profile, path](const Progress& progress) { documents::write_document_pdf(doc, profile, path, progress); },
        [over, path, written = std::move(written)] {
            // The message box waits for the operator, so `written`, which may close the dialog
            // under it, runs once the box is dismissed.
            QMessageBox::information(over, QStringLiteral("Exported"), QStringLiteral("Saved to:\n") + path);
            // An empty callback is allowed; calling one without this test would throw
            // std::bad_function_call.
            if (written) written(path);
        },
        could_not);
}

}  // namespace cw::ui
