#include "app/ui/dialogs/clients/convert_dialog.h"

#include "app/books/finance.h"
#include "app/clients/franchisee.h"
#include "app/clients/sales.h"
#include "app/core/dates.h"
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
#include <stdexcept>

namespace cw::ui {

namespace {

constexpr int MIN_WIDTH = 380;
constexpr double MAX_VIALS = 1000.0;
constexpr double MAX_PRICE = 1000000.0;

QString today_iso() { return dates::iso(dates::today()); }

}  // namespace

ConvertDialog::ConvertDialog(db::Connection& conn, std::int64_t person_id, QWidget* parent)
    : QDialog(parent), conn_(conn), person_id_(person_id) {
    const auto person = conn_.query_one(QStringLiteral("SELECT * FROM person WHERE id = ?"), {person_id_});
    if (!person) throw std::out_of_range("This person no longer exists.");
    name_ = person->text_or_empty("name");
    status_ = person->opt_text("pipeline_status");
    std::optional<db::Row> product;
    if (const auto id = person->opt_integer("product_id"))
        product = conn_.query_one(QStringLiteral("SELECT * FROM product WHERE id = ?"), {*id});
    if (product) product_id_ = product->integer("id");

    setWindowTitle(QStringLiteral("Convert %1 to active").arg(name_));
    setMinimumWidth(MIN_WIDTH);

    QFormLayout* form = dialog_form(this);
    QLayout* layout = this->layout();

    // The product's default ladder starts only for a person on none yet, and never in dose-free mode.
    if (product && !dose_free(conn_) && person->is_null("dose_template_id")) {
        if (const auto ladder = product->opt_integer("dose_template_id")) {
            const auto name = conn_.scalar(QStringLiteral("SELECT name FROM dose_template WHERE id = ?"), {*ladder});
            if (name) {
                ramp_ladder_ = ladder;
                ramp_note_ = plain_label(QStringLiteral("Ramp: starts \u201c%1\u201d (product default) today")
                                             .arg(name->as_text().value_or(QString())),
                                         this);
                ramp_note_->setObjectName(QStringLiteral("ramp_note"));
                ramp_note_->setStyleSheet(PAGE_NOTE_STYLE);
                ramp_note_->setWordWrap(true);
                form->addRow(ramp_note_);
            }
        }
    }

    vials_ = new QDoubleSpinBox(this);
    vials_->setRange(0.0, MAX_VIALS);
    vials_->setDecimals(1);
    vials_->setValue(person->opt_real("current_vials").value_or(0.0));
    deliver_ = new QCheckBox(QStringLiteral("Deliver these from my stock now (records the sale)"), this);
    deliver_->setChecked(true);
    deliver_->setEnabled(product_id_.has_value());
    price_ = new QDoubleSpinBox(this);
    price_->setRange(0.0, MAX_PRICE);
    price_->setDecimals(2);
    price_->setPrefix(QStringLiteral("$ "));
    price_->setSuffix(QStringLiteral(" /vial"));
    // Priced once, at the stored terms: a kit tier picked below does not reprice it.
    price_->setValue(product ? franchisee::eff_price_per_vial(*product, person->opt_text("kit_tier"),
                                                              person->opt_integer("wholesale_tier"),
                                                              franchisee::wholesale_discounts(conn_))
                             : 0.0);
    paid_ = new QCheckBox(QStringLiteral("Paid now"), this);
    paid_->setChecked(true);
    method_ = new QComboBox(this);
    method_->addItems(finance::METHODS);
    method_->setCurrentIndex(0);
    last_opened_ = new OptionalDateEdit(QStringLiteral("\u2014 not opened \u2014"), this);
    last_opened_->set_iso(person->opt_text("last_opened_date"));
    kit_tier_ = person_form::kit_tier_picker(this, person->opt_text("kit_tier"));
    commission_ = new QCheckBox(QStringLiteral("Pays a referral commission"), this);
    commission_->setChecked(person->opt_real("commission_eligible").value_or(0.0) != 0.0);
    commission_pct_ = person_form::commission_field(this, person->opt_real("commission_pct"));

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
}

void ConvertDialog::accept() {
    const bool delivering = deliver_->isChecked() && deliver_->isEnabled() && vials_->value() > 0.0 && product_id_;
    convert(delivering);
    if (delivering && !deliver_first()) keep_entered_snapshot();
    QDialog::accept();
}

void ConvertDialog::convert(bool delivering) {
    const QString today = today_iso();
    db::UnitOfWork unit(conn_);
    // A recorded delivery sets the snapshot itself; until then the client holds nothing.
    conn_.exec(QStringLiteral("UPDATE person SET stage = 'active', current_vials = ?, last_opened_date = ?, "
                              "kit_tier = ?, commission_eligible = ?, commission_pct = ?, "
                              "activated_date = COALESCE(NULLIF(TRIM(activated_date), ''), ?), "
                              "updated_at = datetime('now') WHERE id = ?"),
               {delivering ? 0.0 : vials_->value(), last_opened_->iso(), kit_tier_->currentText(),
                commission_->isChecked() ? 1 : 0, commission_pct_->value(), today, person_id_});
    if (ramp_ladder_)
        conn_.exec(QStringLiteral("UPDATE person SET dose_template_id = ?, "
                                  "titration_start_date = COALESCE(NULLIF(TRIM(titration_start_date), ''), ?) "
                                  "WHERE id = ?"),
                   {*ramp_ladder_, today, person_id_});
    person_form::log_pipeline_event(conn_, {.person_id = person_id_,
                                            .from_stage = QStringLiteral("prospect"),
                                            .to_stage = QStringLiteral("active"),
                                            .from_status = status_,
                                            .to_status = status_,
                                            .note = QStringLiteral("converted to active")});
    unit.commit();
}

bool ConvertDialog::deliver_first() {
    sales::DeliverOptions options{.person_id = person_id_,
                                  .product_id = *product_id_,
                                  .vials = vials_->value(),
                                  .unit_price = price_->value(),
                                  .txn_date = today_iso(),
                                  .paid = paid_->isChecked(),
                                  .method = method_->currentText(),
                                  .notes = QStringLiteral("Initial delivery on converting %1").arg(name_),
                                  .deliver_now = true,
                                  .allow_duplicate = false};
    try {
        try {
            sales::deliver(conn_, options);
        } catch (const sales::DuplicateDelivery& e) {
            if (!confirm(this, QStringLiteral("Delivery already recorded"),
                         QString::fromUtf8(e.what()) + QStringLiteral("\n\nRecord a SECOND delivery anyway?")))
                return false;
            options.allow_duplicate = true;
            sales::deliver(conn_, options);
        }
    } catch (const std::exception& e) {
        // The conversion stands; the operator hears that the delivery did not.
        person_form::warn(this, QStringLiteral("Delivery not recorded"),
                          QStringLiteral("%1 is now an active client, but the delivery was not recorded: %2")
                              .arg(name_, QString::fromUtf8(e.what())));
        return false;
    }
    return true;
}

void ConvertDialog::keep_entered_snapshot() {
    db::UnitOfWork unit(conn_);
    conn_.exec(QStringLiteral("UPDATE person SET current_vials = ?, last_opened_date = ? WHERE id = ?"),
               {vials_->value(), last_opened_->iso(), person_id_});
    unit.commit();
}

}  // namespace cw::ui
