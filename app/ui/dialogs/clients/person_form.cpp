/*
 * Builds and reads the form pieces that the person dialogs have in common. Pickers keep a record's
 * id as item data beside the text shown, and the select functions find an entry by that id or by
 * exact text, falling back to the first entry. ContactFields ties its line edits to database
 * columns by position, from building the rows to loading and reading them back. The last two
 * functions put a warning and a stock question to the operator.
 */
#include "app/ui/dialogs/clients/person_form.h"

#include "app/clients/franchisee.h"
#include "app/core/numbers.h"
#include "app/core/text.h"
#include "app/stock/product_records.h"
#include "app/ui/kit/widgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QIcon>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QVariant>

namespace cw::ui::person_form {

namespace {

const QString NONE = QStringLiteral("\u2014 none \u2014");
const QString CODE_SEPARATOR = QStringLiteral(" \u2014 ");

// Matched by position to ContactFields::COLUMNS: a field added or moved in one list has to change
// in the other and in values().
const QStringList CONTACT_LABELS = {"Street", "City", "State", "ZIP", "Phone", "Email", "Venmo"};


// Ids are stored and searched as the same variant type, so findData() compares like with like.
QVariant id_data(std::int64_t id) { return QVariant::fromValue<qlonglong>(id); }

}  // namespace

const QStringList KIT_TIERS = {"Unit", "Half", "Full"};
const QStringList PROSPECT_STATUSES = {"cold", "warm", "hot", "closing"};

QString shown_status(const std::optional<QString>& stored) {
    return stored && PROSPECT_STATUSES.contains(*stored) ? *stored : PROSPECT_STATUSES.front();
}
const QStringList ContactFields::COLUMNS = {"street", "city", "state", "zip", "phone", "email", "venmo"};

QComboBox* product_picker(db::Connection& conn, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    add_products(combo, products::active_products(conn));
    combo->setMinimumContentsLength(22);
    searchable(combo);
    if (combo->count() > 0) combo->setCurrentIndex(0);
    return combo;
}

void select_product(db::Connection& conn, QComboBox* picker, std::optional<std::int64_t> product_id) {
    if (!product_id) {
        if (picker->count() > 0) picker->setCurrentIndex(0);
        return;
    }
    int index = picker->findData(id_data(*product_id));
    // An id that isn't listed is looked up; when that finds no product either, the picker falls
    // back to its first entry.
    if (index < 0) {
        const auto p = products::product_choice(conn, *product_id);
        if (!p) {
            if (picker->count() > 0) picker->setCurrentIndex(0);
            return;
        }
        // The suffix comes after the code and name, so product_code() still reads the code.
        // Inserting at 0 shifts the other entries, which are found by id and not by position.
        picker->insertItem(0, product_text(*p) + QStringLiteral(" \u2014 inactive"), id_data(*product_id));
        index = 0;
    }
    picker->setCurrentIndex(index);
}

// Takes the text before the first separator: "AB1 — Name — inactive" gives "AB1".
QString product_code(const QComboBox* picker) {
    return picker->itemText(picked_index(picker)).section(CODE_SEPARATOR, 0, 0);
}

QComboBox* kit_tier_picker(QWidget* parent, const std::optional<QString>& stored) {
    auto* combo = new QComboBox(parent);
    combo->addItems(KIT_TIERS);
    select_text(combo, stored.value_or(QString()));
    return combo;
}

QDoubleSpinBox* commission_field(QWidget* parent, std::optional<double> stored) {
    auto* spin = new QDoubleSpinBox(parent);
    // The limits are set before the value because setValue() clamps to them: a stored 1.5 shows
    // 1.00.
    spin->setRange(0.0, 1.0);
    spin->setDecimals(2);
    spin->setSingleStep(0.05);
    show_commission(spin, stored);
    return spin;
}

void show_commission(QDoubleSpinBox* field, std::optional<double> stored) {
    field->setValue(stored && *stored != 0.0 ? *stored : franchisee::DEFAULT_COMMISSION_FRACTION);
}

QComboBox* people_picker(db::Connection& conn, QWidget* parent, std::optional<std::int64_t> except) {
    auto* combo = new QComboBox(parent);
    combo->addItem(NONE);
    for (const people::Choice& p : people::people_by_name(conn)) {
        if (except && p.id == *except) continue;
        combo->addItem(p.name, id_data(p.id));
    }
    combo->setMinimumContentsLength(22);
    return combo;
}

QComboBox* referrer_picker(db::Connection& conn, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->addItem(NONE);
    for (const people::Choice& r : people::referrers_by_name(conn)) combo->addItem(r.name, id_data(r.id));
    combo->setMinimumContentsLength(22);
    return combo;
}

void select_id(QComboBox* combo, std::optional<std::int64_t> id) {
    // A missing id and an id not found both end as -1, which becomes entry 0, "— none —" in the
    // people and referrer pickers; an empty box keeps -1.
    const int index = id ? combo->findData(id_data(*id)) : -1;
    combo->setCurrentIndex(index >= 0 ? index : (combo->count() > 0 ? 0 : -1));
}

void select_text(QComboBox* combo, const QString& text) {
    // The match is case-sensitive: "unit" doesn't find "Unit" and gives the first entry.
    const int index = combo->findText(text, Qt::MatchExactly);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// The edits belong to `parent`; this object just keeps pointers to them and must not be used after
// the parent is gone.
ContactFields::ContactFields(QWidget* parent) {
    for (const QString& column : COLUMNS) {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(column);
        edits_.push_back(edit);
    }
    edits_.back()->setPlaceholderText(QStringLiteral("@handle"));
}

void ContactFields::add_rows(QFormLayout* form) const {
    for (int i = 0; i < COLUMNS.size(); ++i) form->addRow(CONTACT_LABELS[i], edits_[static_cast<std::size_t>(i)]);
}

void ContactFields::load(const db::Row& person) {
    for (int i = 0; i < COLUMNS.size(); ++i)
        edits_[static_cast<std::size_t>(i)]->setText(person.value_or_null(COLUMNS[i]).as_text().value_or(QString()));
}

people::Contacts ContactFields::values() const {
    // The numbers are positions in COLUMNS, so 0 is street and 6 is venmo.
    const auto at = [this](std::size_t i) { return text::trimmed_or_none(edits_[i]->text()); };
    return {.street = at(0), .city = at(1), .state = at(2), .zip = at(3), .phone = at(4), .email = at(5),
            .venmo = at(6)};
}

void warn(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool stock_allows(QWidget* parent, const sales::DeliverOutlook& outlook, const QString& code, const QString& person,
                  double vials) {
    if (!sales::beyond_deliverable(outlook, vials)) return true;
    // What is owed to the person is theirs: delivering releases it first.
    const QString owed = outlook.owed > 0.0
                             ? QStringLiteral(" and %1 owed to %2").arg(numbers::qty_text(outlook.owed), person)
                             : QString();
    // With 5 on hand, 3 available, 2 owed and 6 asked for, it reads "Only 5 vials of AB1 are on
    // hand, 3 of them available now and 2 owed to ...; deliver 6 anyway?". The texts go in through
    // one arg() call, so a "%1" inside a name isn't taken for a place to fill.
    return confirm(parent, QStringLiteral("Not enough stock"),
                   QStringLiteral("Only %1 vials of %2 are on hand, %3 of them available now%4; deliver %5 anyway?")
                       .arg(numbers::qty_text(outlook.on_hand), code, numbers::qty_text(outlook.available_now), owed,
                            numbers::qty_text(vials)));
}

}  // namespace cw::ui::person_form
