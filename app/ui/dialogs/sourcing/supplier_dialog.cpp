/*
 * Builds the supplier form and keeps its contact lines, held in display order in rows_, in step
 * with the contact layout and the group of primary buttons. The constructor lays out the fields
 * first, then loads a stored supplier through add_contact(), the same path the Add Contact button
 * takes. add_contact() and remove_contact() change all three together and end in settle(), which
 * fits the dialog's height. accept() reads every field and line and hands them to
 * suppliers::save_supplier() in one call.
 */
#include "app/ui/dialogs/sourcing/supplier_dialog.h"

#include "app/core/text.h"
#include "app/stock/suppliers.h"
#include "app/ui/dialogs/sourcing/form_fields.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace cw::ui {

ContactRow::ContactRow(SupplierDialog* dialog, const QString& platform, const QString& value, const QString& label,
                       bool primary)
    : QWidget(dialog) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    platform_ = new QComboBox(this);
    platform_->setEditable(true);
    // Typed text serves this line only and does not join the list of platforms.
    platform_->setInsertPolicy(QComboBox::NoInsert);
    platform_->addItems(suppliers::CONTACT_PLATFORMS);
    platform_->setFixedWidth(130);
    // Clears the item that addItems() selects by itself. It has to come before setEditText(),
    // since changing the index rewrites the edit text. A stored platform that is not in the list
    // still shows this way.
    platform_->setCurrentIndex(-1);
    platform_->setEditText(platform);
    value_ = new QLineEdit(value, this);
    value_->setPlaceholderText(QStringLiteral("@handle / address / number"));
    label_ = new QLineEdit(label, this);
    label_->setPlaceholderText(QStringLiteral("label (optional)"));
    label_->setFixedWidth(120);
    primary_ = new QRadioButton(QStringLiteral("Primary"), this);
    primary_->setChecked(primary);
    remove_ = new QPushButton(QStringLiteral("\u2715"), this);
    remove_->setFixedWidth(28);
    remove_->setToolTip(QStringLiteral("Remove this contact"));
    // A push button in a dialog is auto-default, so Enter in a text field could otherwise press it
    // and remove the line.
    remove_->setAutoDefault(false);
    layout->addWidget(platform_);
    layout->addWidget(value_, 1);
    layout->addWidget(label_);
    layout->addWidget(primary_);
    layout->addWidget(remove_);
}

// Reads the platform from the edit text, not from the selected index, so a typed one counts like a
// listed one. Blank lines give an entry with empty texts.
suppliers::ContactEntry ContactRow::data() const {
    return {.platform = platform_->currentText().trimmed(),
            .value = value_->text().trimmed(),
            .label = label_->text().trimmed(),
            .is_primary = primary_->isChecked()};
}

// An id of 0 counts as none, so the dialog then adds a supplier.
SupplierDialog::SupplierDialog(db::Connection& conn, QWidget* parent, std::optional<std::int64_t> supplier_id)
    : QDialog(parent), conn_(conn), supplier_id_(supplier_id && *supplier_id != 0 ? supplier_id : std::nullopt) {
    const bool adding = !supplier_id_;
    setWindowTitle(adding ? QStringLiteral("Add supplier") : QStringLiteral("Edit supplier"));
    setMinimumWidth(560);

    auto* layout = layout_ = dialog_column(this);
    auto* form = form_layout();
    layout->addLayout(form);

    name_ = new QLineEdit(this);
    name_->setPlaceholderText(QStringLiteral("e.g. Kestrel Bay Supply"));
    // Radio buttons exclude each other by themselves only among siblings, and each of these sits
    // in its own ContactRow. The shared group is what keeps a single primary across the lines.
    primary_group_ = new QButtonGroup(this);
    primary_group_->setExclusive(true);
    contacts_ = new QVBoxLayout;
    contacts_->setContentsMargins(0, 0, 0, 0);
    contacts_->setSpacing(4);
    add_contact_ = new QPushButton(QStringLiteral("Add Contact"), this);
    add_contact_->setStyleSheet(BTN_SECONDARY);
    add_contact_->setAutoDefault(false);
    auto* add_holder = new QHBoxLayout;
    add_holder->addWidget(add_contact_);
    add_holder->addStretch(1);
    // In both number fields 0 means that the supplier has no value of its own: a missing value
    // loads as 0, and accept() stores 0 as none.
    lead_ = forms::count_field(0, 365, QStringLiteral(" days"), this, QStringLiteral("\u2014 use learned / default \u2014"));
    ship_ = forms::money_field(1000000, QStringLiteral("$ "), this, QStringLiteral("\u2014 use global default \u2014"));
    payment_ = new QLineEdit(this);
    payment_->setPlaceholderText(QStringLiteral("BTC / USDC preference, terms\u2026"));
    active_ = new QCheckBox(QStringLiteral("Active"), this);
    active_->setChecked(true);
    notes_ = new QPlainTextEdit(this);
    notes_->setMinimumHeight(60);
    notes_->setMaximumHeight(110);

    form->addRow(QStringLiteral("Name"), name_);
    form->addRow(forms::form_header(QStringLiteral("Contacts"), this));
    form->addRow(forms::hint_label(
        QStringLiteral("How you reach this supplier \u2014 platform (Telegram, Signal, email\u2026), their handle, and an "
                       "optional label. Add as many as you need; mark one primary."),
        DISABLED_INK, 12, this));
    form->addRow(contacts_);
    form->addRow(QString(), add_holder);
    form->addRow(QStringLiteral("Default lead"), lead_);
    form->addRow(QStringLiteral("Ship cost"), ship_);
    form->addRow(QStringLiteral("Payment note"), payment_);
    form->addRow(QString(), active_);
    form->addRow(QStringLiteral("Notes"), notes_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
    ok->setText(adding ? QStringLiteral("Add supplier") : QStringLiteral("Save"));
    ok->setStyleSheet(BTN_PRIMARY);
    buttons_->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    layout->addWidget(buttons_);

    connect(buttons_, &QDialogButtonBox::accepted, this, guarded(this, [this] { accept(); }));
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Leaves every argument at its default, so a line added by the button starts empty and not
    // primary.
    connect(add_contact_, &QPushButton::clicked, this, guarded(this, [this] { add_contact(); }));

    if (supplier_id_) {
        if (const std::optional<db::Row> s = suppliers::get_supplier(conn_, *supplier_id_)) {
            name_->setText(s->text_or_empty("name"));
            lead_->setValue(static_cast<int>(s->opt_real("default_lead_days").value_or(0.0)));
            ship_->setValue(s->opt_real("ship_cost").value_or(0.0));
            payment_->setText(s->text_or_empty("payment_note"));
            // Just a stored 1 ticks the box; a missing value counts as inactive.
            active_->setChecked(s->opt_integer("active").value_or(0) == 1);
            notes_->setPlainText(s->text_or_empty("notes"));
            for (const db::Row& c : suppliers::contacts_for_supplier(conn_, *supplier_id_))
                add_contact(c.text_or_empty("platform"), c.text_or_empty("value"), c.text_or_empty("label"),
                            c.opt_integer("is_primary").value_or(0) != 0);
        }
    }
    // A new supplier, or a stored one without contacts, starts with one empty primary line.
    if (rows_.empty()) add_contact({}, {}, {}, true);
    settle();
}

void SupplierDialog::settle() {
    if (!layout_) return;
    forms::settle_minimum(this, layout_, 560);
    // Grows the height only, so a dialog the user made taller keeps its size, and the width stays
    // as it is.
    if (height() < minimumHeight()) resize(width(), minimumHeight());
}

ContactRow* SupplierDialog::add_contact(const QString& platform, const QString& value, const QString& label,
                                        bool primary) {
    auto* row = new ContactRow(this, platform, value, label, primary);
    primary_group_->addButton(row->primary_button());
    contacts_->addWidget(row);
    // A row is made after the dialog's buttons: Tab reaches it below the rows before it.
    tab_after(rows_.empty() ? static_cast<QWidget*>(name_) : rows_.back(), row);
    // Comes after the tab order is set, because rows_.back() must still be the line before this
    // one there.
    rows_.push_back(row);
    connect(row->remove_button(), &QPushButton::clicked, this, guarded(this, [this, row] { remove_contact(row); }));
    settle();
    return row;
}

void SupplierDialog::remove_contact(ContactRow* row) {
    const auto it = std::find(rows_.begin(), rows_.end(), row);
    // A line that is no longer listed is ignored, so a second call for the same one does nothing.
    if (it == rows_.end()) return;
    rows_.erase(it);
    primary_group_->removeButton(row->primary_button());
    contacts_->removeWidget(row);
    // The call can come from the click of this row's own button, so deleting the row at once would
    // destroy the sender while its signal is still running.
    row->deleteLater();
    if (rows_.empty()) {
        add_contact({}, {}, {}, true);
        // add_contact() has already called settle().
        return;
    }
    // With lines A, B and C and B primary, removing B leaves none marked, so A takes the mark.
    // Removing C leaves B marked and changes nothing.
    if (std::none_of(rows_.begin(), rows_.end(), [](const ContactRow* r) { return r->primary_button()->isChecked(); }))
        rows_.front()->primary_button()->setChecked(true);
    settle();
}

void SupplierDialog::accept() {
    if (refuse_untyped(this)) return;
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Name"), QStringLiteral("Give the supplier a name."));
        return;
    }
    const int lead = lead_->value();
    const double ship = ship_->value();
    std::vector<suppliers::ContactEntry> entries;
    // Takes the lines in display order, blank ones included.
    for (const ContactRow* row : rows_) entries.push_back(row->data());
    // Keeps the returned id for saved_id(). If the save throws, neither the id nor the dialog
    // changes, as QDialog::accept() is not reached. A lead of 14 is passed as 14, a lead of 0 as
    // none.
    supplier_id_ = suppliers::save_supplier(
        conn_,
        {.supplier_id = supplier_id_,
         .name = name,
         .default_lead_days = lead != 0 ? std::optional<std::int64_t>(lead) : std::nullopt,
         .ship_cost = ship != 0.0 ? std::optional<double>(ship) : std::nullopt,
         .payment_note = text::trimmed_or_none(payment_->text()),
         .active = active_->isChecked() ? 1 : 0,
         .notes = text::trimmed_or_none(notes_->toPlainText())},
        entries);
    QDialog::accept();
}

}  // namespace cw::ui
