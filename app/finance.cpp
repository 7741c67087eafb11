/*
 * Turns the rows of finance_txn into listings, profit-and-loss totals and CSV rows for a chosen
 * period. Period::sql supplies a WHERE fragment with its bound values, and the queries here build
 * on it, so a period selects the same rows in all of them. transaction_rows formats what
 * transactions returns, summary_rows formats the totals of period_pnl, and export_rows joins the
 * two. insert_txn is the only writer and commits by itself. The functions share no state beyond
 * the constant lists and labels at the top.
 */
#include "app/finance.h"

#include "app/dates.h"
#include "app/money.h"

#include <stdexcept>

namespace cw::finance {

// The order matters: period_pnl picks its three totals by index, 0 for cash in, 1 for cost of
// goods and 2 for expenses.
const QStringList KINDS{"sale", "purchase", "expense"};
const QStringList METHODS{"BTC", "cash", "Venmo", "Cash App", "Zelle", "PayPal", "other"};
const QStringList PROCESSORS_1099K{"Venmo", "Cash App", "PayPal"};
const QStringList EXPENSE_CATEGORIES{
    "supplies",      "packaging",        "shipping/postage",       "labels",
    "BAC water",     "syringes",         "equipment",              "office supplies",
    "phone/internet", "rent/utilities",  "software/subscriptions", "advertising",
    "bank/BTC fees", "sales tax",        "travel/mileage",         "other"};
// transaction_rows fills its cells in this order, so a column added or moved here must be added or
// moved there too.
const QStringList TXN_CSV_HEADER{"Date", "Kind", "Who/What", "Category", "Amount USD", "Method", "BTC amount", "Notes"};

namespace {

const QString UNCATEGORIZED = QStringLiteral("(uncategorized)");
const QString UNSPECIFIED = QStringLiteral("(unspecified)");

// Accepts only '0' to '9', not the digits of other scripts. An empty view gives true, so the
// length has to be tested separately, as the year case does.
bool all_digits(QStringView s) {
    for (QChar c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

QString opt_or_empty(const db::Row& row, const char* column) { return row.text_or_empty(QString::fromLatin1(column)); }

}  // namespace

// ---------------------------------------------------------------- Period

// Period texts are matched by shape, not validated: "All" or "2026/03" are periods that
// select nothing, and the caller's text only ever reaches SQL as a bound value.
Period::Period(const QString& text) : key_(text) {
    QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("all")) {
        kind_ = Kind::All;
    } else if (t.size() == 4 && all_digits(t)) {
        kind_ = Kind::Year;
    } else if (t.size() == 7) {
        kind_ = Kind::Month;
    } else {
        kind_ = Kind::Day;
    }
    // start_ holds the trimmed text that is compared with dates, while key_ keeps the text as
    // typed. For All it stays empty, since neither contains nor sql reads it then.
    if (kind_ != Kind::All) start_ = t;
}

Period::Period(const QString& start, const QString& end)
    : kind_(Kind::Range), start_(start.trimmed()), end_(end.trimmed()) {
    key_ = start_ + ':' + end_;
}

QString Period::key() const { return key_; }

// The in-memory counterpart of sql(): a change to how one matches a kind has to be made in the
// other as well. The test for All comes first because it accepts a missing date, which the other
// kinds reject.
bool Period::contains(const std::optional<QString>& date) const {
    if (kind_ == Kind::All) return true;
    if (!date) return false;
    switch (kind_) {
        case Kind::Year: return date->left(4) == start_;
        case Kind::Month: return date->left(7) == start_;
        case Kind::Day: return *date == start_;
        // Comparing as text works because 'YYYY-MM-DD' sorts in calendar order. From 2026-03-01 to
        // 2026-03-31 both end days match, but a value with a time after the last day would sort
        // beyond the end and be left out.
        case Kind::Range: return start_ <= *date && *date <= end_;
        case Kind::All: break;
    }
    return true;
}

// The values must be bound in the order of the question marks, ahead of those for conditions
// appended later. A NULL date makes these comparisons NULL, so the row drops out just as
// contains() rejects it; "1 = 1" keeps such rows for All.
Period::Sql Period::sql(const QString& column) const {
    switch (kind_) {
        case Kind::All: return {QStringLiteral("1 = 1"), {}};
        case Kind::Year: return {"substr(" + column + ", 1, 4) = ?", {start_}};
        case Kind::Month: return {"substr(" + column + ", 1, 7) = ?", {start_}};
        case Kind::Day: return {column + " = ?", {start_}};
        case Kind::Range: return {column + " BETWEEN ? AND ?", {start_, end_}};
    }
    return {QStringLiteral("1 = 1"), {}};
}

// ---------------------------------------------------------------- writes

std::int64_t insert_txn(db::Connection& conn, const TxnInput& t) {
    // The twelve values follow the column list one for one, so a new column needs a place in both
    // and another question mark. If the insert throws, the commit below is not reached.
    conn.exec(
        "INSERT INTO finance_txn(txn_date, kind, amount_usd, method, btc_amount, person_id, order_id, "
        "category, notes, doc_path, ext_ref, supply_id) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {t.txn_date, t.kind, t.amount_usd, t.method, t.btc_amount, t.person_id, t.order_id, t.category, t.notes,
         t.doc_path, t.ext_ref, t.supply_id});
    std::int64_t id = conn.last_insert_id();
    conn.commit();
    return id;
}

// ---------------------------------------------------------------- reads

std::vector<db::Row> transactions(db::Connection& conn, const TxnFilter& filter) {
    // The column carries the alias t because the query joins a second table.
    auto where = filter.period.sql(QStringLiteral("t.txn_date"));
    // The left join keeps transactions that have no person; COALESCE then gives them an empty name
    // instead of NULL.
    QString sql =
        "SELECT t.*, COALESCE(p.name, '') AS person_name FROM finance_txn t "
        "LEFT JOIN person p ON p.id = t.person_id WHERE " + where.condition;
    db::Params params = where.params;
    if (filter.person_id) {
        sql += QStringLiteral(" AND t.person_id = ?");
        params.emplace_back(*filter.person_id);
    }
    if (filter.kind && !filter.kind->isEmpty()) {
        sql += QStringLiteral(" AND t.kind = ?");
        params.emplace_back(*filter.kind);
    }
    // The id settles the order of rows that share a date, so repeated calls list them alike.
    sql += QStringLiteral(" ORDER BY t.txn_date DESC, t.id DESC");
    return conn.query(sql, params);
}

QString txn_counterparty(const db::Row& row) {
    // The column exists only in queries that join person, so its presence is tested before it is
    // read; a row without it falls through to the order number.
    if (row.has(QStringLiteral("person_name"))) {
        QString name = row.text_or_empty(QStringLiteral("person_name"));
        if (!name.isEmpty()) return name;
    }
    if (auto order = row.opt_integer(QStringLiteral("order_id"))) return QStringLiteral("Order #%1").arg(*order);
    return QString::fromUtf16(money::ABSENT);
}

PeriodPnl period_pnl(db::Connection& conn, const Period& period) {
    PeriodPnl pnl;
    pnl.period = period;
    auto where = period.sql(QStringLiteral("txn_date"));
    // Grouping by kind yields at most one row per kind, so plain assignment is enough, and a kind
    // with no rows keeps its zero. A kind outside KINDS enters none of the three totals, though it
    // still shows up in by_category.
    for (const auto& r : conn.query("SELECT kind, TOTAL(amount_usd) AS amount FROM finance_txn WHERE " +
                                        where.condition + " GROUP BY kind",
                                    where.params)) {
        QString kind = r.text_or_empty(QStringLiteral("kind"));
        double amount = r.real(QStringLiteral("amount"));
        if (kind == KINDS[0]) pnl.cash_in = amount;
        else if (kind == KINDS[1]) pnl.cogs = amount;
        else if (kind == KINDS[2]) pnl.expenses = amount;
    }
    // Purchases and expenses are stored as positive amounts and subtracted here: sales of 500,
    // purchases of 200 and expenses of 50 leave 250.
    pnl.net = pnl.cash_in - pnl.cogs - pnl.expenses;
    // NULL and empty categories stay separate groups, though both read "(uncategorized)".
    for (const auto& r : conn.query("SELECT kind, category, TOTAL(amount_usd) AS amount FROM finance_txn WHERE " +
                                        where.condition +
                                        " GROUP BY kind, category ORDER BY kind, amount DESC, category",
                                    where.params)) {
        QString category = r.text_or_empty(QStringLiteral("category"));
        pnl.by_category.push_back({r.text_or_empty(QStringLiteral("kind")),
                                   category.isEmpty() ? UNCATEGORIZED : category,
                                   r.real(QStringLiteral("amount"))});
    }
    return pnl;
}

std::map<QString, double> sales_by_method(db::Connection& conn, const Period& period) {
    auto where = period.sql(QStringLiteral("txn_date"));
    std::map<QString, double> out;
    for (const auto& r : conn.query("SELECT method, TOTAL(amount_usd) AS amount FROM finance_txn WHERE kind = 'sale' AND " +
                                        where.condition + " GROUP BY method",
                                    where.params)) {
        QString method = r.text_or_empty(QStringLiteral("method"));
        // Adding rather than assigning matters: NULL and empty methods come back as two groups but
        // share one label. Groups of 30 and 12.50 become a single "(unspecified)" entry of 42.50.
        out[method.isEmpty() ? UNSPECIFIED : method] += r.real(QStringLiteral("amount"));
    }
    return out;
}

// ---------------------------------------------------------------- CSV rows

std::vector<QStringList> transaction_rows(db::Connection& conn, const Period& period) {
    std::vector<QStringList> out{TXN_CSV_HEADER};
    for (const auto& r : transactions(conn, {.period = period})) {
        // A missing BTC amount and a zero one both give an empty cell; other amounts are written
        // with 8 decimals, the precision of one satoshi.
        auto btc = r.opt_real(QStringLiteral("btc_amount"));
        out.push_back({opt_or_empty(r, "txn_date"), opt_or_empty(r, "kind"), txn_counterparty(r),
                       opt_or_empty(r, "category"), money::csv_amount(r.real(QStringLiteral("amount_usd"))),
                       opt_or_empty(r, "method"), btc && *btc != 0.0 ? money::fixed(*btc, 8) : QString(),
                       opt_or_empty(r, "notes")});
    }
    return out;
}

std::vector<QStringList> summary_rows(const PeriodPnl& pnl) {
    // The leading empty row separates the block from the transactions that export_rows puts above
    // it.
    std::vector<QStringList> out{
        {},
        {QStringLiteral("SUMMARY"), pnl.period.key()},
        {QStringLiteral("Cash in (sales)"), money::csv_amount(pnl.cash_in)},
        {QStringLiteral("COGS (purchases)"), money::csv_amount(pnl.cogs)},
        {QStringLiteral("Expenses"), money::csv_amount(pnl.expenses)},
        {QStringLiteral("Net (cash)"), money::csv_amount(pnl.net)},
    };
    if (!pnl.by_category.empty()) {
        out.push_back({});
        out.push_back({QStringLiteral("By category"), QStringLiteral("kind"), QStringLiteral("amount")});
        // Category comes before kind here, matching the heading row just above, although
        // CategoryTotal declares them the other way round.
        for (const auto& c : pnl.by_category) out.push_back({c.category, c.kind, money::csv_amount(c.amount)});
    }
    return out;
}

std::vector<QStringList> export_rows(db::Connection& conn, const Period& period) {
    auto rows = transaction_rows(conn, period);
    for (auto& r : summary_rows(period_pnl(conn, period))) rows.push_back(std::move(r));
    return rows;
}

}  // namespace cw::finance
