/*
 * Builds a form for one stock movement entered by hand and passes it to ledger::add_event once the
 * operator confirms. The TYPES table drives the form: the index of the type picker is also the
 * index into that table. choose_type uses the chosen entry for the hint and the presets, and
 * accept reads the same entry again to decide which column takes the quantity. Products are
 * matched by position with product_ids_, while people carry their id as item data. A refused check
 * in accept returns before anything is written and leaves the dialog open with its values.
 */
#include "app/ui/dialogs/inventory/inventory_event_dialog.h"

#include "app/clients/people.h"
#include "app/clients/sales.h"
#include "app/core/dates.h"
#include "app/stock/ledger.h"
#include "app/stock/product_records.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw::ui {

// The constructor fills the picker in this order, so a position here is a picker index. The type
// and column texts are compared literally below; a column other than qty_in or qty_out would be
// booked as reserved.
const std::vector<InventoryEventDialog::EventType> InventoryEventDialog::TYPES = {
    {"restock", "qty_in", "Closed", "vials received from supplier"},
    {"deliver_use", "qty_out", "Closed", "vials delivered to / used by a person"},
    {"reserve_owed", "qty_reserved", "Open", "vials set aside (owed) for a person"},
    {"borrowed_transfer", "qty_out", "Closed", "vials lent out / transferred"},
    {"adjustment_in", "qty_in", "Closed", "correction: add stock"},
    {"adjustment_out", "qty_out", "Closed", "correction: remove stock"},
};

InventoryEventDialog::InventoryEventDialog(db::Connection& conn, QWidget* parent) : QDialog(parent), conn_(conn) {
    setWindowTitle(QStringLiteral("Add inventory event"));
    setMinimumWidth(400);

    auto* layout = dialog_column(this);
    auto* form = form_layout();
    layout->addLayout(form);

    product_ = new QComboBox(this);
    product_->setMinimumContentsLength(24);
    // Ids and entries are added in step, so entry n of the picker is product_ids_[n].
    for (const products::ProductChoice& p : products::active_products(conn_)) {
        product_ids_.push_back(p.id);
        product_->addItem(product_text(p));
    }
    searchable(product_);

    type_ = new QComboBox(this);
    for (const EventType& t : TYPES) type_->addItem(t.type);
    hint_ = plain_label(QString(), this);
    hint_->setObjectName(QStringLiteral("type_hint"));
    hint_->setStyleSheet(PAGE_NOTE_STYLE);

    date_ = new QDateEdit(dates::today(), this);
    date_->setCalendarPopup(true);
    date_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));

    qty_ = new QDoubleSpinBox(this);
    // The range starts at 0, so a quantity is never negative: the direction comes from the type's
    // column, not from a sign. With one decimal the smallest quantity accept lets through is 0.1.
    qty_->setRange(0, 100000);
    qty_->setDecimals(1);
    qty_->setValue(1);

    person_ = new QComboBox(this);
    // This entry holds index 0 and has no id; accept reads a person id only from an index above 0.
    person_->addItem(QStringLiteral("\u2014 none \u2014"));
    for (const people::Choice& p : people::people_by_name(conn_))
        person_->addItem(p.name, QVariant::fromValue<qlonglong>(p.id));
    // Sized by its minimum length rather than its longest entry: measuring each of thousands of
    // names as the dialog first shows held the window.
    person_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    person_->setMinimumContentsLength(24);

    source_ = new QLineEdit(this);
    source_->setPlaceholderText(QStringLiteral("e.g. Supplier (if no person)"));
    due_ = new OptionalDateEdit(QStringLiteral("\u2014 none \u2014"), this);
    status_ = new QComboBox(this);
    status_->addItems({QStringLiteral("Open"), QStringLiteral("Pending"), QStringLiteral("Closed")});
    borrowable_ = new QCheckBox(QStringLiteral("Borrowable (can lend before it's due)"), this);
    notes_ = new QLineEdit(this);

    form->addRow(QStringLiteral("Product"), product_);
    form->addRow(QStringLiteral("Type"), type_);
    form->addRow(QString(), hint_);
    form->addRow(QStringLiteral("Date"), date_);
    form->addRow(QStringLiteral("Quantity (vials)"), qty_);
    form->addRow(QStringLiteral("Person"), person_);
    form->addRow(QStringLiteral("Source label"), source_);
    form->addRow(QStringLiteral("Due date"), due_);
    form->addRow(QStringLiteral("Status"), status_);
    form->addRow(QString(), borrowable_);
    form->addRow(QStringLiteral("Notes"), notes_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
    ok->setText(QStringLiteral("Add Event"));
    ok->setStyleSheet(BTN_PRIMARY);
    buttons_->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    layout->addWidget(buttons_);

    connect(buttons_, &QDialogButtonBox::accepted, this, guarded(this, [this] { accept(); }));
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(type_, &QComboBox::currentIndexChanged, this, guarded(this, [this](int index) { choose_type(index); }));
    // The picker got its entries before the signal was connected, so the presets of the first type
    // are applied by hand here.
    choose_type(type_->currentIndex());
}

void InventoryEventDialog::choose_type(int index) {
    if (index < 0 || index >= static_cast<int>(TYPES.size())) return;
    const EventType& t = TYPES[static_cast<std::size_t>(index)];
    set_plain_text(hint_, t.hint);
    status_->setCurrentText(t.status);
    const bool reservation = t.type == QLatin1String("reserve_owed");
    borrowable_->setEnabled(reservation);
    // A disabled box keeps its tick, so it is cleared; otherwise a tick made for a reservation
    // would be saved with another type.
    if (!reservation) borrowable_->setChecked(false);
    if (t.type == QLatin1String("restock") && source_->text().trimmed().isEmpty())
        source_->setText(QStringLiteral("Supplier"));
}

int InventoryEventDialog::chosen_product() const { return picked_index(product_); }

void InventoryEventDialog::accept() {
    if (refuse_untyped(this)) return;
    if (product_ids_.empty()) {
        QMessageBox::warning(this, QStringLiteral("No products"), QStringLiteral("Add a product first."));
        return;
    }
    const int product = chosen_product();
    if (product < 0 || product >= static_cast<int>(product_ids_.size())) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Product"), unpicked_sentence(product_, QStringLiteral("product")),
                        QMessageBox::Ok, this);
        // Left to itself the box guesses the format; plain text shows characters such as < as they
        // are.
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    const double qty = qty_->value();
    if (!(qty > 0.0)) {
        QMessageBox::warning(this, QStringLiteral("Quantity"), QStringLiteral("Enter a quantity greater than zero."));
        return;
    }
    // An index of -1 (nothing chosen) would become a huge subscript when cast, so it falls back to
    // the first type.
    const EventType& t = TYPES[static_cast<std::size_t>(std::max(0, type_->currentIndex()))];
    ledger::ManualEvent e{.event_date = dates::iso(date_->date()),
                          .product_id = product_ids_[static_cast<std::size_t>(product)],
                          .movement_type = t.type,
                          .source_label = source_->text(),
                          .due_date = due_->iso(),
                          .status = status_->currentText(),
                          .borrowable = borrowable_->isChecked(),
                          .notes = notes_->text()};
    if (person_->currentIndex() > 0) e.person_id = person_->currentData().toLongLong();
    // One column gets the quantity, as a positive number: an adjustment_out of 2.5 sets qty_out to
    // 2.5, not qty_in to -2.5.
    if (t.column == QLatin1String("qty_in")) e.qty_in = qty;
    else if (t.column == QLatin1String("qty_out")) e.qty_out = qty;
    else e.qty_reserved = qty;
    ledger::add_event(conn_, e);
    // The dialog closes only after the event is written; an exception from add_event skips this
    // line.
    QDialog::accept();
}

}  // namespace cw::ui
