// "Scan Log": the dose page's scan log attributed to clients, one row per client and product
// with the assumed break-seal day, the estimated expiry and the observed pace, and the
// break-seal days applied to the book on request. The server's address and admin token are
// entered here; the token goes to the credential store, never to the database. The fetch runs
// on a worker with its own connection, so the window answers while it waits and Cancel stops it.
#pragma once

#include "app/clients/scans.h"
#include "app/core/db.h"
#include "app/net/credentials.h"

#include <QDialog>
#include <QPointer>

#include <cstddef>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace cw::ui {

class Task;

class ScanLogDialog : public QDialog {
    Q_OBJECT
public:
    // Fetches at once when it opens with a token stored.
    ScanLogDialog(db::Connection& conn, net::CredentialStore& store, QWidget* parent = nullptr);
    // A fetch still on its way is cancelled; its outcome reaches nobody.
    ~ScanLogDialog() override;

    // Stores a changed address and token and starts the fetch; its summaries are attributed on
    // the worker and shown when they arrive. A failure is shown in the status line and leaves
    // the table as it was.
    void refresh();
    // Stops the fetch on its way (if any) and leaves the table as it was.
    void cancel_fetch();
    // Whether a fetch is on its way.
    bool fetching() const { return fetching_; }
    // Applies the shown summaries' break-seal days and says how many clients changed.
    void apply();
    // Shows these summaries, one row each, in their order.
    void fill(const std::vector<scans::ScanSummary>& summaries);

    QLineEdit* server_field() const { return server_; }
    QLineEdit* token_field() const { return token_; }
    QTableWidget* scan_table() const { return table_; }
    QLabel* status_line() const { return status_; }
    QPushButton* refresh_button() const { return refresh_; }
    QPushButton* apply_button() const { return apply_; }
    QPushButton* cancel_button() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Fetched {
        std::size_t raw = 0;  // the entries the server returned
        std::vector<scans::ScanSummary> summaries{};
    };
    void set_status(const QString& text, bool error = false);
    void set_waiting(bool waiting);
    void show_fetched(Fetched fetched);

    db::Connection& conn_;
    net::CredentialStore& store_;
    std::vector<scans::ScanSummary> summaries_;
    bool opened_ = false;
    bool fetching_ = false;
    int fetch_round_ = 0;  // a fetch's outcome is shown only while it is the latest asked
    QPointer<Task> fetch_;
    QLineEdit* server_ = nullptr;
    QLineEdit* token_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace cw::ui
