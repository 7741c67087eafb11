// The cash-basis books: one `finance_txn` row per money event (a sale, a purchase of
// stock, an operating expense). Cash is never stored as a balance; every figure here is a
// sum over the rows of a period.
#pragma once

#include "app/core/db.h"
#include "app/core/progress.h"
#include "app/core/vocab.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace cw::finance {

using vocab::EXPENSE_CATEGORIES;
using vocab::KINDS;
using vocab::METHODS;
using vocab::PROCESSORS_1099K;
extern const QStringList TXN_CSV_HEADER;      // first row of the financials CSV

// A selection of rows by a date column: every row, a year 'YYYY', a month 'YYYY-MM', a day
// 'YYYY-MM-DD', or an inclusive pair of days. Text is trimmed first; empty text and "all"
// (exactly, case-sensitive) select every row. Other text is taken by its length as a year,
// month or day and compared as bound text, so a mistyped period selects nothing and never
// reaches the SQL as text of its own.
class Period {
public:
    enum class Kind { All, Year, Month, Day, Range };

    Period() = default;  // every row
    Period(const QString& text);
    Period(const char* text) : Period(QString::fromUtf8(text)) {}
    Period(const std::optional<QString>& text) : Period(text ? Period(*text) : Period()) {}
    // Both ends are days 'YYYY-MM-DD' and included; a start after the end selects nothing.
    Period(const QString& start, const QString& end);

    Kind kind() const { return kind_; }
    // The period as it was given ('all' when none was), the pair as "start:end".
    QString key() const;
    // Whether a date text lies in the period; a missing date lies only in 'all'.
    bool contains(const std::optional<QString>& date) const;

    // An SQL condition on `column` with its bound parameters; `column` must be the
    // caller's own constant text, never input.
    struct Sql {
        QString condition;
        db::Params params;
    };
    Sql sql(const QString& column) const;

    bool operator==(const Period& other) const = default;

private:
    Kind kind_ = Kind::All;
    QString key_ = QStringLiteral("all");
    QString start_, end_;  // Year/Month/Day: the value in start_; Range: both
};

struct TxnInput {
    // Required: the database refuses a row without them, and the error reaches the caller.
    std::optional<QString> txn_date{};
    std::optional<QString> kind{};
    std::optional<double> amount_usd{};

    std::optional<QString> method{};
    std::optional<double> btc_amount{};
    std::optional<std::int64_t> person_id{};
    std::optional<std::int64_t> order_id{};
    std::optional<QString> category{};
    std::optional<QString> notes{};
    std::optional<QString> doc_path{};
    std::optional<QString> ext_ref{};
    std::optional<std::int64_t> supply_id{};
    std::optional<std::int64_t> event_id{};  // the ledger event a sale hands over
};

// Inserts one row with exactly these values, commits and returns its id.
// Nothing is checked here; a missing required value or a missing person or order fails
// in the database as db::Error.
std::int64_t insert_txn(db::Connection& conn, const TxnInput& txn);

struct TxnFilter {
    Period period{};
    std::optional<std::int64_t> person_id{};
    std::optional<QString> kind{};  // empty text: every kind

    bool operator==(const TxnFilter& other) const = default;
};

// The period's rows, newest first (txn_date, then id, descending): every column of
// finance_txn and `person_name` (empty text when no person is linked).
std::vector<db::Row> transactions(db::Connection& conn, const TxnFilter& filter = {});

// One transaction as a listing shows it: the texts of `transactions` with the counterparty
// already worked out, empty text for a NULL column.
struct TxnLine {
    std::int64_t id = 0;
    QString txn_date{};
    QString kind{};
    double amount_usd = 0;
    QString method{};
    QString category{};
    QString counterparty{};     // txn_counterparty of the row
    bool has_document = false;  // a doc_path that is not blank
    QString ext_ref{};
    QString notes{};
};
// The rows of `transactions` with the same filter and in its order, read in one statement:
// the listing of every row of a long period (each repeated text, such as a day, a kind or a
// name, is made once).
std::vector<TxnLine> transaction_lines(db::Connection& conn, const TxnFilter& filter = {});

// The years 'YYYY' that begin a transaction date, newest first; a date that does not begin
// with four digits names no year.
QStringList txn_years(db::Connection& conn);

// Who or what a transaction row is about: the person's name, else "Order #<id>", else "—".
QString txn_counterparty(const db::Row& row);

struct CategoryTotal {
    QString kind{};
    QString category{};  // "(uncategorized)" for a NULL or empty category
    double amount = 0;
};

struct PeriodPnl {
    Period period{};
    double cash_in = 0;   // sales
    double cogs = 0;      // purchases
    double expenses = 0;
    double net = 0;       // cash_in − cogs − expenses
    // Per (kind, category) over every kind, by kind as text, then amount descending.
    std::vector<CategoryTotal> by_category{};
};

PeriodPnl period_pnl(db::Connection& conn, const Period& period = {});
// The period's totals by kind and its net, as period_pnl has them, without the totals by
// category (left empty).
PeriodPnl period_totals(db::Connection& conn, const Period& period = {});
// The same totals added up over `lines`, which must be every line of the period (the listing
// with no person or kind), so a read that lists them need not read the period again.
PeriodPnl period_totals(const Period& period, const std::vector<TxnLine>& lines);

// Total sales of the period per payment method; sales without one under "(unspecified)".
std::map<QString, double> sales_by_method(db::Connection& conn, const Period& period = {});

// The rows of the financials CSV: the summary block of a profit-and-loss map; and the header,
// one row per transaction of the period and its summary.
std::vector<QStringList> summary_rows(const PeriodPnl& pnl);
std::vector<QStringList> export_rows(db::Connection& conn, const Period& period = {});
// The financials CSV of a period written to `path` through a temporary file renamed at the
// end, polling `progress` between rows; a failure throws std::runtime_error naming the path,
// a cancel cw::Cancelled, and either leaves any earlier file as it was.
void write_export_csv(db::Connection& conn, const QString& path, const Period& period = {},
                      const Progress& progress = Progress::none());

// ---------------------------------------------------------------- order booking
//
// Every write here is one db::UnitOfWork: it commits when it is the outermost unit and
// otherwise joins the caller's, committed or rolled back with it.

struct PurchaseBooking {
    // 'YYYY-MM-DD'; none or empty: the order's paid day, else its ordered day, else its
    // delivered day, else today (the money leaves at payment).
    std::optional<QString> txn_date{};
    // Rewrite an existing purchase's amount, date, method and crypto amount; without it an
    // existing purchase is left as it is.
    bool sync = false;
    std::optional<double> btc_amount{};      // 0 or less: none
    std::optional<double> amount_usd{};      // none: the order total (0 is an amount)
    std::optional<QString> payment_asset{};  // none or blank: the order's stored asset
};

// Keeps the order's one purchase transaction (kind 'purchase', category 'product', notes
// "Auto from order #<id>[ (<channel>)][ · ref <payment ref>]"): creates it when missing,
// rewrites it only with `sync`. Method by asset: 'USDC', 'USDT' and 'ETH' keep their name,
// 'OTHER' gives 'other', all three without a crypto amount; 'BTC' gives 'BTC'; no or another
// asset gives 'BTC' when there is a crypto amount or a payment reference, else 'other'. The
// crypto amount is only ever a BTC amount, so the BTC books never count ether as bitcoin.
// Returns the transaction's id, or none (nothing written) when the order does not exist.
// A date that is not a date throws std::invalid_argument naming the order.
std::optional<std::int64_t> record_purchase_for_order(db::Connection& conn, std::int64_t order_id,
                                                      const PurchaseBooking& booking = {});

// Deletes the BTC disposals made from the order's purchase transactions, then those
// transactions; returns how many transactions went. Refused as a whole (db::Error) when
// anything else still names one of them.
int delete_purchase_for_order(db::Connection& conn, std::int64_t order_id);

// Orders whose cash has gone out (a paid day, a payment hash, any payment reference, or
// status 'Ordered', 'Shipped' or 'Received') with no purchase transaction: purchase_order
// rows by paid day, else ordered day, ascending (orders with neither first), then id.
std::vector<db::Row> unbooked_orders(db::Connection& conn);
// The ids of those orders, in the same order: what a count and a sum of them need.
std::vector<std::int64_t> unbooked_order_ids(db::Connection& conn);
// An order sync_orders could not book, with the operator's sentence saying why.
struct RefusedOrder {
    std::int64_t order_id = 0;
    QString reason{};
    bool operator==(const RefusedOrder&) const = default;
};
struct OrderSync {
    int booked = 0;                      // purchases booked
    int skipped = 0;                     // orders left unbooked for a total of 0 or less
    std::vector<RefusedOrder> refused{};  // in the order of unbooked_orders; they stay unbooked
};
// Books every unbooked order whose total is above 0. An order the books refuse (a stored day
// that is not a date) is left unbooked and listed with its sentence; the others are booked.
// A database error undoes the whole sync and passes to the caller.
OrderSync sync_orders(db::Connection& conn);

// Every transaction with that reference, oldest first (by id); none for an empty reference.
std::vector<db::Row> invoice_lines(db::Connection& conn, const QString& ext_ref);
// Sets the transaction's supply and commits.
void link_txn_supply(db::Connection& conn, std::int64_t txn_id, std::int64_t supply_id);
// The transactions linked to the supply, newest first (txn_date, then id); none for an
// absent or zero id.
std::vector<db::Row> supply_purchases(db::Connection& conn, std::optional<std::int64_t> supply_id);
// Deletes one transaction; returns 0 or 1. While a BTC lot or disposal names it the database
// refuses (db::Error) and nothing is deleted.
int delete_txn(db::Connection& conn, std::int64_t txn_id);

}  // namespace cw::finance
