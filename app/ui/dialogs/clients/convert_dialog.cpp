#include "app/ui/dialogs/clients/convert_dialog.h"

#include "app/books/finance.h"
#include "app/clients/sales.h"
#include "app/ui/dialogs/clients/person_form.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/page.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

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
    setWindowTitle(QStringLiteral("Convert to active"));
    setMinimumWidth(MIN_WIDTH);

    QVBoxLayout* layout = dialog_column(this);
    status_ = plain_label(Page::LOADING_TEXT, this);
    status_->setObjectName(QStringLiteral("status_line"));
    status_->setStyleSheet(PAGE_NOTE_STYLE);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    // The fields are made now, so the dialog keeps its size and Tab order, and filled once the
    // form is read; until then they take nothing typed that the read would overwrite.
    fields_ = new QWidget(this);
    fields_->setEnabled(false);
    form_layout_ = form_layout(fields_);
    form_layout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fields_);
    QFormLayout* form = form_layout_;

    vials_ = new QDoubleSpinBox(fields_);
    vials_->setRange(0.0, MAX_VIALS);
    vials_->setDecimals(1);
    deliver_ = new QCheckBox(QStringLiteral("Deliver these from my stock now (records the sale)"), fields_);
    deliver_->setChecked(true);
    price_ = new QDoubleSpinBox(fields_);
    price_->setRange(0.0, MAX_PRICE);
    price_->setDecimals(2);
    price_->setPrefix(QStringLiteral("$ "));
    price_->setSuffix(QStringLiteral(" /vial"));
    paid_ = new QCheckBox(QStringLiteral("Paid now"), fields_);
    paid_->setChecked(true);
    method_ = new QComboBox(fields_);
    method_->addItems(finance::METHODS);
    method_->setCurrentIndex(0);
    last_opened_ = new OptionalDateEdit(QStringLiteral("\u2014 not opened \u2014"), fields_);
    kit_tier_ = person_form::kit_tier_picker(fields_);
    commission_ = new QCheckBox(QStringLiteral("Pays a referral commission"), fields_);
    commission_pct_ = person_form::commission_field(fields_, std::nullopt);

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
    read_form();
}

void ConvertDialog::read_form() {
    // With a product, a whole replay of the ledger: on a worker, so the window answers while it runs.
    form_read_.start(
        conn_, [person = person_id_](db::Connection& worker) { return people::conversion_form(worker, person); },
        [this](const people::ConversionForm& form) { show_form(form); },
        [this](const QString& message) {
            set_plain_text(status_, message);
            status_->setStyleSheet(ERROR_NOTE_STYLE);
            buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);
            if (!std::exchange(convert_waiting_, false)) return;
            person_form::warn(this, QStringLiteral("Not converted"),
                              QStringLiteral("Nothing was converted: the person and the stock could not be read. %1")
                                  .arg(message));
        });
}

void ConvertDialog::show_form(const people::ConversionForm& form) {
    form_ = form;
    const db::Row& person = form.person;
    setWindowTitle(QStringLiteral("Convert %1 to active").arg(person.text_or_empty("name")));
    if (form.ramp_ladder) {
        ramp_note_ = plain_label(
            QStringLiteral("Ramp: starts \u201c%1\u201d (product default) today").arg(form.ramp_name), fields_);
        ramp_note_->setObjectName(QStringLiteral("ramp_note"));
        ramp_note_->setStyleSheet(PAGE_NOTE_STYLE);
        ramp_note_->setWordWrap(true);
        form_layout_->insertRow(0, ramp_note_);
    }
    vials_->setValue(person.opt_real("current_vials").value_or(0.0));
    deliver_->setEnabled(form.product_id.has_value());
    // Priced once, at the stored terms: a kit tier picked below does not reprice it.
    price_->setValue(form.price);
    last_opened_->set_iso(person.opt_text("last_opened_date"));
    person_form::select_text(kit_tier_, person.opt_text("kit_tier").value_or(QString()));
    commission_->setChecked(person.opt_real("commission_eligible").value_or(0.0) != 0.0);
    person_form::show_commission(commission_pct_, person.opt_real("commission_pct"));

    status_->hide();
    fields_->setEnabled(true);
    // The dialog opened while its fields took no focus: the focus goes to the first of them,
    // unless the operator has moved it on to a button of their own choosing.
    QWidget* focused = focusWidget();
    if (!focused || focused == buttons_->button(QDialogButtonBox::Ok)) vials_->setFocus(Qt::OtherFocusReason);
    if (ramp_note_) setMinimumHeight(layout()->totalHeightForWidth(minimumWidth()));
}

void ConvertDialog::accept() {
    if (refuse_untyped(this)) return;
    if (!form_) {
        // A form that could not be read says so above the fields, and Convert is off.
        if (!buttons_->button(QDialogButtonBox::Ok)->isEnabled()) return;
        // Convert goes on once the form is in, never reading it on this thread.
        convert_waiting_ = true;
        if (!form_read_.pending()) read_form();
        form_read_.then([this] {
            convert_waiting_ = false;
            accept();
        });
        return;
    }
    const bool delivering = deliver_->isChecked() && deliver_->isEnabled() && vials_->value() > 0.0 && form_->product_id;
    // The stock may not hold what is handed over; the operator decides before anything is written.
    if (delivering && !person_form::stock_allows(this, form_->outlook, form_->product_code,
                                                 form_->person.text_or_empty("name"), vials_->value()))
        return;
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
                              .arg(form_->person.text_or_empty("name"), *result.delivery_error));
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
