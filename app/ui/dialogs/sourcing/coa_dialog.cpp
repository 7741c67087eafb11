#include "app/ui/dialogs/sourcing/coa_dialog.h"

#include "app/core/text.h"
#include "app/stock/coa.h"
#include "app/stock/product_records.h"
#include "app/stock/supplier_registry.h"
#include "app/stock/suppliers.h"
#include "app/ui/dialogs/sourcing/form_fields.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace cw::ui {

namespace {

using forms::select_id;
using text::trimmed_or_none;

// How many of the newest purchase orders the order picker offers.
constexpr int ORDER_CHOICES = 200;
// The width a document's file name may take beside its two buttons.
constexpr int DOCUMENT_NAME_WIDTH = 170;

QString order_label(const coa::OrderChoice& o) {
    QString label = QStringLiteral("#%1").arg(o.id);
    for (const std::optional<QString>& part : {o.ordered_date, o.supplier_name})
        if (part && !part->trimmed().isEmpty()) label += QStringLiteral(" \u00b7 ") + *part;
    return label;
}

// The test date to save: the field's day, or nothing when it is empty; but when the operator
// typed text that is no day (over the empty field's placeholder too), that text, so the engine
// refuses it with its sentence. The field itself drops such text when it loses focus, keeping
// its last day or none, which would otherwise be saved without a word.
std::optional<QString> entered_date(const OptionalDateEdit* field, QString typed) {
    if (typed.isEmpty()) return field->iso();
    if (typed.startsWith(field->specialValueText())) typed = typed.mid(field->specialValueText().size());
    return trimmed_or_none(typed);
}

// Selects `id`, first adding it as a choice of its own (after the "none" choice, when the
// picker has one) when the picker does not list it: a stored link to a row taken out of the
// pickers since (an inactive product or supplier, an older order) is kept as it is.
void select_stored(QComboBox* combo, std::int64_t id, const QString& label, bool has_none) {
    if (select_id(combo, id)) return;
    combo->insertItem(has_none ? 1 : 0, label, QVariant::fromValue<qlonglong>(id));
    select_id(combo, id);
}

QLineEdit* text_field(const QString& placeholder, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    return edit;
}

}  // namespace

CoaDialog::CoaDialog(db::Connection& conn, QWidget* parent, std::optional<std::int64_t> coa_id,
                     const std::map<QString, std::int64_t>& prefill)
    : QDialog(parent), conn_(conn), coa_id_(coa_id && *coa_id != 0 ? coa_id : std::nullopt) {
    setWindowTitle(coa_id_ ? QStringLiteral("Edit lab result") : QStringLiteral("Add lab result"));
    setMinimumWidth(520);

    auto* layout = dialog_column(this);
    auto* form = form_layout();
    layout->addLayout(form);

    product_ = new QComboBox(this);
    supplier_ = new QComboBox(this);
    order_ = new QComboBox(this);
    for (QComboBox* combo : {product_, supplier_, order_}) combo->setMinimumContentsLength(24);
    batch_ = text_field(QStringLiteral("Batch / lot number (the run)"), this);
    test_date_ = new OptionalDateEdit(QStringLiteral("\u2014 no date \u2014"), this);
    // Typed text that makes a day changes the date, which forgets the text again.
    if (auto* editor = test_date_->findChild<QLineEdit*>())
        connect(editor, &QLineEdit::textEdited, this, [this](const QString& text) { typed_date_ = text; });
    connect(test_date_, &QDateEdit::dateChanged, this, [this] { typed_date_.clear(); });
    purity_ = text_field(QStringLiteral("e.g. 99.2% or >= 99%"), this);
    lab_ = text_field(QStringLiteral("Testing lab"), this);
    result_ = text_field(QStringLiteral("Pass / fail / summary"), this);
    link_ = text_field(QStringLiteral("Public verification link (the label QR target)"), this);

    auto* document = new QWidget(this);
    auto* doc_row = new QHBoxLayout(document);
    doc_row->setContentsMargins(0, 0, 0, 0);
    doc_row->setSpacing(8);
    doc_label_ = plain_label(QStringLiteral("No file attached"), document);
    doc_label_->setObjectName(QStringLiteral("document_name"));
    doc_label_->setStyleSheet(PAGE_NOTE_STYLE);
    doc_label_->setMinimumWidth(80);
    auto* attach = new QPushButton(QStringLiteral("Attach File\u2026"), document);
    auto* clear = new QPushButton(QStringLiteral("Clear"), document);
    for (QPushButton* button : {attach, clear}) {
        button->setStyleSheet(BTN_SECONDARY);
        button->setAutoDefault(false);
    }
    doc_row->addWidget(doc_label_, 1);
    doc_row->addWidget(attach);
    doc_row->addWidget(clear);

    notes_ = new QPlainTextEdit(this);
    notes_->setMinimumHeight(50);
    notes_->setMaximumHeight(90);
    active_ = new QCheckBox(QStringLiteral("Active"), this);
    active_->setChecked(true);

    form->addRow(QStringLiteral("Product"), product_);
    form->addRow(QStringLiteral("Supplier"), supplier_);
    form->addRow(QStringLiteral("Order run"), order_);
    form->addRow(QStringLiteral("Batch / lot"), batch_);
    form->addRow(QStringLiteral("Test date"), test_date_);
    form->addRow(QStringLiteral("Purity"), purity_);
    form->addRow(QStringLiteral("Lab"), lab_);
    form->addRow(QStringLiteral("Result"), result_);
    form->addRow(QStringLiteral("Verification link"), link_);
    // The buttons make this row taller than the text rows; its label stays centred on them.
    auto* document_caption = new QLabel(QStringLiteral("Document"), this);
    document_caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    document_caption->setMinimumHeight(document->sizeHint().height());
    form->addRow(document_caption, document);
    form->addRow(QStringLiteral("Notes"), notes_);
    form->addRow(QString(), active_);

    auto* hint = plain_label(
        QStringLiteral("A CoA certifies one batch. Record a new one per order run \u2014 the same product from the "
                       "same supplier gets a fresh result each run. The verification link is what a label's QR "
                       "points at."),
        this);
    hint->setObjectName(QStringLiteral("dialog_hint"));
    hint->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(DISABLED_INK));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
    ok->setText(coa_id_ ? QStringLiteral("Save") : QStringLiteral("Add lab result"));
    ok->setStyleSheet(BTN_PRIMARY);
    buttons_->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    layout->addWidget(buttons_);

    connect(buttons_, &QDialogButtonBox::accepted, this, guarded(this, [this] { accept(); }));
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(attach, &QPushButton::clicked, this, guarded(this, [this] { choose_document(); }));
    connect(clear, &QPushButton::clicked, this, guarded(this, [this] { set_document(QString()); }));

    // The wrapped hint is tallest at the narrowest width; no height below that squeezes the rows.
    setMinimumHeight(layout->totalHeightForWidth(minimumWidth()));

    fill_pickers();
    if (coa_id_) {
        load(*coa_id_);
    } else {
        product_->setCurrentIndex(-1);
        const auto given = [&](const char* key) -> std::optional<std::int64_t> {
            const auto it = prefill.find(QString::fromLatin1(key));
            if (it == prefill.end()) return std::nullopt;
            return it->second;
        };
        if (const auto id = given("product_id")) select_id(product_, *id);
        if (const auto id = given("supplier_id")) select_id(supplier_, *id);
        if (const auto id = given("order_id")) select_id(order_, *id);
    }
}

void CoaDialog::fill_pickers() {
    forms::fill_active_products(conn_, product_);

    supplier_->addItem(QStringLiteral("\u2014 none \u2014"));
    for (const db::Row& s : suppliers::list_suppliers(conn_, true))
        supplier_->addItem(s.text_or_empty("name"), QVariant::fromValue<qlonglong>(s.integer("id")));

    order_->addItem(QStringLiteral("\u2014 not tied to an order \u2014"));
    for (const coa::OrderChoice& o : coa::recent_orders(conn_, ORDER_CHOICES))
        order_->addItem(order_label(o), QVariant::fromValue<qlonglong>(o.id));
}

void CoaDialog::load(std::int64_t coa_id) {
    const std::optional<coa::Coa> c = coa::get_coa(conn_, coa_id);
    if (!c) throw std::out_of_range("This lab result no longer exists.");

    if (c->product_id) {
        const auto p = products::product_choice(conn_, *c->product_id);
        select_stored(product_, *c->product_id,
                      p ? forms::product_choice(p->name, p->code) + QStringLiteral(" \u2014 inactive")
                        : QStringLiteral("Product #%1").arg(*c->product_id),
                      false);
    } else {
        product_->setCurrentIndex(-1);
    }
    if (c->supplier_id) {
        const std::optional<db::Row> s = suppliers::get_supplier(conn_, *c->supplier_id);
        const std::optional<QString> name = s ? s->opt_text("name") : std::nullopt;
        select_stored(supplier_, *c->supplier_id,
                      name ? *name + QStringLiteral(" \u2014 inactive")
                           : QStringLiteral("Supplier #%1").arg(*c->supplier_id),
                      true);
    }
    if (c->order_id) {
        const auto o = coa::order_choice(conn_, *c->order_id);
        select_stored(order_, *c->order_id, o ? order_label(*o) : QStringLiteral("#%1").arg(*c->order_id), true);
    }

    batch_->setText(c->batch_lot.value_or(QString()));
    test_date_->set_iso(c->test_date);
    purity_->setText(c->purity.value_or(QString()));
    lab_->setText(c->lab.value_or(QString()));
    result_->setText(c->result.value_or(QString()));
    link_->setText(c->doc_url.value_or(QString()));
    set_document(c->doc_path.value_or(QString()));
    notes_->setPlainText(c->notes.value_or(QString()));
    active_->setChecked(c->active);
}

void CoaDialog::set_document(const QString& path) {
    doc_path_ = path.trimmed().isEmpty() ? QString() : path;
    const QString shown = doc_path_.isEmpty() ? QStringLiteral("No file attached") : QFileInfo(doc_path_).fileName();
    // A long file name is shortened in its middle to the room the row has at the narrowest
    // dialog; the tool tip keeps the whole path.
    doc_label_->ensurePolished();  // the style sheet sets the font the name is measured in
    set_plain_text(doc_label_, doc_label_->fontMetrics().elidedText(shown, Qt::ElideMiddle, DOCUMENT_NAME_WIDTH));
    doc_label_->setToolTip(doc_path_);
}

void CoaDialog::choose_document() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Attach CoA document"), QString(),
                                     QStringLiteral("Documents (*.pdf *.png *.jpg *.jpeg *.webp);;All files (*)"));
    if (!path.isEmpty()) set_document(path);
}

void CoaDialog::accept() {
    if (refuse_untyped(this)) return;
    const std::optional<std::int64_t> product = picked_id(product_);
    if (!product) {
        QMessageBox::warning(this, QStringLiteral("Product"), QStringLiteral("Pick the product this result is for."));
        return;
    }
    coa::CoaFields fields;
    fields.coa_id = coa_id_;
    fields.product_id = product;
    fields.supplier_id = picked_id(supplier_);
    fields.order_id = picked_id(order_);
    fields.batch_lot = trimmed_or_none(batch_->text());
    fields.test_date = entered_date(test_date_, typed_date_);
    fields.purity = trimmed_or_none(purity_->text());
    fields.lab = trimmed_or_none(lab_->text());
    fields.result = trimmed_or_none(result_->text());
    fields.doc_url = trimmed_or_none(link_->text());
    fields.doc_path = doc_path_.isEmpty() ? std::nullopt : std::optional<QString>(doc_path_);
    fields.notes = trimmed_or_none(notes_->toPlainText());
    fields.active = active_->isChecked();
    saved_id_ = coa::upsert_coa(conn_, fields);
    QDialog::accept();
}

}  // namespace cw::ui
