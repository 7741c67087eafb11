/*
 * Collects one supplier invoice in a grid and books it through purchasing::record_invoice. The
 * constructor loads the category and supply choices, and append_row() builds each grid row from
 * them, whether it is a blank starting row, one added by button or one read from a PDF. lines() is
 * the single reader of the grid: recompute() uses it for the running total and accept() for the
 * booking, so the shown total and the booked lines follow the same rules. The text cells are table
 * items while category and supply are combo boxes set as cell widgets, and lines() needs both to
 * exist in every row.
 */
#include "app/ui/dialogs/money/itemized_invoice_dialog.h"

#include "app/books/doc_store.h"
#include "app/books/finance.h"
#include "app/books/invoice_parse.h"
#include "app/core/dates.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/core/rounding.h"
#include "app/core/text.h"
#include "app/ui/dialogs/money/money_fields.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace cw::ui {

namespace {

// Unscoped, so the names serve directly as column indexes; COLUMNS comes last and is therefore the
// column count, 6.
enum Column { DESCRIPTION, CATEGORY, QTY, UNIT, AMOUNT, SUPPLY, COLUMNS };

const QString NO_SUPPLY = QStringLiteral("\u2014 none \u2014");
const QString NEW_SUPPLY = QStringLiteral("\uff0b New supply from this line");
// The role of a supply choice's item that marks "make a new supply from this line".
constexpr int CREATE_ROLE = Qt::UserRole + 1;
constexpr int STARTING_LINES = 3;
// Counted in characters; import_pdf() cuts longer descriptions to this length before they enter
// the grid.
constexpr qsizetype MAX_IMPORTED_DESCRIPTION = 200;

// A cell that never got an item yields null from the table and is read here as empty text, the
// same as a blank cell.
QString cell_text(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text().trimmed() : QString();
}

QDoubleSpinBox* footer_field(const QString& prefix, QWidget* parent) {
    QDoubleSpinBox* field = number_field(0, 1'000'000, 2, 0, {}, parent);
    field->setPrefix(prefix);
    return field;
}

}  // namespace

// The choices are read once and kept in members, because append_row() needs them again for every
// row added while the dialog is open.
ItemizedInvoiceDialog::ItemizedInvoiceDialog(db::Connection& conn, QWidget* parent) : QDialog(parent), conn_(conn) {
    const purchasing::InvoiceForm data = purchasing::invoice_form(conn_);
    categories_ = data.categories;
    supplies_ = data.supplies;
    documents_dir_ = data.documents_dir;

    setWindowTitle(QStringLiteral("Itemized invoice"));
    setMinimumSize(780, 580);
    auto* layout = dialog_column(this, 10);

    auto* header = form_layout();
    layout->addLayout(header);
    source_ = new QLineEdit(QStringLiteral("Amazon"), this);
    ref_ = new QLineEdit(this);
    ref_->setPlaceholderText(QStringLiteral("order / invoice number"));
    date_ = money_fields::day_field(this);
    method_ = new QComboBox(this);
    method_->addItems(finance::METHODS);

    const money_fields::PathRow file_row = money_fields::path_row(
        QStringLiteral("invoice PDF / file (optional)"), QStringLiteral("Browse\u2026"),
        QStringLiteral("Import from PDF\u2026"), this);
    file_ = file_row.path;
    QPushButton* browse = file_row.first;
    QPushButton* import = file_row.second;

    copy_ = new QCheckBox(QStringLiteral("Copy invoice into my documents folder"), this);
    // Without a documents folder there is nowhere to copy to, so the box is both cleared and
    // disabled, and accept() then links the file where it lies.
    copy_->setChecked(!documents_dir_.isEmpty());
    copy_->setEnabled(!documents_dir_.isEmpty());

    header->addRow(QStringLiteral("Source"), source_);
    header->addRow(QStringLiteral("Order / invoice #"), ref_);
    header->addRow(QStringLiteral("Date"), date_);
    header->addRow(QStringLiteral("Method"), method_);
    header->addRow(QStringLiteral("Invoice file"), file_row.row);
    header->addRow(QString(), copy_);

    table_ = new QTableWidget(0, COLUMNS, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Description"), QStringLiteral("Category"), QStringLiteral("Qty"),
                                       QStringLiteral("Unit $"), QStringLiteral("Amount $"),
                                       QStringLiteral("Receive into supply")});
    table_->setStyleSheet(FORM_TABLE_STYLE);
    table_->verticalHeader()->setVisible(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(DESCRIPTION, 250);
    table_->setColumnWidth(CATEGORY, 140);
    table_->setColumnWidth(QTY, 52);
    table_->setColumnWidth(UNIT, 64);
    table_->setColumnWidth(AMOUNT, 82);
    layout->addWidget(table_, 1);

    auto* grid_buttons = new QHBoxLayout;
    auto* add = money_fields::row_button(QStringLiteral("+ Line"), this);
    auto* remove = money_fields::row_button(QStringLiteral("\u2013 Remove line"), this);
    grid_buttons->addWidget(add);
    grid_buttons->addWidget(remove);
    grid_buttons->addStretch(1);
    layout->addLayout(grid_buttons);

    auto* footer = new QHBoxLayout;
    tax_ = footer_field(QStringLiteral("tax $ "), this);
    shipping_ = footer_field(QStringLiteral("ship $ "), this);
    tax_->setAccessibleName(QStringLiteral("Tax"));
    shipping_->setAccessibleName(QStringLiteral("Shipping"));
    total_ = plain_label(QStringLiteral("Total: $0.00"), this);
    total_->setObjectName(QStringLiteral("invoice_total"));
    total_->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px; color: %1;").arg(NAVY));
    footer->addWidget(tax_);
    footer->addWidget(shipping_);
    footer->addStretch(1);
    footer->addWidget(total_);
    layout->addLayout(footer);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(QStringLiteral("Record invoice"));
    ok->setStyleSheet(BTN_PRIMARY);
    buttons->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    layout->addWidget(buttons);

    // The blank starting rows need no clean-up if they go unused, since lines() passes over them.
    for (int i = 0; i < STARTING_LINES; ++i) append_row();

    connect(buttons, &QDialogButtonBox::accepted, this, guarded(this, [this] { accept(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The local button pointer named browse hides the method of the same name, so the call has to
    // go through this->.
    connect(browse, &QPushButton::clicked, this, guarded(this, [this] { this->browse(); }));
    connect(import, &QPushButton::clicked, this, guarded(this, [this] { import_pdf(); }));
    connect(add, &QPushButton::clicked, this, guarded(this, [this] { add_line(); }));
    connect(remove, &QPushButton::clicked, this, guarded(this, [this] { remove_line(); }));
    // Only the text cells report through itemChanged. The two pickers are cell widgets and do not,
    // which is enough because neither a category nor a supply changes the total.
    connect(table_, &QTableWidget::itemChanged, this, guarded(this, [this] { recompute(); }));
    for (QDoubleSpinBox* field : {tax_, shipping_})
        connect(field, &QDoubleSpinBox::valueChanged, this, guarded(this, [this] { recompute(); }));
}

// Gives null for a row without such a widget; lines() uses the result unchecked, so rows must be
// made by append_row().
QComboBox* ItemizedInvoiceDialog::category_picker(int row) const {
    return qobject_cast<QComboBox*>(table_->cellWidget(row, CATEGORY));
}

QComboBox* ItemizedInvoiceDialog::supply_picker(int row) const {
    return qobject_cast<QComboBox*>(table_->cellWidget(row, SUPPLY));
}

// Adds one complete row at the end: an item in each of the four text columns and a combo box in
// the other two.
void ItemizedInvoiceDialog::append_row(const QString& description, const QString& amount) {
    // Setting the cell texts would otherwise emit itemChanged and run recompute() and lines() on
    // this row before its pickers exist, which would dereference a null combo box.
    const QSignalBlocker quiet(table_);
    const int row = table_->rowCount();
    table_->insertRow(row);
    for (int c : {DESCRIPTION, QTY, UNIT, AMOUNT}) table_->setItem(row, c, new QTableWidgetItem);
    table_->item(row, DESCRIPTION)->setText(description);
    table_->item(row, AMOUNT)->setText(amount);

    auto* category = new QComboBox(table_);
    category->setEditable(true);
    // A typed category stays in this row's edit field and is not added to the list.
    category->setInsertPolicy(QComboBox::NoInsert);
    category->addItems(categories_);
    // Filling an empty combo box selects its first entry; clearing the text keeps an untouched
    // line from taking on that category.
    category->setEditText(QString());
    table_->setCellWidget(row, CATEGORY, category);

    auto* supply = new QComboBox(table_);
    supply->addItem(NO_SUPPLY);
    // The id sits in the item's default data role. The "none" entry above has no data there, and
    // lines() reads that as no supply.
    for (const purchasing::InvoiceForm::Supply& s : supplies_) supply->addItem(s.name, QVariant::fromValue<qlonglong>(s.id));
    supply->addItem(NEW_SUPPLY);
    // The entry is marked by a role of its own, not recognised by its text, so a supply that
    // happens to have the same name is still treated as an ordinary one.
    supply->setItemData(supply->count() - 1, true, CREATE_ROLE);
    table_->setCellWidget(row, SUPPLY, supply);
    // The pickers are made after the dialog's buttons: Tab reaches them row by row after the table.
    tab_after(tab_after(row > 0 ? table_->cellWidget(row - 1, SUPPLY) : table_, category), supply);
}

void ItemizedInvoiceDialog::add_line() { append_row(); }

void ItemizedInvoiceDialog::remove_line() {
    const int row = table_->currentRow();
    // The table reports -1 when no cell is current, and then nothing is removed.
    if (row < 0) return;
    table_->removeRow(row);
    // Removing a row does not emit itemChanged, so the total has to be brought up to date here.
    recompute();
}

// Turns each used row into an InvoiceLine without changing the grid, so it can run on every edit.
std::vector<purchasing::InvoiceLine> ItemizedInvoiceDialog::lines() const {
    std::vector<purchasing::InvoiceLine> out;
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QString description = cell_text(table_, row, DESCRIPTION);
        const double qty = numbers::typed_amount(cell_text(table_, row, QTY));
        const double unit = numbers::typed_amount(cell_text(table_, row, UNIT));
        double amount = numbers::typed_amount(cell_text(table_, row, AMOUNT));
        // A row holding only a unit price or only a picked category or supply is dropped here as
        // well, since neither the price nor the pickers are tested.
        if (description.isEmpty() && amount <= 0 && qty <= 0) continue;
        // An amount above 0 wins over the product: 3 at 4.99 with a blank amount becomes 14.97,
        // but with 15.00 typed in the amount cell the line stays at 15.00.
        if (amount <= 0 && qty != 0 && unit != 0) amount = round_cents(qty * unit);

        // A quantity or unit price of 0 is passed on as "not given", while the amount is always
        // set, so a row with just a description becomes a line costing 0.
        purchasing::InvoiceLine line{
            .description = description,
            .category = text::trimmed_or_none(category_picker(row)->currentText()),
            .qty = qty != 0 ? std::optional(qty) : std::nullopt,
            .unit_cost = unit != 0 ? std::optional(unit) : std::nullopt,
            .amount = amount,
        };
        const QComboBox* supply = supply_picker(row);
        // Tested before the id, because the "new supply" entry carries no id and would otherwise
        // look the same as "none".
        if (supply->currentData(CREATE_ROLE).toBool())
            line.create_supply = true;
        else if (const QVariant id = supply->currentData(); id.isValid())
            line.supply_id = id.toLongLong();
        out.push_back(line);
    }
    return out;
}

// Adds tax and shipping to the line amounts: tax 1.20, shipping 5.00 and one line of 14.97 make
// 21.17.
void ItemizedInvoiceDialog::recompute() {
    double total = tax_->value() + shipping_->value();
    for (const purchasing::InvoiceLine& line : lines()) total += line.amount.value_or(0.0);
    set_plain_text(total_, QStringLiteral("Total: ") + money::usd(total));
}

void ItemizedInvoiceDialog::browse() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Select invoice"), documents_dir_);
    // A cancelled file dialog returns an empty path, and the field then keeps what it had.
    if (!path.isEmpty()) file_->setText(path);
}

void ItemizedInvoiceDialog::import_pdf() {
    QString path = file_->text().trimmed();
    if (path.isEmpty()) {
        path = QFileDialog::getOpenFileName(this, QStringLiteral("Select invoice PDF"), documents_dir_,
                                            QStringLiteral("PDF files (*.pdf)"));
        if (path.isEmpty()) return;
        // Stored before the PDF is read, so the file stays linked to the invoice even if its text
        // can't be parsed.
        file_->setText(path);
    }
    invoice_parse::ParsedInvoice parsed;
    try {
        // Reading and parsing both finish before any other field is touched; a failure in either
        // warns and leaves the typed lines as they were.
        parsed = invoice_parse::parse_invoice(invoice_parse::extract_text(path));
    } catch (const std::runtime_error& e) {
        QMessageBox::warning(this, QStringLiteral("Import"),
                             QStringLiteral("Couldn't read that PDF (%1). Enter the lines manually.")
                                 .arg(QString::fromUtf8(e.what())));
        return;
    }
    // Source, number and date are overwritten only where the parser found a value, so earlier
    // entries survive a partial result.
    if (parsed.source) source_->setText(*parsed.source);
    if (parsed.order_number) ref_->setText(*parsed.order_number);
    if (const auto day = dates::to_date_or_none(parsed.date)) date_->setDate(*day);
    {
        // Silences valueChanged while both fields are set; the total is worked out once, by the
        // recompute() further down, when the rows are in place too.
        const QSignalBlocker quiet_tax(tax_);
        const QSignalBlocker quiet_shipping(shipping_);
        tax_->setValue(parsed.tax);
        shipping_->setValue(parsed.shipping);
    }
    if (!parsed.items.empty()) {
        // Imported items replace the whole grid, including lines already typed. When the parser
        // finds no items, the existing rows are kept.
        table_->setRowCount(0);
        for (const invoice_parse::InvoiceItem& item : parsed.items)
            append_row(item.description.left(MAX_IMPORTED_DESCRIPTION), QString::number(item.amount, 'f', 2));
    }
    // Needed because the changes above are silent: the tax and shipping signals are blocked, and
    // so are the table's inside append_row().
    recompute();
    QMessageBox::information(this, QStringLiteral("Imported"),
                             QStringLiteral("Loaded %1 item(s) from the PDF. Set each category (and qty / supply) "
                                            "before recording.")
                                 .arg(parsed.items.size()));
}

void ItemizedInvoiceDialog::accept() {
    if (refuse_untyped(this)) return;
    // Read and checked before the file is copied, so an invoice without lines leaves no copy
    // behind.
    std::vector<purchasing::InvoiceLine> items = lines();
    if (items.empty()) {
        QMessageBox::warning(this, QStringLiteral("Empty"), QStringLiteral("Add at least one line item."));
        return;
    }
    const std::optional<QString> source = text::trimmed_or_none(source_->text());
    std::optional<QString> doc_path = text::trimmed_or_none(file_->text());
    if (doc_path && copy_->isChecked()) {
        try {
            // A blank source is replaced by "invoices" for the copy alone; the booking still
            // records it as not given. If the copy throws, doc_path is never assigned, so it still
            // names the original and the booking goes on with that.
            doc_path = doc_store::managed_copy(documents_dir_, source.value_or(QStringLiteral("invoices")), *doc_path);
        } catch (const std::runtime_error& e) {
            QMessageBox::warning(this, QStringLiteral("Copy"),
                                 QStringLiteral("Couldn't copy the invoice (%1). Linking the original.")
                                     .arg(QString::fromUtf8(e.what())));
        }
    }
    // An exception from the booking skips the accept below, so the dialog does not close as if the
    // invoice had been recorded.
    purchasing::record_invoice(conn_, {.txn_date = dates::iso(date_->date()),
                                       .lines = std::move(items),
                                       .source = source,
                                       .ext_ref = text::trimmed_or_none(ref_->text()),
                                       .method = method_->currentText(),
                                       .doc_path = doc_path,
                                       .tax = tax_->value(),
                                       .shipping = shipping_->value()});
    // Names the base class explicitly; a plain accept() would call this override again.
    QDialog::accept();
}

}  // namespace cw::ui
