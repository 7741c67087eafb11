/*
 * Fetches vial scans from a server, groups them by client and product, shows them in a table and,
 * on request, writes the break-seal dates to the database. refresh() saves the server and token
 * and starts a worker; its result comes back through show_fetched(), which replaces summaries_ and
 * the table. apply() works on those same summaries_. fetching_ allows one fetch at a time, and
 * fetch_round_ tells a current result from one that was cancelled. set_waiting() derives the state
 * of the buttons from its argument and summaries_.
 */
#include "app/ui/dialogs/clients/scan_log_dialog.h"

#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/workers.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace cw::ui {

namespace {

// The order is fixed by fill(), which writes cells by column number, and by the header, where
// column 0 is the one that stretches.
const QStringList COLUMNS = {"Client", "Product", "Last Scan", "Break-Seal (Assumed)", "Est. Expiry", "Scans",
                             "Pace (Days/Vial)"};

QString day_text(const std::optional<QDate>& day) { return day ? dates::iso(*day) : DASH; }

// Figures are right-aligned so their digits line up. The table takes ownership of the item once
// setItem() receives it.
QTableWidgetItem* cell(const QString& text, bool figure = false) {
    auto* item = new QTableWidgetItem(text);
    if (figure) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace

ScanLogDialog::ScanLogDialog(db::Connection& conn, net::CredentialStore& store, QWidget* parent)
    : QDialog(parent), conn_(conn), store_(store) {
    setWindowTitle(QStringLiteral("Scan Log"));
    setMinimumSize(760, 460);
    resize(900, 560);
    QVBoxLayout* layout = dialog_column(this);

    auto* hint = plain_label(
        QStringLiteral("Vial-label QR scans, attributed by each client's opaque code. First scan of a vial \u2248 "
                       "break-seal (mix) date; re-scans within half a shelf life are lookups, not a new vial. Apply "
                       "stamps the break-seal as the client's last-opened date so their runout countdown runs on "
                       "real behavior."),
        this);
    hint->setObjectName(QStringLiteral("dialog_hint"));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(HINT_INK));
    layout->addWidget(hint);

    auto* form = form_layout();
    server_ = new QLineEdit(this);
    server_->setObjectName(QStringLiteral("server_field"));
    // The default server is a hint here; the edit itself holds the stored setting.
    server_->setPlaceholderText(scans::default_server());
    server_->setText(scans::server_setting(conn_));
    token_ = new QLineEdit(this);
    token_->setObjectName(QStringLiteral("token_field"));
    token_->setEchoMode(QLineEdit::Password);
    token_->setPlaceholderText(QStringLiteral("The scan-log server's ADMIN_TOKEN"));
    form->addRow(QStringLiteral("Server"), server_);
    form->addRow(QStringLiteral("Admin token"), token_);
    layout->addLayout(form);

    table_ = table(COLUMNS, this);
    table_->setObjectName(QStringLiteral("scan_table"));
    // The client's name takes what the dates and figures leave, so all seven columns fit the
    // narrowest dialog; a long name is elided rather than pushing the pace out of sight.
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    set_empty_text(table_, QStringLiteral("Each client's scanned vials appear here, one row per client and product, "
                                          "once the scan log is fetched."));
    layout->addWidget(table_, 1);

    status_ = plain_label(QString(), this);
    status_->setObjectName(QStringLiteral("status_line"));
    status_->setWordWrap(true);
    layout->addWidget(status_);

    refresh_ = new QPushButton(QStringLiteral("Refresh"), this);
    refresh_->setStyleSheet(BTN_SECONDARY);
    // In a QDialog, Enter in an edit can press an auto-default button. Turning that off on all
    // three buttons keeps Enter in the server or token field from starting a fetch or an apply.
    refresh_->setAutoDefault(false);
    apply_ = new QPushButton(QStringLiteral("Apply Break-Seal Dates"), this);
    apply_->setStyleSheet(BTN_PRIMARY);
    apply_->setAutoDefault(false);
    apply_->setEnabled(false);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setStyleSheet(BTN_SECONDARY);
    cancel_->setAutoDefault(false);
    cancel_->setVisible(false);
    layout->addWidget(action_bar({cancel_, refresh_, apply_}));
    connect(refresh_, &QPushButton::clicked, this, guarded(this, [this] { refresh(); }));
    connect(apply_, &QPushButton::clicked, this, guarded(this, [this] { apply(); }));
    connect(cancel_, &QPushButton::clicked, this, guarded(this, [this] { cancel_fetch(); }));

    // Comes last because a failing token store is reported in the status line, which has to exist
    // by then. The dialog still opens, with an empty token.
    try {
        token_->setText(scans::stored_token(store_));
    } catch (const std::exception& e) {
        set_status(QString::fromUtf8(e.what()), true);
        return;
    }
    if (token_->text().trimmed().isEmpty()) {
        token_->setFocus();
        set_status(QStringLiteral("Paste the server's ADMIN_TOKEN and hit Refresh \u2014 it's saved locally after the "
                                  "first fetch."));
    }
}

void ScanLogDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Showing the dialog again after hiding it doesn't start another automatic fetch.
    if (opened_) return;
    opened_ = true;
    // The first fetch waits until the window is on screen, so the operator sees what waits.
    if (!token_->text().trimmed().isEmpty()) QTimer::singleShot(0, this, guarded(this, [this] { refresh(); }));
}

void ScanLogDialog::set_status(const QString& text, bool error) {
    status_->setStyleSheet(error ? ERROR_NOTE_STYLE : DIALOG_HINT_STYLE);
    set_plain_text(status_, text);
}

// Asks a running worker to stop. The work itself uses copies of the source and the database path,
// not the dialog.
ScanLogDialog::~ScanLogDialog() {
    if (fetch_) fetch_->cancel();
}

void ScanLogDialog::set_waiting(bool waiting) {
    fetching_ = waiting;
    refresh_->setEnabled(!waiting);
    // Reads summaries_, so a caller that changes it must do so before calling this; show_fetched()
    // therefore calls it at its end.
    apply_->setEnabled(!waiting && !summaries_.empty());
    cancel_->setVisible(waiting);
}

void ScanLogDialog::refresh() {
    if (fetching_) return;
    scans::FetchSource source;
    try {
        // Changed fields are written before the fetch, because fetch_source() is given the
        // connection and the store, not the edits. A failure here is shown and no worker starts.
        if (server_->text().trimmed() != scans::server_setting(conn_)) scans::set_server_url(conn_, server_->text());
        const QString token = token_->text().trimmed();
        if (token != scans::stored_token(store_)) scans::save_token(store_, token);
        source = scans::fetch_source(conn_, store_);
    } catch (const std::exception& e) {
        set_status(QString::fromUtf8(e.what()), true);
        return;
    }
    set_waiting(true);
    set_status(QStringLiteral("Fetching the scan log\u2026"));
    // Each fetch remembers its own number. If fetch 1 is cancelled, the counter goes to 2; a
    // result of 1 arriving later no longer matches and is dropped, and the next fetch is 3.
    const int round = ++fetch_round_;
    const auto latest = [this, round] { return round == fetch_round_; };
    fetch_ = run_async(
        this,
        [source, db_path = conn_.path()](const Progress& cancel) {
            const std::vector<scans::RawScan> raw = scans::fetch_scans(source, {}, cancel);
            // The worker opens a connection of its own from the path, so conn_ isn't used from a
            // second thread.
            db::Connection worker(db_path);
            return Fetched{.raw = raw.size(), .summaries = scans::attribute(worker, raw)};
        },
        [this, latest](const Fetched& fetched) {
            if (latest()) show_fetched(fetched);
        },
        {.on_failed = [this, latest](const QString& message) {
            // A late failure of a cancelled fetch must not end the waiting state of a newer one.
            if (!latest()) return;
            set_waiting(false);
            set_status(message, true);
        }});
}

void ScanLogDialog::cancel_fetch() {
    if (!fetching_) return;
    // Cancelling is a request to the worker; the buttons come back at once, without waiting for it
    // to end.
    if (fetch_) fetch_->cancel();
    ++fetch_round_;  // whatever it still brings is dropped
    set_waiting(false);
    set_status(QStringLiteral("Fetch cancelled \u2014 the table is as it was."));
}

void ScanLogDialog::show_fetched(Fetched fetched) {
    // Replaced whole, so apply() works on the same summaries the table shows.
    summaries_ = std::move(fetched.summaries);
    fill(summaries_);
    int attributed = 0;
    // The scans counted in the summaries are set against the raw rows: 120 rows with 115 counted
    // give "(5 unattributed rows ignored)", and equal numbers add nothing.
    for (const scans::ScanSummary& s : summaries_) attributed += s.scans;
    QString text = QStringLiteral("%1 scans on the server \u2192 %2 client/product pairs")
                       .arg(static_cast<qlonglong>(fetched.raw))
                       .arg(static_cast<qlonglong>(summaries_.size()));
    if (const qlonglong ignored = static_cast<qlonglong>(fetched.raw) - attributed; ignored != 0)
        text += QStringLiteral(" (%1 unattributed rows ignored)").arg(ignored);
    set_status(text);
    set_waiting(false);
}

void ScanLogDialog::fill(const std::vector<scans::ScanSummary>& summaries) {
    TableFill held(table_);
    // Rows have to exist before setItem() can place a cell; a smaller count also drops the rows
    // left from an earlier fetch.
    table_->setRowCount(static_cast<int>(summaries.size()));
    int row = 0;
    for (const scans::ScanSummary& s : summaries) {
        const std::optional<double> pace = s.pace_days();
        QTableWidgetItem* name = cell(s.name);
        name->setToolTip(s.name);  // the column elides a long name in a narrow dialog
        table_->setItem(row, 0, name);
        table_->setItem(row, 1, cell(s.product_code));
        table_->setItem(row, 2, cell(day_text(s.last_scan)));
        table_->setItem(row, 3, cell(day_text(s.break_seal())));
        table_->setItem(row, 4, cell(day_text(s.est_expiry())));
        table_->setItem(row, 5, cell(QString::number(s.scans), true));
        // A pair without a pace gets the dash instead of a figure.
        table_->setItem(row, 6, cell(pace ? numbers::whole_text(*pace) : DASH, true));
        ++row;
    }
}

// Works from the last fetched summaries without asking the server again. An update count of 0 is a
// normal outcome with its own message, not an error.
void ScanLogDialog::apply() {
    int updated = 0;
    try {
        updated = scans::apply_break_seals(conn_, summaries_);
    } catch (const std::exception& e) {
        // The apply is one unit: nothing of it was kept.
        set_status(QStringLiteral("Nothing was applied: %1").arg(QString::fromUtf8(e.what())), true);
        return;
    }
    const QString text =
        updated > 0 ? QStringLiteral("Updated %1 client(s): snapshot depleted to the assumed mix date and last-opened "
                                     "stamped. Reorder alerts and projections now count down from real scan evidence.")
                          .arg(updated)
                    : QStringLiteral("Nothing to apply \u2014 every client's stored open date is already as new as (or "
                                     "newer than) their scan evidence.");
    QMessageBox::information(this, QStringLiteral("Break-seal dates applied"), text);
    // Fetches and attributes the scans again against the changed database; with 0 updates the
    // table stays as it is.
    if (updated > 0) refresh();
}

}  // namespace cw::ui
