/*
 * Collects a person's details in one form, for a new prospect or for someone already stored, and
 * writes them through the people store. Construction reads the person first, builds the pickers
 * and fields, then load() fills them. load() also keeps the stored name, dose and product aside,
 * because accept() and delete_person() need them when the form doesn't show them or has been
 * changed. saved_id_ is set just before the dialog closes on a save, and a delete leaves it alone.
 */
#include "app/ui/dialogs/clients/prospect_dialog.h"

#include "app/clients/franchisee.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <stdexcept>

namespace cw::ui {

namespace {

// A new prospect starts at 5.0. When editing, load() replaces that with the stored dose, or 0 when
// there is none.
constexpr double DEFAULT_WEEKLY_MG = 5.0;
constexpr double MAX_WEEKLY_MG = 500.0;

}  // namespace

ProspectDialog::ProspectDialog(db::Connection& conn, QWidget* parent, std::optional<std::int64_t> person_id)
    : QDialog(parent), conn_(conn), person_id_(person_id) {
    std::optional<db::Row> person;
    if (person_id_) {
        // Checked before the form is built; an id that no longer matches anyone makes the
        // constructor throw.
        person = people::find_person(conn_, *person_id_);
        if (!person) throw std::out_of_range("This person no longer exists.");
    }
    setWindowTitle(person_id_ ? QStringLiteral("Edit person #%1").arg(*person_id_) : QStringLiteral("Add prospect"));
    setMinimumWidth(400);

    QFormLayout* form = dialog_form(this);

    name_ = new QLineEdit(this);
    product_ = person_form::product_picker(conn_, this);
    referrer_ = person_form::referrer_picker(conn_, this);
    // The id goes in as the one to leave out, so a person can't be chosen as their own referrer.
    referred_by_ = person_form::people_picker(conn_, this, person_id_);
    status_ = new QComboBox(this);
    status_->addItems(person_form::PROSPECT_STATUSES);
    // Made in the order of the form's rows: Tab visits the fields as they read.
    if (!dose_free(conn_)) {
        dose_ = new QDoubleSpinBox(this);
        dose_->setRange(0.0, MAX_WEEKLY_MG);
        dose_->setDecimals(2);
        dose_->setValue(DEFAULT_WEEKLY_MG);
    }
    kit_tier_ = person_form::kit_tier_picker(this);
    expected_start_ = new OptionalDateEdit(QStringLiteral("\u2014 none \u2014"), this);
    // The object holds pointers to the edits; the dialog, as their parent, owns the widgets.
    contacts_ = std::make_unique<person_form::ContactFields>(this);

    form->addRow(QStringLiteral("Name"), name_);
    form->addRow(QStringLiteral("Product"), product_);
    form->addRow(QStringLiteral("Referrer (source)"), referrer_);
    form->addRow(QStringLiteral("Referred by"), referred_by_);
    form->addRow(QStringLiteral("Stage"), status_);
    if (dose_) form->addRow(QStringLiteral("Weekly mg"), dose_);
    form->addRow(QStringLiteral("Kit tier"), kit_tier_);
    form->addRow(QStringLiteral("Expected start"), expected_start_);
    contacts_->add_rows(form);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
    ok->setStyleSheet(BTN_PRIMARY);
    buttons_->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    if (person_id_) {
        ok->setText(QStringLiteral("Save"));
        delete_ = add_delete_button(buttons_, [this] { delete_person(); });
        delete_->setStyleSheet(BTN_SECONDARY);
    }
    layout()->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, guarded(this, [this] { accept(); }));
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Runs last, since the pickers need their entries before a stored id or text can be found in
    // them.
    if (person) load(*person);
}

void ProspectDialog::load(const db::Row& p) {
    stored_name_ = p.text_or_empty("name");
    // Kept even in dose-free mode, where no field can hold it, so that accept() can write it back
    // unchanged.
    stored_dose_ = p.opt_real("weekly_dose_mg");
    stored_product_ = p.opt_integer("product_id");
    name_->setText(stored_name_);
    person_form::select_product(conn_, product_, stored_product_);
    person_form::select_id(referrer_, p.opt_integer("referrer_id"));
    person_form::select_id(referred_by_, p.opt_integer("referred_by_person_id"));
    // An unknown or missing status shows as "cold", and saving stores what is shown.
    person_form::select_text(status_, person_form::shown_status(p.opt_text("pipeline_status")));
    if (dose_) dose_->setValue(stored_dose_.value_or(0.0));
    person_form::select_text(kit_tier_, p.text_or_empty("kit_tier"));
    expected_start_->set_iso(p.opt_text("expected_start_date"));
    contacts_->load(p);
}

// The checks run first and return with the dialog open. What follows writes once and closes; an
// exception from the write skips both saved_id_ and the closing.
void ProspectDialog::accept() {
    if (refuse_untyped(this)) return;
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Missing"), QStringLiteral("Name is required."));
        return;
    }
    const QString status = status_->currentText();
    if (refuse_unmatched(this, product_, QStringLiteral("Product"), QStringLiteral("product"))) return;
    const auto picked = picked_id(product_);
    // A picked product wins. With none picked, an edited person keeps the stored one (stored 3
    // stays 3) and a new prospect gets none.
    const std::optional<std::int64_t> product = picked ? picked : (person_id_ ? stored_product_ : std::nullopt);
    // The dose is not shown in dose-free mode: an added prospect gets 0, an edited one keeps its own.
    const double dose = dose_ ? dose_->value() : (person_id_ ? stored_dose_.value_or(0.0) : 0.0);

    const people::Prospect prospect{.name = name,
                                    .status = status,
                                    .product_id = product,
                                    .referrer_id = picked_id(referrer_),
                                    .referred_by = picked_id(referred_by_),
                                    .weekly_dose_mg = dose,
                                    .kit_tier = kit_tier_->currentText(),
                                    .expected_start = expected_start_->iso(),
                                    .contacts = contacts_->values()};
    if (person_id_) {
        people::update_prospect(conn_, *person_id_, prospect);
        saved_id_ = person_id_;
    } else {
        saved_id_ = people::add_prospect(conn_, prospect);
    }
    QDialog::accept();
}

void ProspectDialog::delete_person() {
    if (!person_id_) return;
    // Read before asking, so the question can say how many referred people lose their link; with 0
    // that sentence is left out.
    const franchisee::PersonDependents deps = franchisee::person_dependents(conn_, *person_id_);
    const QString downline =
        deps.downline > 0 ? QStringLiteral(" %1 referred person(s) will be detached.").arg(deps.downline) : QString();
    // The stored name is quoted, not the text in the edit, which may have been changed without
    // saving.
    if (!confirm(this, QStringLiteral("Delete person"),
                 QStringLiteral("Delete %1?%2 This can't be undone.").arg(stored_name_, downline)))
        return;
    // A person still in use is reported and the dialog stays open. Other exceptions pass through
    // to the caller.
    try {
        franchisee::delete_person(conn_, *person_id_);
    } catch (const franchisee::PersonInUse& e) {
        person_form::warn(this, QStringLiteral("Delete person"), QString::fromUtf8(e.what()));
        return;
    }
    QDialog::accept();
}

}  // namespace cw::ui
