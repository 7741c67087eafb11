// The cash-basis books: one `finance_txn` row per money event (a sale, a purchase of
// stock, an operating expense). Cash is never stored as a balance; every figure here is a
// sum over the rows of a period.
#pragma once

#include "app/db.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace cw::finance {

extern const QStringList KINDS;               // 'sale', 'purchase', 'expense'
extern const QStringList METHODS;             // payment methods, in the order pickers offer them
extern const QStringList PROCESSORS_1099K;    // the METHODS entries that issue a 1099-K
extern const QStringList EXPENSE_CATEGORIES;  // the 16 expense categories
extern const QStringList TXN_CSV_HEADER;      // first row of the financials CSV

// A selection of rows by a date column: every row, a year 'YYYY', a month 'YYYY-MM', a day
// 'YYYY-MM-DD', or an inclusive pair of days. Text is trimmed first; empty text and "all"
// (exactly, case-sensitive) select every row. Text of any other shape throws
// std::invalid_argument naming it, so that a mistyped period never passes for empty books.
class Period {
public:
    enum class Kind { All, Year, Month, Day, Range };

    Period() = default;  // every row
    Period(const QString& text);
    Period(const char* text) : Period(QString::fromUtf8(text)) {}
    Period(const std::optional<QString>& text) : Period(text ? Period(*text) : Period()) {}
    // Both ends are days 'YYYY-MM-DD' and included; a start after the end throws.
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
};

// Inserts one row with exactly these values (event_id NULL), commits and returns its id.
// Nothing is checked here; a missing required value or a missing person or order fails
// in the database as db::Error.
std::int64_t insert_txn(db::Connection& conn, const TxnInput& txn);

struct TxnFilter {
    Period period{};
    std::optional<std::int64_t> person_id{};
    std::optional<QString> kind{};  // empty text: every kind
};

// The period's rows, newest first (txn_date, then id, descending): every column of
// finance_txn and `person_name` (empty text when no person is linked).
std::vector<db::Row> transactions(db::Connection& conn, const TxnFilter& filter = {});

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

// Total sales of the period per payment method; sales without one under "(unspecified)".
std::map<QString, double> sales_by_method(db::Connection& conn, const Period& period = {});

// The rows of the financials CSV: the header and one row per transaction of the period;
// the summary block of a profit-and-loss map; and the two together for a period.
std::vector<QStringList> transaction_rows(db::Connection& conn, const Period& period = {});
std::vector<QStringList> summary_rows(const PeriodPnl& pnl);
std::vector<QStringList> export_rows(db::Connection& conn, const Period& period = {});

}  // namespace cw::finance
