/*
 * Builds the history window in two stages: the constructor lays out a header holding the loading
 * text, an empty table and a Close button, then starts a background read of one person's orders.
 * When the read succeeds, show_history turns the result into the title, the summary line and the
 * table rows. When it fails, the header carries the error instead and the table stays empty.
 */
#include "app/ui/dialogs/clients/customer_history_dialog.h"

#include "app/clients/sales.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/ui/kit/page.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace cw::ui {

namespace {

constexpr int MIN_WIDTH = 660;
constexpr int MIN_HEIGHT = 440;
constexpr int SPACING = 10;

QString or_dash(const QString& text) { return text.isEmpty() ? DASH : text; }

}  // namespace

// The widgets come before the read is started because both of its callbacks write to the header,
// and the success path also needs the table and the column layout.
CustomerHistoryDialog::CustomerHistoryDialog(db::Connection& conn, std::int64_t person_id, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Order history"));
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    column_ = dialog_column(this, SPACING);

    header_ = plain_label(Page::LOADING_TEXT, this);
    column_->addWidget(header_);
    table_ = table({QStringLiteral("Date"), QStringLiteral("Type"), QStringLiteral("Product"), QStringLiteral("Vials"),
                    QStringLiteral("Amount"), QStringLiteral("Method"), QStringLiteral("Status")}, this);
    column_->addWidget(table_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setStyleSheet(BTN_SECONDARY);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column_->addWidget(buttons);

    // The person id is captured by value, since the query can still be running after the
    // constructor's arguments are gone. The query uses the connection handed to it, not the
    // dialog's.
    read_.start(
        conn, [person_id](db::Connection& worker) { return sales::order_history(worker, person_id); },
        [this](const sales::OrderHistory& history) { show_history(history); },
        [this](const QString& message) {
            header_->setStyleSheet(ERROR_NOTE_STYLE);
            set_plain_text(header_, message);
        });
}

void CustomerHistoryDialog::show_history(const sales::OrderHistory& history) {
    const QString name = history.name.value_or(QStringLiteral("Customer"));
    setWindowTitle(QStringLiteral("Order history \u2014 ") + name);
    // The header starts as a plain label and turns to rich text only here, for the bold name. That
    // is why the name is escaped first: a name with an angle bracket would otherwise be read as
    // markup.
    header_->setTextFormat(Qt::RichText);
    header_->setText(QStringLiteral("<b>%1</b> \u00b7 %2 deliveries \u00b7 %3 vials \u00b7 %4 booked")
                         .arg(name.toHtmlEscaped(), QString::number(history.deliveries),
                              numbers::qty_text(history.vials), money::usd(history.booked)));

    table_->setRowCount(static_cast<int>(history.rows.size()));
    {
        const TableFill fill(table_);
        for (int row = 0; row < static_cast<int>(history.rows.size()); ++row) {
            const db::Row& r = history.rows[static_cast<std::size_t>(row)];
            // A missing amount and an amount of zero look the same in the table: both show the
            // dash.
            const double amount = r.opt_real("amount_usd").value_or(0.0);
            const QStringList cells{
                r.text_or_empty("event_date"),
                r.text_or_empty("movement_type") == QStringLiteral("deliver_use") ? QStringLiteral("Delivered")
                                                                                  : QStringLiteral("Owed (pre-order)"),
                or_dash(r.text_or_empty("product")),
                numbers::qty_text(r.opt_real("vials").value_or(0.0)),
                amount != 0.0 ? money::usd(amount) : DASH,
                or_dash(r.text_or_empty("method")),
                or_dash(r.text_or_empty("status"))};
            for (int col = 0; col < cells.size(); ++col) table_->setItem(row, col, new QTableWidgetItem(cells[col]));
        }
    }

    // The hint label is created only for an empty history, so empty_line() stays null in other
    // cases.
    if (history.rows.empty()) {
        empty_ = plain_label(QStringLiteral("No deliveries recorded yet."), this);
        empty_->setStyleSheet(PAGE_HINT_STYLE);
        // Under the table, above the buttons.
        column_->insertWidget(column_->indexOf(table_) + 1, empty_);
    }
}

}  // namespace cw::ui
