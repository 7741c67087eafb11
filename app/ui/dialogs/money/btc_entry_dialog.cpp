/*
 * Builds the shared form of the BTC dialogs and runs its USD auto-fill. A subclass adds its own
 * fields, calls load() for a stored row and start_autofill() last, so that filling the form sets
 * off no look-up. From then on a change of amount or date goes through look_up() to a worker and
 * comes back to fill_usd(), with usd_typed_ and filling_ telling the operator's edits from the
 * dialog's own. OK and Delete end in the subclass's save() and erase(), and the dialog closes only
 * once those return.
 */
#include "app/ui/dialogs/money/btc_entry_dialog.h"

#include "app/core/dates.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/workers.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace cw::ui {

namespace {

const QString DAY_FORMAT = QStringLiteral("yyyy-MM-dd");
constexpr int MIN_WIDTH = 400;
constexpr double MAX_BTC = 100'000;
constexpr double MAX_USD = 100'000'000;

}  // namespace

BtcEntryDialog::BtcEntryDialog(db::Connection& conn, QWidget* parent, bool editing, const Texts& texts,
                               btc_price::Service service)
    : QDialog(parent), conn_(conn), texts_(texts), service_(std::move(service)), usd_typed_(editing) {
    setWindowTitle(texts_.title);
    setMinimumWidth(MIN_WIDTH);

    form_ = dialog_form(this);
    date_ = new QDateEdit(dates::today(), this);
    date_->setCalendarPopup(true);
    date_->setDisplayFormat(DAY_FORMAT);
    btc_ = number_field(0, MAX_BTC, 8, 0, QStringLiteral(" BTC"), this);
    usd_ = number_field(0, MAX_USD, 2, 0, QString(), this);
    usd_->setPrefix(QStringLiteral("$ "));
    notes_ = new QLineEdit(this);
    hint_ = plain_label(texts_.hint, this);
    hint_->setStyleSheet(DIALOG_HINT_STYLE);
    hint_->setWordWrap(true);

    form_->addRow(texts_.date_label, date_);
    form_->addRow(texts_.btc_label, btc_);
    form_->addRow(texts_.usd_label, usd_);
    form_->addRow(QStringLiteral("Notes"), notes_);
    form_->addRow(hint_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setText(texts_.ok);
    buttons_->button(QDialogButtonBox::Ok)->setStyleSheet(BTN_PRIMARY);
    buttons_->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    if (editing) {
        delete_ = add_delete_button(buttons_, [this] { remove(); });
        delete_->setStyleSheet(BTN_SECONDARY);
    }
    layout()->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, guarded(this, [this] { accept(); }));
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void BtcEntryDialog::load(const std::optional<QString>& day, std::optional<double> btc, std::optional<double> usd,
                          const std::optional<QString>& notes) {
    // An absent or unparsable day leaves the date the constructor set, which is today.
    if (day)
        if (const QDate d = QDate::fromString(*day, DAY_FORMAT); d.isValid()) date_->setDate(d);
    btc_->setValue(btc.value_or(0));
    usd_->setValue(usd.value_or(0));
    notes_->setText(notes.value_or(QString()));
}

void BtcEntryDialog::start_autofill() {
    connect(usd_, &QDoubleSpinBox::valueChanged, this, [this](double) {
        // setValue() emits valueChanged before it returns, so filling_ is still true here for a
        // looked-up value. Nothing sets usd_typed_ back to false: one typed value ends the
        // auto-fill for this dialog.
        if (!filling_) usd_typed_ = true;
    });
    connect(btc_, &QDoubleSpinBox::valueChanged, this, guarded(this, [this](double) { look_up(); }));
    connect(date_, &QDateEdit::dateChanged, this, guarded(this, [this](QDate) { look_up(); }));
}

void BtcEntryDialog::look_up() {
    // The setting is asked for last and at each change, so no amount and a typed value both skip
    // it.
    if (usd_typed_ || btc_->value() == 0 || !btc_price::price_autofill_on(conn_)) return;
    const double amount = btc_->value();
    const QString on = day();
    // Copies only: the look-up runs on a worker and touches no widget and no connection.
    run_async(
        this,
        [amount, on, service = service_] { return btc_price::usd_value(amount, on, service); },
        [self = QPointer<BtcEntryDialog>(this)](const std::optional<double>& value) {
            // The dialog may be gone when the reply comes, hence the QPointer; a reply without a
            // value leaves the field as it is.
            if (self && value) self->fill_usd(*value);
        });
}

void BtcEntryDialog::fill_usd(double value) {
    // Asked again because the operator may have typed a value while the look-up was running.
    if (usd_typed_) return;
    filling_ = true;
    usd_->setValue(value);
    filling_ = false;
}

QString BtcEntryDialog::day() const { return date_->date().toString(DAY_FORMAT); }

double BtcEntryDialog::btc_value() const { return btc_->value(); }

double BtcEntryDialog::usd_value() const { return usd_->value(); }

QString BtcEntryDialog::notes() const { return notes_->text(); }

void BtcEntryDialog::accept() {
    if (refuse_untyped(this)) return;
    if (btc_value() == 0 || usd_value() == 0) {
        QMessageBox::warning(this, QStringLiteral("Check values"), texts_.check_values);
        return;
    }
    // If save() throws, the line after it is not reached and the dialog stays open with its
    // entries.
    save();
    QDialog::accept();
}

void BtcEntryDialog::remove() {
    // A new row has no Delete button, and this test then keeps erase() from running without a
    // stored row.
    if (!delete_ || !confirm(this, texts_.delete_title, texts_.delete_text)) return;
    erase();
    QDialog::accept();
}

}  // namespace cw::ui
