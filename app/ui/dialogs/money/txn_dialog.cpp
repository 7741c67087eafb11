/*
 * Adds a transaction, or edits or deletes a stored one, depending on whether the dialog was given
 * an id. The constructor builds the form, fills it from the stored row through load() or from the
 * caller's suggested values, and then runs kind_changed() and method_changed() to fit the visible
 * rows, category list and hint to that state. The same two methods later follow the user's
 * choices. accept() checks the amount, copies the document if asked and hands everything to
 * txn_editor::save in one call. Saving and deleting both end the dialog as accepted, which tells a
 * caller such as InvoiceGroupDialog to read the books again.
 */
#include "app/ui/dialogs/money/txn_dialog.h"

#include "app/books/doc_store.h"
#include "app/books/finance.h"
#include "app/core/dates.h"
#include "app/ops/txn_editor.h"
#include "app/ui/dialogs/money/money_fields.h"
#include "app/ui/dialogs/sourcing/form_fields.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/reveal.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>
#include <stdexcept>

namespace cw::ui {

namespace {

using forms::select_id;

const QString NONE = QStringLiteral("\u2014 none \u2014");
const QString BTC = QStringLiteral("BTC");
// The leading spaces set it off from the kind's hint it is appended to; method_changed()
// recognises it by its closing words, so the two must be changed together.
const QString BTC_HINT = QStringLiteral("  Enter Amount as the USD value at txn time.");

// The category choices of each kind; any other text may be typed.
const std::map<QString, QStringList>& categories() {
    // Built on the first call and kept, so finance::EXPENSE_CATEGORIES is read when a dialog first
    // needs it and not during program start-up.
    static const std::map<QString, QStringList> table = {
        {QStringLiteral("sale"), {QStringLiteral("product"), QStringLiteral("shipping"), QStringLiteral("other")}},
        {QStringLiteral("purchase"),
         {QStringLiteral("product"), QStringLiteral("shipping"), QStringLiteral("supplies"), QStringLiteral("other")}},
        {QStringLiteral("expense"), finance::EXPENSE_CATEGORIES},
    };
    return table;
}

// Every kind other than sale and purchase gets the operating-cost text.
QString kind_hint(const QString& kind) {
    if (kind == QStringLiteral("sale")) return QStringLiteral("Cash received from a client. Attach the person if you like.");
    if (kind == QStringLiteral("purchase"))
        return QStringLiteral("Stock bought (COGS). Linking an order keeps auto-sync from double-counting it.");
    return QStringLiteral("Operating cost \u2014 supplies, labels, shipping, fees.");
}

QComboBox* choice_field(const std::vector<txn_editor::Choice>& choices, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    // The first entry has no data, unlike the others, which carry their record's id.
    combo->addItem(NONE);
    for (const txn_editor::Choice& c : choices) combo->addItem(c.label, QVariant::fromValue<qlonglong>(c.id));
    combo->setMinimumContentsLength(20);
    // Sizes the box by the minimum length set above and not by its longest label, so a long name
    // or order title can't stretch the dialog.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return combo;
}

}  // namespace

// The kind, category, amount and notes are suggestions for a new transaction; with an id they are
// not used, and the stored values fill the form.
TxnDialog::TxnDialog(db::Connection& conn, QWidget* parent, std::optional<std::int64_t> txn_id,
                     std::optional<QString> kind, std::optional<QString> category, std::optional<double> amount,
                     std::optional<QString> notes)
    : QDialog(parent), conn_(conn), txn_id_(txn_id), kind_(std::move(kind)), category_(std::move(category)),
      amount_(amount), notes_(std::move(notes)) {
    const txn_editor::Form data = txn_editor::form(conn_, txn_id_);
    documents_dir_ = data.documents_dir;

    setWindowTitle(txn_id_ ? QStringLiteral("Edit transaction") : QStringLiteral("Add transaction"));
    setMinimumWidth(420);
    auto* layout = dialog_column(this);
    form_ = form_layout();
    layout->addLayout(form_);

    kind_field_ = new QComboBox(this);
    kind_field_->addItems(finance::KINDS);
    date_ = money_fields::day_field(this);
    amount_field_ = number_field(0, 1'000'000, 2, 0, {}, this);
    amount_field_->setPrefix(QStringLiteral("$ "));
    method_ = new QComboBox(this);
    method_->addItems(finance::METHODS);
    // The starting method for a new transaction; load() replaces it with the stored one when
    // editing.
    method_->setCurrentText(BTC);
    btc_ = number_field(0, 1000, 8, 0, QStringLiteral(" BTC"), this);
    person_ = choice_field(data.people, this);
    order_ = choice_field(data.orders, this);
    category_field_ = new QComboBox(this);
    category_field_->setEditable(true);
    category_field_->setInsertPolicy(QComboBox::NoInsert);

    const money_fields::PathRow doc_row = money_fields::path_row(
        QStringLiteral("path to an invoice / receipt (optional)"), QStringLiteral("Browse\u2026"), QStringLiteral("Open"),
        this);
    doc_ = doc_row.path;
    QPushButton* browse = doc_row.first;
    QPushButton* open = doc_row.second;

    copy_ = new QCheckBox(QStringLiteral("Copy into my documents folder (keeps the link stable)"), this);
    // With no documents folder the copy box is off and can't be ticked, so accept() never asks for
    // a copy without a destination.
    const bool has_folder = !documents_dir_.isEmpty();
    copy_->setChecked(has_folder);
    copy_->setEnabled(has_folder);
    if (!has_folder) copy_->setToolTip(QStringLiteral("Set a documents folder in Settings to enable this."));

    notes_field_ = new QPlainTextEdit(this);
    notes_field_->setPlaceholderText(QStringLiteral("Details, line items, terms\u2026 (multi-line)"));
    notes_field_->setMinimumHeight(90);
    notes_field_->setMaximumHeight(160);
    hint_ = forms::hint_label(QString(), MUTED, 11, this);
    hint_->setObjectName(QStringLiteral("dialog_hint"));

    form_->addRow(QStringLiteral("Kind"), kind_field_);
    form_->addRow(QStringLiteral("Date"), date_);
    form_->addRow(QStringLiteral("Amount (USD)"), amount_field_);
    form_->addRow(QStringLiteral("Method"), method_);
    form_->addRow(QStringLiteral("BTC amount"), btc_);
    form_->addRow(QStringLiteral("Person (sale)"), person_);
    form_->addRow(QStringLiteral("Order (purchase)"), order_);
    form_->addRow(QStringLiteral("Category"), category_field_);
    form_->addRow(QStringLiteral("Invoice / doc"), doc_row.row);
    form_->addRow(QString(), copy_);
    form_->addRow(QStringLiteral("Notes"), notes_field_);
    form_->addRow(QString(), hint_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setText(txn_id_ ? QStringLiteral("Save") : QStringLiteral("Add transaction"));
    ok_->setStyleSheet(BTN_PRIMARY);
    buttons->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    // Only a stored transaction can be deleted, so the button is absent when adding.
    if (txn_id_) add_delete_button(buttons, [this] { delete_txn(); });
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, guarded(this, [this] { accept(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, guarded(this, [this] { this->browse(); }));
    connect(open, &QPushButton::clicked, this, guarded(this, [this] { open_file_path(doc_->text().trimmed(), this); }));

    if (txn_id_) {
        if (data.txn) load(*data.txn);
    } else {
        // A suggested kind outside finance::KINDS is ignored, and the field stays on its first
        // entry.
        if (kind_ && finance::KINDS.contains(*kind_)) kind_field_->setCurrentText(*kind_);
        if (amount_ && *amount_ != 0.0) amount_field_->setValue(*amount_);
        if (category_ && !category_->isEmpty()) category_field_->setEditText(*category_);
        if (notes_ && !notes_->isEmpty()) notes_field_->setPlainText(*notes_);
    }
    // Called by hand because the change signals are not connected yet. The order matters:
    // kind_changed() writes the hint afresh and method_changed() appends the BTC sentence to it,
    // so the other way round that sentence would be lost.
    kind_changed();
    method_changed();
    // A kind change puts back the kind's hint alone; the BTC row stays as the method wants.
    connect(kind_field_, &QComboBox::currentTextChanged, this, guarded(this, [this] { kind_changed(); }));
    connect(method_, &QComboBox::currentTextChanged, this, guarded(this, [this] { method_changed(); }));
    forms::settle_minimum(this, layout, 420);
}

// Copies the stored row into the fields. It runs before the signals are connected, so setting the
// kind here does not yet rebuild the category list.
void TxnDialog::load(const db::Row& txn) {
    kind_field_->setCurrentText(txn.text_or_empty("kind"));
    // A missing or unreadable date leaves the field on today.
    if (const auto day = dates::to_date_or_none(txn.opt_text("txn_date"))) date_->setDate(*day);
    amount_field_->setValue(txn.opt_real("amount_usd").value_or(0.0));
    if (const auto method = txn.opt_text("method")) {
        // A method the list does not offer (an order paid in a stablecoin) stays as stored.
        if (method_->findText(*method) < 0) method_->addItem(*method);
        method_->setCurrentText(*method);
    }
    btc_->setValue(txn.opt_real("btc_amount").value_or(0.0));
    if (const auto person = txn.opt_integer("person_id")) select_id(person_, *person);
    if (const auto order = txn.opt_integer("order_id")) select_id(order_, *order);
    category_field_->setEditText(txn.text_or_empty("category"));
    notes_field_->setPlainText(txn.text_or_empty("notes"));
    doc_->setText(txn.text_or_empty("doc_path"));
}

bool TxnDialog::shows(QWidget* field) const { return form_->isRowVisible(field); }

// Rebuilds the category list for the kind and shows the person row for a sale only and the order
// row for a purchase only.
void TxnDialog::kind_changed() {
    const QString kind = kind_field_->currentText();
    // Taken before the list is cleared, since clearing also empties the edit field.
    const QString text = category_field_->currentText();
    const auto choices = categories().find(kind);
    category_field_->clear();
    if (choices != categories().end()) category_field_->addItems(choices->second);
    // Keeps the category across a change of kind: "supplies" entered for a purchase stays when the
    // kind becomes sale, though that list does not offer it. With no earlier text, the first entry
    // of the new list shows, such as "product" for a sale.
    if (!text.isEmpty()) category_field_->setEditText(text);
    form_->setRowVisible(person_, kind == QStringLiteral("sale"));
    form_->setRowVisible(order_, kind == QStringLiteral("purchase"));
    hint_->setText(kind_hint(kind));
}

void TxnDialog::method_changed() {
    const bool btc = method_->currentText() == BTC;
    form_->setRowVisible(btc_, btc);
    // The check on the ending keeps the sentence from being added twice when the method goes from
    // BTC to another and back.
    if (btc && !hint_->text().endsWith(QStringLiteral("at txn time."))) hint_->setText(hint_->text() + BTC_HINT);
}

void TxnDialog::browse() {
    // Opens in the documents folder when there is one, otherwise at the path already entered.
    const QString start = documents_dir_.isEmpty() ? doc_->text().trimmed() : documents_dir_;
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Select invoice / document"), start);
    if (!path.isEmpty()) doc_->setText(path);
}

void TxnDialog::accept() {
    if (refuse_untyped(this)) return;
    const double amount = amount_field_->value();
    // Checked before the copy, so a refused entry leaves no file behind.
    if (amount == 0.0) {
        QMessageBox::warning(this, QStringLiteral("Amount"), QStringLiteral("Enter an amount greater than zero."));
        return;
    }
    const QString kind = kind_field_->currentText();
    const QString category = category_field_->currentText().trimmed();
    QString doc_path = doc_->text().trimmed();
    if (!doc_path.isEmpty() && copy_->isChecked()) {
        try {
            // A blank category is replaced by the kind: an expense without one passes "expense",
            // one filed under "supplies" passes "supplies".
            doc_path = doc_store::managed_copy(documents_dir_, category.isEmpty() ? kind : category, doc_path);
            // The field takes over the copy's path, so if the save below throws and the user tries
            // again, the next attempt starts from the copy and not the original. When the copying
            // itself fails, both the field and doc_path keep the original path.
            doc_->setText(doc_path);
        } catch (const std::runtime_error& e) {
            QMessageBox::warning(this, QStringLiteral("Copy"),
                                 QStringLiteral("Couldn't copy the file (%1). Linking the original.")
                                     .arg(QString::fromUtf8(e.what())));
        }
    }
    // One call serves both cases: without an id there is no stored row to change, with one the
    // result also tells whether that row was still there.
    const auto saved = txn_editor::save(conn_, txn_id_,
                                        {.txn_date = dates::iso(date_->date()),
                                         .kind = kind,
                                         .amount_usd = amount,
                                         .method = method_->currentText(),
                                         .btc_amount = btc_->value(),
                                         .person_id = picked_id(person_),
                                         .order_id = picked_id(order_),
                                         .category = category,
                                         .notes = notes_field_->toPlainText(),
                                         .doc_path = doc_path});
    if (!saved) {
        QMessageBox::warning(this, QStringLiteral("Edit transaction"),
                             QStringLiteral("This transaction no longer exists, so nothing was saved."));
        // No retry could succeed once the row is gone, so the dialog closes as rejected and
        // saved_amount_ is not set.
        reject();
        return;
    }
    // Set only after the save went through.
    saved_amount_ = amount;
    QDialog::accept();
}

void TxnDialog::delete_txn() {
    if (!txn_id_) return;
    if (!confirm(this, QStringLiteral("Delete transaction"), QStringLiteral("Delete this transaction? This can't be undone.")))
        return;
    try {
        finance::delete_txn(conn_, *txn_id_);
    } catch (const db::Error& e) {
        // Only a foreign-key refusal has an explanation to offer here, namely that a lot or
        // disposal still refers to the row; any other database error is passed on unchanged.
        if (!e.is_foreign_key()) throw;
        QMessageBox::warning(this, QStringLiteral("Delete transaction"),
                             QStringLiteral("A BTC lot or disposal was made from this transaction, so it stays in the "
                                            "books. Delete that lot or disposal on the BTC Gains page first."));
        // The transaction still exists, so the dialog stays open with its fields as they were.
        return;
    }
    // Closes as accepted without going through this class's accept(), which would try to save the
    // row just deleted.
    QDialog::accept();
}

}  // namespace cw::ui
