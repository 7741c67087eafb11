/*
 * Adds or edits one BTC disposal on top of the shared entry dialog, which supplies the input
 * fields and their values. Whether an id was given decides the mode: it picks the wording, makes
 * the constructor load the stored row, and makes saving update instead of insert. A row that has
 * vanished raises std::out_of_range, both on opening and on saving.
 */
#include "app/ui/dialogs/money/btc_disposal_dialog.h"

#include "app/books/btc.h"
#include "app/ui/kit/widgets.h"

#include <QLabel>

#include <stdexcept>
#include <utility>

namespace cw::ui {

namespace {

const QString GONE = QStringLiteral("This disposal no longer exists.");

BtcEntryDialog::Texts texts(bool editing) {
    return {.title = editing ? QStringLiteral("Edit disposal") : QStringLiteral("Add disposal"),
            .ok = editing ? QStringLiteral("Save") : QStringLiteral("Add disposal"),
            .date_label = QStringLiteral("Disposed date"),
            .btc_label = QStringLiteral("BTC disposed"),
            .usd_label = QStringLiteral("USD value at disposal (proceeds)"),
            .hint = QStringLiteral("Proceeds = the USD value of the BTC the moment you spent it."),
            .check_values = QStringLiteral("Enter a BTC amount and a USD value greater than zero."),
            .delete_title = QStringLiteral("Delete disposal"),
            .delete_text = QStringLiteral("Delete this disposal? This can't be undone.")};
}

}  // namespace

// The base is built before disposal_id_, so its arguments must read the parameter, not the member.
BtcDisposalDialog::BtcDisposalDialog(db::Connection& conn, QWidget* parent, std::optional<std::int64_t> disposal_id,
                                     btc_price::Service service)
    : BtcEntryDialog(conn, parent, disposal_id.has_value(), texts(disposal_id.has_value()), std::move(service)),
      disposal_id_(disposal_id) {
    if (disposal_id_) {
        const std::optional<db::Row> disposal = btc::find_disposal(conn_, *disposal_id_);
        if (!disposal) throw std::out_of_range(GONE.toStdString());
        load(disposal->opt_text("disposed_date"), disposal->opt_real("btc_amount"), disposal->opt_real("usd_proceeds"),
             disposal->opt_text("notes"));
        // A set txn_id marks an imported row, whose warning replaces the proceeds hint.
        if (!disposal->is_null("txn_id"))
            set_plain_text(hint_label(), QStringLiteral("Imported from a transaction in the books \u2014 edits here may "
                                                        "be overwritten next time you 'Import from books'."));
    }
    // Comes after load(), so an edited disposal's stored values are handed over first.
    start_autofill();
}

void BtcDisposalDialog::save() {
    const btc::DisposalInput disposal{
        .disposed_date = day(),
        .btc_amount = btc_value(),
        .usd_proceeds = usd_value(),
        .notes = notes(),
    };
    if (!disposal_id_) {
        btc::insert_disposal(conn_, disposal);
    } else if (btc::update_disposal(conn_, *disposal_id_, disposal) == 0) {
        // Zero rows updated means the disposal disappeared while the dialog was open.
        throw std::out_of_range(GONE.toStdString());
    }
}

// Needs an id: dereferencing the empty optional of an add is undefined.
void BtcDisposalDialog::erase() { btc::delete_disposal(conn_, *disposal_id_); }

}  // namespace cw::ui
