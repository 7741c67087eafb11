#include "app/ui/dialogs/clients/convert_dialog.h"

#include "app/books/finance.h"
#include "app/clients/sales.h"
#include "app/core/numbers.h"
#include "app/ui/dialogs/clients/person_form.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QLayout>

#include <algorithm>
#include <utility>

namespace cw::ui {

namespace {

constexpr int MIN_WIDTH = 380;
constexpr double MAX_VIALS = 1000.0;
constexpr double MAX_PRICE = 1000000.0;

}  // namespace

ConvertDialog::ConvertDialog(db::Connection& conn, std::int64_t person_id, QWidget* parent)
    : QDialog(parent), conn_(conn), person_id_(person_id) {
    const people::ConversionForm start = people::conversion_form(conn_, person_id_);
    const db::Row& person = start.person;
    name_ = person.text_or_empty("name");
    product_id_ = start.product_id;

    setWindowTitle(QStringLiteral("Convert %1 to active").arg(name_));
    setMinimumWidth(MIN_WIDTH);

    QFormLayout* form = dialog_form(this);
    QLayout* layout = this->layout();

    if (start.ramp_ladder) {
        ramp_note_ = plain_label(QStringLiteral("Ramp: starts \u201c%1\u201d (product default) today").arg(start.ramp_name),
                                 this);
        ramp_note_->setObjectName(QStringLiteral("ramp_note"));
        ramp_note_->setStyleSheet(PAGE_NOTE_STYLE);
        ramp_note_->setWordWrap(true);
        form->addRow(ramp_note_);
    }

    vials_ = new QDoubleSpinBox(this);
    vials_->setRange(0.0, MAX_VIALS);
    vials_->setDecimals(1);
    vials_->setValue(person.opt_real("current_vials").value_or(0.0));
    deliver_ = new QCheckBox(QStringLiteral("Deliver these from my stock now (records the sale)"), this);
    deliver_->setChecked(true);
    deliver_->setEnabled(product_id_.has_value());
    price_ = new QDoubleSpinBox(this);
    price_->setRange(0.0, MAX_PRICE);
    price_->setDecimals(2);
    price_->setPrefix(QStringLiteral("$ "));
    price_->setSuffix(QStringLiteral(" /vial"));
    // Priced once, at the stored terms: a kit tier picked below does not reprice it.
    price_->setValue(start.price);
    paid_ = new QCheckBox(QStringLiteral("Paid now"), this);
    paid_->setChecked(true);
    method_ = new QComboBox(this);
    method_->addItems(finance::METHODS);
    method_->setCurrentIndex(0);
    last_opened_ = new OptionalDateEdit(QStringLiteral("\u2014 not opened \u2014"), this);
    last_opened_->set_iso(person.opt_text("last_opened_date"));
    kit_tier_ = person_form::kit_tier_picker(this, person.opt_text("kit_tier"));
    commission_ = new QCheckBox(QStringLiteral("Pays a referral commission"), this);
    commission_->setChecked(person.opt_real("commission_eligible").value_or(0.0) != 0.0);
    commission_pct_ = person_form::commission_field(this, person.opt_real("commission_pct"));

    form->addRow(QStringLiteral("Vials delivered now"), vials_);
    form->addRow(QString(), deliver_);
    form->addRow(QStringLiteral("Price"), price_);
    form->addRow(QString(), paid_);
    form->addRow(QStringLiteral("Method"), method_);
    form->addRow(QStringLiteral("Last opened"), last_opened_);
    form->addRow(QStringLiteral("Kit tier"), kit_tier_);
    form->addRow(QString(), commission_);
    form->addRow(QStringLiteral("Commission %"), commission_pct_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
    ok->setText(QStringLiteral("Convert"));
    ok->setStyleSheet(BTN_PRIMARY);
    buttons_->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, guarded(this, [this] { accept(); }));
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The delivery check box's text does not wrap: the dialog is never narrower than it.
    setMinimumWidth(std::max(MIN_WIDTH, layout->minimumSize().width()));
    if (ramp_note_) setMinimumHeight(layout->totalHeightForWidth(minimumWidth()));
    if (product_id_) read_shelf();
}

void ConvertDialog::read_shelf() {
    // A whole replay of the ledger: on a worker, so the window answers while it runs.
    shelf_read_.start(
        conn_, [product = *product_id_](db::Connection& worker) { return people::shelf_count(worker, product); },
        [this](const people::ShelfCount& shelf) { shelf_ = shelf; },
        [this](const QString& message) {
            if (!std::exchange(convert_waiting_, false)) return;
            person_form::warn(this, QStringLiteral("Stock not read"),
                              QStringLiteral("Nothing was converted: the stock on the shelf could not be read. %1")
                                  .arg(message));
        });
}

void ConvertDialog::accept() {
    const bool delivering = deliver_->isChecked() && deliver_->isEnabled() && vials_->value() > 0.0 && product_id_;
    if (delivering) {
        if (!shelf_) {
            // Convert goes on once the count is in, never reading it again on this thread.
            convert_waiting_ = true;
            if (!shelf_read_.pending()) read_shelf();
            shelf_read_.then([this] {
                convert_waiting_ = false;
                accept();
            });
            return;
        }
        // The shelf may not hold what is handed over; the operator decides before anything is written.
        if (!person_form::shelf_allows(this, *shelf_, vials_->value())) return;
    }
    people::Conversion conversion = entered(delivering);
    people::ConversionResult result;
    try {
        result = people::convert_prospect(conn_, conversion);
    } catch (const sales::DuplicateDelivery& e) {
        // Nothing is written yet: a second delivery, or the conversion without one.
        if (confirm(this, QStringLiteral("Delivery already recorded"),
                    QString::fromUtf8(e.what()) + QStringLiteral("\n\nRecord a SECOND delivery anyway?")))
            conversion.allow_duplicate = true;
        else
            conversion.deliver = false;
        result = people::convert_prospect(conn_, conversion);
    }
    // The conversion stands; the operator hears that the delivery did not.
    if (result.delivery_error)
        person_form::warn(this, QStringLiteral("Delivery not recorded"),
                          QStringLiteral("%1 is now an active client, but the delivery was not recorded: %2")
                              .arg(name_, *result.delivery_error));
    QDialog::accept();
}

people::Conversion ConvertDialog::entered(bool delivering) const {
    return {.person_id = person_id_,
            .vials = vials_->value(),
            .last_opened = last_opened_->iso(),
            .kit_tier = kit_tier_->currentText(),
            .commission_eligible = commission_->isChecked(),
            .commission_pct = commission_pct_->value(),
            .deliver = delivering,
            .unit_price = price_->value(),
            .paid = paid_->isChecked(),
            .method = method_->currentText(),
            .allow_duplicate = false};
}

}  // namespace cw::ui
