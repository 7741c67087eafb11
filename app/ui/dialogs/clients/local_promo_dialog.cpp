/*
 * Lets the operator fill in a promo and writes it to the database. The constructor builds the
 * fields and, when given an id, copies the stored promo into them. accept() checks the entries in
 * turn and passes them to the promo store with the same optional id, which decides between a new
 * record and a change to an existing one. Dates travel as ISO text in the fields and as QDate in
 * the record, with two small converters between them.
 */
#include "app/ui/dialogs/clients/local_promo_dialog.h"

#include "app/clients/promos.h"
#include "app/core/dates.h"
#include "app/stock/product_records.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <stdexcept>

namespace cw::ui {

namespace {

// An empty field gives none, so a promo can be saved without a start or an end.
std::optional<QDate> day_of(const OptionalDateEdit* field) {
    const auto iso = field->iso();
    if (!iso) return std::nullopt;
    return dates::to_date_or_none(*iso);
}

std::optional<QString> iso_of(const std::optional<QDate>& day) {
    if (!day) return std::nullopt;
    return dates::iso(*day);
}

}  // namespace

LocalPromoDialog::LocalPromoDialog(db::Connection& conn, std::optional<std::int64_t> promo_id, QWidget* parent)
    : QDialog(parent), conn_(conn), promo_id_(promo_id) {
    std::optional<promos::LocalPromo> promo;
    // The promo is read before a single widget is made: a record that has gone ends the
    // construction with an exception, which the code opening the dialog has to expect.
    if (promo_id_) {
        promo = promos::local_promo(conn_, *promo_id_);
        if (!promo) throw std::out_of_range("This promo no longer exists.");
    }
    setWindowTitle(promo_id_ ? QStringLiteral("Edit promo") : QStringLiteral("New promo"));
    setMinimumWidth(420);

    QFormLayout* form = dialog_form(this);
    form->setVerticalSpacing(10);
    title_ = new QLineEdit(this);
    title_->setPlaceholderText(QStringLiteral("e.g. Restock & save 10%"));
    message_ = new QPlainTextEdit(this);
    message_->setPlaceholderText(QStringLiteral("The message you'll send clients\u2026"));
    message_->setFixedHeight(90);
    product_ = new QComboBox(this);
    // This entry carries no id and is added first, so it sits at index 0, ahead of the products.
    product_->addItem(QStringLiteral("Any product"));
    add_products(product_, products::active_products(conn_));
    searchable(product_);
    discount_ = new QSpinBox(this);
    discount_->setRange(0, 100);
    discount_->setSuffix(QStringLiteral(" %"));
    starts_ = new OptionalDateEdit(QStringLiteral("\u2014 today \u2014"), this);
    ends_ = new OptionalDateEdit(QStringLiteral("\u2014 no end \u2014"), this);
    active_ = new QCheckBox(QStringLiteral("Active"), this);
    active_->setChecked(true);

    form->addRow(QStringLiteral("Title"), title_);
    form->addRow(QStringLiteral("Message"), message_);
    form->addRow(QStringLiteral("Product"), product_);
    form->addRow(QStringLiteral("Discount"), discount_);
    form->addRow(QStringLiteral("Starts"), starts_);
    form->addRow(QStringLiteral("Ends"), ends_);
    form->addRow(QString(), active_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Save)->setStyleSheet(BTN_PRIMARY);
    buttons_->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    if (promo_id_) {
        delete_ = add_delete_button(buttons_, [this] { delete_promo(); });
        delete_->setStyleSheet(BTN_SECONDARY);
    }
    layout()->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, guarded(this, [this] { accept(); }));
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Filling comes after the product list is built, because the stored product is found by
    // searching its entries.
    if (promo) {
        title_->setText(promo->title);
        message_->setPlainText(promo->body);
        // A product no longer active is not among the choices: "Any product" stays selected.
        if (promo->product_id)
            if (const int at = product_->findData(QVariant::fromValue<qlonglong>(*promo->product_id)); at >= 0)
                product_->setCurrentIndex(at);
        // A promo stored without a discount shows 0, and saving then writes 0 in place of none.
        discount_->setValue(static_cast<int>(promo->discount_pct.value_or(0)));
        starts_->set_iso(iso_of(promo->starts));
        ends_->set_iso(iso_of(promo->ends));
        active_->setChecked(promo->active);
    }
}

// Each check that fails returns before anything is written and leaves the dialog open. The save
// comes before QDialog::accept(), so an exception from it also skips the closing.
void LocalPromoDialog::accept() {
    if (refuse_untyped(this)) return;
    if (title_->text().trimmed().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Promo"), QStringLiteral("Give the promo a title."));
        return;
    }
    // The product box can be typed into, so its text may match no entry; that is refused before
    // picked_id() reads the choice.
    if (refuse_unmatched(this, product_, QStringLiteral("Promo"), QStringLiteral("product"))) return;
    const std::optional<std::int64_t> product = picked_id(product_);
    promos::save_local_promo(conn_,
                             {.title = title_->text(),
                              .body = message_->toPlainText(),
                              .product_id = product,
                              .discount_pct = discount_->value(),
                              .starts = day_of(starts_),
                              .ends = day_of(ends_),
                              .active = active_->isChecked()},
                             promo_id_);
    QDialog::accept();
}

// A declined question leaves the dialog open. After a delete the result is Accepted, as after a
// save, so the caller can't tell the two apart from the result code.
void LocalPromoDialog::delete_promo() {
    if (!promo_id_) return;
    if (!confirm(this, QStringLiteral("Delete promo"), QStringLiteral("Delete this promo? This can't be undone.")))
        return;
    promos::delete_local_promo(conn_, *promo_id_);
    QDialog::accept();
}

}  // namespace cw::ui
