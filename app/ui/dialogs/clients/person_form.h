// Pieces the person dialogs share: the product, kit-tier and people pickers and the contact
// rows.
#pragma once

#include "app/clients/people.h"
#include "app/clients/sales.h"
#include "app/core/db.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFormLayout;
class QLineEdit;
class QWidget;

namespace cw::ui::person_form {

// The kit tiers a person buys at; an empty stored tier reads 'Unit'.
extern const QStringList KIT_TIERS;
// The prospect statuses in pipeline order.
extern const QStringList PROSPECT_STATUSES;  // 'cold', 'warm', 'hot', 'closing'
// The status a picker shows for a stored one: 'cold' when empty or not one of them.
QString shown_status(const std::optional<QString>& stored);

// Active products ordered by tier, then code, as "<code> — <name>", type-to-search.
QComboBox* product_picker(db::Connection& conn, QWidget* parent);
// Selects the stored product. One the picker does not list (taken out of the pickers since)
// is added as a choice of its own, so that saving keeps it; with nothing stored the picker
// stays at its first entry.
void select_product(db::Connection& conn, QComboBox* picker, std::optional<std::int64_t> product_id);
// The code part of a product picker's item ("<code> — <name>").
QString product_code(const QComboBox* picker);

// A picker of the kit tiers showing `stored` ('Unit' when empty or unknown).
QComboBox* kit_tier_picker(QWidget* parent, const std::optional<QString>& stored = std::nullopt);

// The commission fraction: 0 to 1, 2 decimals, step 0.05, showing `stored` (0.15 when empty or 0).
QDoubleSpinBox* commission_field(QWidget* parent, std::optional<double> stored);
// Shows `stored` in a commission field as commission_field does.
void show_commission(QDoubleSpinBox* field, std::optional<double> stored);

// "— none —", then every person by name but `except`.
QComboBox* people_picker(db::Connection& conn, QWidget* parent, std::optional<std::int64_t> except);
// "— none —", then every referral source by name.
QComboBox* referrer_picker(db::Connection& conn, QWidget* parent);

// Selects the item carrying `id`; the first item when nothing is stored or no item carries it.
void select_id(QComboBox* combo, std::optional<std::int64_t> id);
// Selects the item whose text is `text`, else the first.
void select_text(QComboBox* combo, const QString& text);

// The seven contact and delivery fields of a person, in form order.
class ContactFields {
public:
    static const QStringList COLUMNS;  // street, city, state, zip, phone, email, venmo

    explicit ContactFields(QWidget* parent);
    void add_rows(QFormLayout* form) const;
    void load(const db::Row& person);
    // The texts trimmed, blanks as none.
    people::Contacts values() const;
    const std::vector<QLineEdit*>& edits() const { return edits_; }

private:
    std::vector<QLineEdit*> edits_;
};

// A warning box over `parent` whose text is shown as plain text (it may quote a stored name).
void warn(QWidget* parent, const QString& title, const QString& text);
// Before a hand-over of `vials` of the product `code` to `person` from stock, set against the
// outlook the dialog read before (on a worker): true when sales::beyond_deliverable says
// nothing, otherwise the operator's answer to "Only … vials of … are on hand, … of them
// available now[ and … owed to …]; deliver … anyway?" (No by default). Deliver / Sell and
// Convert To Active ask it alike.
bool stock_allows(QWidget* parent, const sales::DeliverOutlook& outlook, const QString& code, const QString& person,
                  double vials);

}  // namespace cw::ui::person_form
