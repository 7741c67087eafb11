/*
 * Adds a Source field to the shared BTC form and stores the result as a lot. Whether lot_id_ holds
 * a value decides the wording, whether a stored lot is loaded, and whether save() inserts or
 * updates. A lot found missing on opening or on saving raises std::out_of_range with one and the
 * same sentence.
 */
#include "app/ui/dialogs/money/btc_lot_dialog.h"

#include "app/books/btc.h"

#include <QFormLayout>
#include <QLineEdit>

#include <stdexcept>
#include <utility>

namespace cw::ui {

namespace {

const QString GONE = QStringLiteral("This BTC buy no longer exists.");

BtcEntryDialog::Texts texts(bool editing) {
    // Designated initializers must follow the order in which Texts declares its fields.
    return {.title = editing ? QStringLiteral("Edit BTC buy") : QStringLiteral("Add BTC buy"),
            .ok = editing ? QStringLiteral("Save") : QStringLiteral("Add buy"),
            .date_label = QStringLiteral("Acquired date"),
            .btc_label = QStringLiteral("BTC amount"),
            .usd_label = QStringLiteral("Total USD cost (basis, incl. fees)"),
            .hint = QStringLiteral("Cost basis is what you paid to get this BTC \u2014 fees included. Used to compute "
                                   "gain/loss when you later spend it."),
            .check_values = QStringLiteral("Enter a BTC amount and a USD cost greater than zero."),
            .delete_title = QStringLiteral("Delete BTC buy"),
            .delete_text = QStringLiteral(
                "Delete this lot? Realized gains recompute against the remaining lots. This can't be undone.")};
}

}  // namespace

BtcLotDialog::BtcLotDialog(db::Connection& conn, QWidget* parent, std::optional<std::int64_t> lot_id,
                           btc_price::Service service)
    : BtcEntryDialog(conn, parent, lot_id.has_value(), texts(lot_id.has_value()), std::move(service)), lot_id_(lot_id) {
    source_ = new QLineEdit(this);
    source_->setPlaceholderText(QStringLiteral("e.g. Coinbase"));
    // Rows 0 to 2 are date, BTC and USD, so index 3 puts Source between the cost and the notes.
    form_->insertRow(3, QStringLiteral("Source"), source_);
    // Made after the dialog's buttons: Tab reaches it where it reads, after the cost.
    QWidget::setTabOrder(usd_field(), source_);
    if (lot_id_) {
        const std::optional<db::Row> lot = btc::find_lot(conn_, *lot_id_);
        // Thrown from the constructor, so no dialog exists for a missing lot.
        if (!lot) throw std::out_of_range(GONE.toStdString());
        load(lot->opt_text("acquired_date"), lot->opt_real("btc_amount"), lot->opt_real("usd_cost"),
             lot->opt_text("notes"));
        source_->setText(lot->text_or_empty("source"));
    }
    start_autofill();
}

void BtcLotDialog::save() {
    const btc::LotInput lot{
        .acquired_date = day(),
        .btc_amount = btc_value(),
        .usd_cost = usd_value(),
        .source = source_->text(),
        .notes = notes(),
    };
    if (!lot_id_) {
        btc::insert_lot(conn_, lot);
    } else if (btc::update_lot(conn_, *lot_id_, lot) == 0) {
        // Zero rows updated means the lot went while the dialog was open; throwing here stops the
        // base class before it accepts.
        throw std::out_of_range(GONE.toStdString());
    }
}

// Reached through remove(), which returns early without a Delete button; that button exists only
// when lot_id_ was given, so the dereference holds.
void BtcLotDialog::erase() { btc::delete_lot(conn_, *lot_id_); }

}  // namespace cw::ui
