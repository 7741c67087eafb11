/*
 * Shows a form of address fields read from the settings and writes them back together when the
 * operator saves. One table of keys and labels drives the form rows, the setting names and the
 * save loop, so those stay in step. The constructor builds an edit for each key and keeps it in a
 * map, which save() later reads to collect the texts. Cancel closes the dialog without storing
 * anything.
 */
#include "app/ui/dialogs/orders/ship_to_dialog.h"

#include "app/core/settings.h"
#include "app/ops/preferences.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/order_styles.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw::ui {

const std::vector<std::pair<QString, QString>> ShipToDialog::FIELDS = {
    {"name", "Recipient name"}, {"street", "Street"}, {"city", "City"},   {"state", "State"},
    {"zip", "ZIP"},             {"phone", "Phone"},   {"email", "Email"}, {"country", "Country"},
};

ShipToDialog::ShipToDialog(db::Connection& conn, QWidget* parent) : QDialog(parent), conn_(conn) {
    setWindowTitle(QStringLiteral("Ship-to profile"));
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    auto* form = form_layout();
    layout->addLayout(form);

    auto* note = plain_label(QStringLiteral("Used to fill the address block when drafting an order message."), this);
    note->setObjectName(QStringLiteral("shipto_note"));
    note->setStyleSheet(order_style::NOTE);
    note->setWordWrap(true);
    form->addRow(note);
    // The same prefixed key names the stored setting and the widget: "zip" reads the setting
    // "shipto_zip" and names its edit "shipto_zip". A setting that is not stored starts as an
    // empty edit.
    for (const auto& [key, label] : FIELDS) {
        auto* edit = new QLineEdit(settings::get_text(conn_, QStringLiteral("shipto_") + key, QString()), this);
        edit->setObjectName(QStringLiteral("shipto_") + key);
        // Every key of FIELDS gets an entry here, which save() relies on. The edits belong to the
        // dialog as their parent; the map only points at them.
        edits_[key] = edit;
        form->addRow(label, edit);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setStyleSheet(BTN_PRIMARY);
    buttons->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, guarded(this, [this] { save(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Measured last, once every row and the buttons are in the layout: the wrapped note needs the
    // most lines at the narrowest width.
    setMinimumHeight(layout->totalHeightForWidth(minimumWidth()));
}

// Gives null for a key that is not in FIELDS, so a caller with an uncertain key must check.
QLineEdit* ShipToDialog::field(const QString& key) const {
    const auto it = edits_.find(key);
    return it == edits_.end() ? nullptr : it->second;
}

void ShipToDialog::save() {
    orders::ShipTo shipto;
    for (const auto& [key, label] : FIELDS) shipto[key] = edits_.at(key)->text();
    // If the store throws, accept() is not reached and the dialog stays open with the typed text.
    preferences::save_shipto(conn_, shipto);  // trimmed, all fields in one unit
    accept();
}

}  // namespace cw::ui
