#include "app/books/finance.h"

#include "app/core/csv.h"
#include "app/core/dates.h"
#include "app/core/money.h"
#include "app/core/order.h"
#include "app/core/text.h"
#include "app/stock/orders.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cw::finance {

const QStringList TXN_CSV_HEADER{"Date", "Kind", "Who/What", "Category", "Amount USD", "Method", "BTC amount", "Notes"};

namespace {

const QString UNCATEGORIZED = QStringLiteral("(uncategorized)");
const QString UNSPECIFIED = QStringLiteral("(unspecified)");

bool all_digits(QStringView s) {
    for (QChar c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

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
    if (kind_ != Kind::All) start_ = t;
}

Period::Period(const QString& start, const QString& end)
    : kind_(Kind::Range), start_(start.trimmed()), end_(end.trimmed()) {
    key_ = start_ + ':' + end_;
}

QString Period::key() const { return key_; }

bool Period::contains(const std::optional<QString>& date) const {
    if (kind_ == Kind::All) return true;
    if (!date) return false;
    switch (kind_) {
        case Kind::Year: return date->left(4) == start_;
        case Kind::Month: return date->left(7) == start_;
        case Kind::Day: return *date == start_;
        case Kind::Range: return start_ <= *date && *date <= end_;
        case Kind::All: break;
    }
    return true;
}

namespace {

// The text just above every text that starts with `prefix`, so `column >= prefix AND column <
// that` selects what `substr(column, 1, n) = prefix` does, through the column's index; none
// when the last character cannot be moved up.
std::optional<QString> prefix_bound(const QString& prefix) {
    if (prefix.isEmpty()) return std::nullopt;
    const char16_t last = prefix.back().unicode();
    if (last >= 0xD7FF) return std::nullopt;  // surrogates and beyond: keep the plain form
    QString upper = prefix;
    upper.back() = QChar(static_cast<char16_t>(last + 1));
    return upper;
}

Period::Sql prefix_sql(const QString& column, const QString& prefix) {
    if (const auto upper = prefix_bound(prefix)) return {column + " >= ? AND " + column + " < ?", {prefix, *upper}};
    return {"substr(" + column + ", 1, " + QString::number(prefix.size()) + ") = ?", {prefix}};
}

}  // namespace

Period::Sql Period::sql(const QString& column) const {
    switch (kind_) {
        case Kind::All: return {QStringLiteral("1 = 1"), {}};
        case Kind::Year:
        case Kind::Month: return prefix_sql(column, start_);
        case Kind::Day: return {column + " = ?", {start_}};
        case Kind::Range: return {column + " BETWEEN ? AND ?", {start_, end_}};
    }
    return {QStringLiteral("1 = 1"), {}};
}

// ---------------------------------------------------------------- writes

namespace {

std::int64_t insert_row(db::Connection& conn, const TxnInput& t) {
    conn.exec(
        "INSERT INTO finance_txn(txn_date, kind, amount_usd, method, btc_amount, person_id, order_id, "
        "category, notes, doc_path, ext_ref, supply_id, event_id) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {t.txn_date, t.kind, t.amount_usd, t.method, t.btc_amount, t.person_id, t.order_id, t.category, t.notes,
         t.doc_path, t.ext_ref, t.supply_id, t.event_id});
    return conn.last_insert_id();
}

}  // namespace

std::int64_t insert_txn(db::Connection& conn, const TxnInput& t) {
    db::UnitOfWork unit(conn);
    std::int64_t id = insert_row(conn, t);
    unit.commit();
    return id;
}

// ---------------------------------------------------------------- reads

namespace {

// The rows of a filter: an SQL condition on finance_txn `t` with its bound parameters.
std::pair<QString, db::Params> condition(const TxnFilter& filter) {
    auto where = filter.period.sql(QStringLiteral("t.txn_date"));
    QString sql = where.condition;
    db::Params params = where.params;
    if (filter.person_id) {
        sql += QStringLiteral(" AND t.person_id = ?");
        params.emplace_back(*filter.person_id);
    }
    if (filter.kind && !filter.kind->isEmpty()) {
        sql += QStringLiteral(" AND t.kind = ?");
        params.emplace_back(*filter.kind);
    }
    return {sql, params};
}

// The listing of `transactions` selecting `columns` of finance_txn `t` and person `p`.
std::pair<QString, db::Params> listing(const QString& columns, const TxnFilter& filter) {
    const auto [where, params] = condition(filter);
    return {"SELECT " + columns + " FROM finance_txn t LEFT JOIN person p ON p.id = t.person_id WHERE " + where +
                " ORDER BY t.txn_date DESC, t.id DESC",
            params};
}

// What `transactions` selects: every column of the row and the person's name.
const QString TXN_COLUMNS = QStringLiteral("t.*, COALESCE(p.name, '') AS person_name");

// How many transactions pass `filter`: a long listing is sized or counted before it is read.
std::int64_t count_transactions(db::Connection& conn, const TxnFilter& filter) {
    const auto [where, params] = condition(filter);
    return conn.scalar("SELECT count(*) FROM finance_txn t WHERE " + where, params)->as_integer().value_or(0);
}

QString counterparty(const QString& person_name, std::optional<std::int64_t> order_id) {
    if (!person_name.isEmpty()) return person_name;
    if (order_id) return QStringLiteral("Order #%1").arg(*order_id);
    return QString::fromUtf16(money::ABSENT);
}

}  // namespace

std::vector<db::Row> transactions(db::Connection& conn, const TxnFilter& filter) {
    const auto [sql, params] = listing(TXN_COLUMNS, filter);
    return conn.query(sql, params);
}

std::vector<TxnLine> transaction_lines(db::Connection& conn, const TxnFilter& filter) {
    enum { ID, DATE, KIND, AMOUNT, METHOD, CATEGORY, PERSON, ORDER, DOC, EXT_REF, NOTES };
    const auto [where, params] = condition(filter);
    // Sized first: a long listing grown row by row would copy itself several times over.
    std::vector<TxnLine> out;
    out.reserve(static_cast<std::size_t>(count_transactions(conn, filter)));
    // The people's names are read apart and looked up here: joined to the rows, SQLite would
    // seek the person of every row in its table, which costs more than the read of them all.
    std::unordered_map<std::int64_t, QString> names;
    for (db::Statement people(conn, QStringLiteral("SELECT id, name FROM person WHERE name <> ''")); people.step();)
        names.emplace(people.integer(0), people.text(1));
    // Read in the table's own order and sorted here: ordered by the date index, SQLite would
    // look every row up in the table apart, which costs more than the read and the sort.
    db::Statement rows(conn,
                       "SELECT t.id, t.txn_date, t.kind, t.amount_usd, t.method, t.category, t.person_id, t.order_id, "
                       "TRIM(t.doc_path) <> '', t.ext_ref, t.notes FROM finance_txn t WHERE " + where,
                       params);
    // Each column its own texts: a column repeats a few of them, often row after row.
    text::SharedTexts days, kinds, methods, categories;
    std::vector<std::size_t> day_of;  // each line's day, by its number among `days`
    day_of.reserve(out.capacity());
    std::map<std::int64_t, QString> orders;  // "Order #…" by order (0 for none), made once each
    while (rows.step()) {
        const std::size_t day = days.number(rows.text_view(DATE));
        // A NULL text reads as empty text, a NULL number as 0.
        TxnLine line{.id = rows.integer(ID),
                     .txn_date = days.text(day),
                     .kind = kinds(rows.text_view(KIND)),
                     .amount_usd = rows.real(AMOUNT),
                     .method = methods(rows.text_view(METHOD)),
                     .category = categories(rows.text_view(CATEGORY)),
                     .has_document = rows.integer(DOC) != 0,
                     .ext_ref = rows.text(EXT_REF),
                     .notes = rows.text(NOTES)};
        const auto named = rows.is_null(PERSON) ? names.end() : names.find(rows.integer(PERSON));
        if (named != names.end()) {
            line.counterparty = named->second;
        } else {
            const std::optional<std::int64_t> order =
                rows.is_null(ORDER) ? std::nullopt : std::optional(rows.integer(ORDER));
            auto known = orders.find(order.value_or(0));
            if (known == orders.end()) known = orders.emplace(order.value_or(0), counterparty(QString(), order)).first;
            line.counterparty = known->second;
        }
        out.push_back(std::move(line));
        day_of.push_back(day);
    }

    // Newest first, as `transactions` orders them: the day's text, then the id, descending.
    // The distinct days are ranked once, newest first (two byte texts may read as one day and
    // then share a rank), and the lines are ordered on their days' ranks.
    std::vector<std::size_t> by_text(days.size());
    std::iota(by_text.begin(), by_text.end(), std::size_t{0});
    std::sort(by_text.begin(), by_text.end(),
              [&](std::size_t a, std::size_t b) { return days.text(a) > days.text(b); });
    std::vector<std::size_t> rank_of_day(days.size());
    std::size_t ranks = 0;
    for (std::size_t i = 0; i < by_text.size(); ++i) {
        if (i == 0 || days.text(by_text[i]) != days.text(by_text[i - 1])) ++ranks;
        rank_of_day[by_text[i]] = ranks - 1;
    }
    // Both the table and the date index give a day's lines by ascending id, so the lines are
    // counted into place from the last read back, and a day's lines stand by descending id. A
    // day read in another order (through the kind index) is sorted on its own.
    const std::size_t n = out.size();
    std::vector<long long> rank_from_last(n);
    for (std::size_t i = 0; i < n; ++i) rank_from_last[i] = static_cast<long long>(rank_of_day[day_of[n - 1 - i]]);
    std::vector<std::size_t> from = stable_order(rank_from_last);  // the line read that goes to each place
    for (std::size_t& source : from) source = n - 1 - source;
    const auto newer = [&](std::size_t a, std::size_t b) { return out[a].id > out[b].id; };
    for (std::size_t begin = 0, end = 0; begin < n; begin = end) {
        const std::size_t rank = rank_of_day[day_of[from[begin]]];
        while (end < n && rank_of_day[day_of[from[end]]] == rank) ++end;
        const auto first = from.begin() + static_cast<std::ptrdiff_t>(begin);
        const auto last = from.begin() + static_cast<std::ptrdiff_t>(end);
        if (!std::is_sorted(first, last, newer)) std::sort(first, last, newer);
    }
    // The lines, which are large to move, go to their places in the vector they are in.
    place_in_order(out, from);
    return out;
}

QStringList txn_years(db::Connection& conn) {
    // One step down the date index per year rather than a pass over every row: the newest date
    // below the last year found (every date of that year sorts at or above the year's own
    // text) names the next year. ':' sorts just after the digits, so the first step starts
    // below every date that begins with four digits.
    QStringList years;
    QString below = QStringLiteral(":");
    while (const auto year = conn.scalar("SELECT substr(txn_date, 1, 4) FROM finance_txn WHERE txn_date < ? "
                                         "AND txn_date GLOB '[0-9][0-9][0-9][0-9]*' ORDER BY txn_date DESC LIMIT 1",
                                         {below})) {
        below = year->as_text().value_or(QString());
        years << below;
    }
    return years;
}

QString txn_counterparty(const db::Row& row) {
    const QString name =
        row.has(QStringLiteral("person_name")) ? row.text_or_empty(QStringLiteral("person_name")) : QString();
    return counterparty(name, row.opt_integer(QStringLiteral("order_id")));
}

namespace {

// Adds `amount` of `kind` to the totals of its kind; other kinds count in none of them.
void add_to_totals(PeriodPnl& pnl, const QString& kind, double amount) {
    if (kind == KINDS[0]) pnl.cash_in += amount;
    else if (kind == KINDS[1]) pnl.cogs += amount;
    else if (kind == KINDS[2]) pnl.expenses += amount;
}

}  // namespace

PeriodPnl period_totals(db::Connection& conn, const Period& period) {
    PeriodPnl pnl;
    pnl.period = period;
    auto where = period.sql(QStringLiteral("txn_date"));
    for (const auto& r : conn.query("SELECT kind, TOTAL(amount_usd) AS amount FROM finance_txn WHERE " +
                                        where.condition + " GROUP BY kind",
                                    where.params))
        add_to_totals(pnl, r.text_or_empty(QStringLiteral("kind")), r.real(QStringLiteral("amount")));
    pnl.net = pnl.cash_in - pnl.cogs - pnl.expenses;
    return pnl;
}

PeriodPnl period_totals(const Period& period, const std::vector<TxnLine>& lines) {
    PeriodPnl pnl;
    pnl.period = period;
    for (const TxnLine& line : lines) add_to_totals(pnl, line.kind, line.amount_usd);
    pnl.net = pnl.cash_in - pnl.cogs - pnl.expenses;
    return pnl;
}

PeriodPnl period_pnl(db::Connection& conn, const Period& period) {
    PeriodPnl pnl = period_totals(conn, period);
    auto where = period.sql(QStringLiteral("txn_date"));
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
        out[method.isEmpty() ? UNSPECIFIED : method] += r.real(QStringLiteral("amount"));
    }
    return out;
}

// ---------------------------------------------------------------- CSV rows

std::vector<QStringList> summary_rows(const PeriodPnl& pnl) {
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
        for (const auto& c : pnl.by_category) out.push_back({c.category, c.kind, money::csv_amount(c.amount)});
    }
    return out;
}

namespace {

// The rows of the financials CSV written through `out` (a csv::RowWriter, or a collector of
// rows with its cell, row and end_row): the header, the period's transactions newest first,
// then the summary. The transactions are read in runs along the date index, each run a
// statement of its own that ends before the next begins, so ten years of books are neither
// held whole nor read under one long lock; a run begins below the last row of the one before
// (by day, then id), so a row written meanwhile above it is left out as a later listing
// would show it elsewhere.
template <typename Out>
void write_export_rows(db::Connection& conn, const Period& period, Out& out) {
    constexpr int ROWS_PER_RUN = 2000;
    enum { ID, DATE, KIND, NAME, ORDER, CATEGORY, AMOUNT, METHOD, BTC, NOTES };
    out.row(TXN_CSV_HEADER);
    const auto [where, params] = condition({.period = period});
    const QString select = "SELECT t.id, t.txn_date, t.kind, p.name, t.order_id, t.category, t.amount_usd, t.method, "
                           "t.btc_amount, t.notes FROM finance_txn t LEFT JOIN person p ON p.id = t.person_id WHERE " +
                           where;
    const QString order = QStringLiteral(" ORDER BY t.txn_date DESC, t.id DESC LIMIT %1").arg(ROWS_PER_RUN);
    const QByteArray absent = QString::fromUtf16(money::ABSENT).toUtf8();
    std::optional<std::pair<QString, std::int64_t>> below;  // the last row written
    for (;;) {
        db::Params run_params = params;
        QString sql = select;
        if (below) {
            sql += QStringLiteral(" AND t.txn_date <= ? AND (t.txn_date < ? OR t.id < ?)");
            run_params.insert(run_params.end(), {below->first, below->first, below->second});
        }
        db::Statement rows(conn, sql + order, run_params);
        int read = 0;
        while (rows.step()) {
            ++read;
            out.cell(rows.text_view(DATE));
            out.cell(rows.text_view(KIND));
            if (!rows.text_view(NAME).empty()) out.cell(rows.text_view(NAME));
            else if (!rows.is_null(ORDER)) out.cell(QStringLiteral("Order #%1").arg(rows.integer(ORDER)));
            else out.cell(std::string_view(absent.constData(), static_cast<std::size_t>(absent.size())));
            out.cell(rows.text_view(CATEGORY));
            out.cell(money::csv_amount(rows.real(AMOUNT)));
            out.cell(rows.text_view(METHOD));
            const double btc = rows.is_null(BTC) ? 0.0 : rows.real(BTC);
            out.cell(btc != 0.0 ? money::fixed(btc, 8) : QString());
            out.cell(rows.text_view(NOTES));
            out.end_row();
            if (read == ROWS_PER_RUN) below.emplace(rows.text(DATE), rows.integer(ID));
        }
        if (read < ROWS_PER_RUN) break;
    }
    for (const QStringList& r : summary_rows(period_pnl(conn, period))) out.row(r);
}

// The rows of the financials CSV as the file holds them before quoting.
struct RowsOf {
    std::vector<QStringList> rows{};
    QStringList cells{};

    void cell(std::string_view utf8) { cells << QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
    void cell(const QString& text) { cells << text; }
    void end_row() { rows.push_back(std::exchange(cells, {})); }
    void row(const QStringList& r) { rows.push_back(r); }
};

}  // namespace

std::vector<QStringList> export_rows(db::Connection& conn, const Period& period) {
    RowsOf out;
    write_export_rows(conn, period, out);
    return std::move(out.rows);
}

void write_export_csv(db::Connection& conn, const QString& path, const Period& period, const Progress& progress) {
    progress.check();
    csv::write_cells(path, count_transactions(conn, {.period = period}) + 1,
                     [&](csv::RowWriter& out) { write_export_rows(conn, period, out); }, progress);
}

// ---------------------------------------------------------------- order booking

namespace {

const QString PURCHASE = QStringLiteral("purchase");

// The first of the given texts that holds a day, as 'YYYY-MM-DD'; a text that is not a
// date is refused rather than passed over, so a mistyped day never moves a purchase silently.
std::optional<QString> first_day(std::int64_t order_id, std::initializer_list<std::optional<QString>> candidates) {
    for (const auto& text : candidates) {
        if (!text::non_blank(text)) continue;
        try {
            if (auto day = dates::to_date(text)) return dates::iso(*day);
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(QStringLiteral("Order #%1: %2").arg(order_id).arg(e.what()).toStdString());
        }
    }
    return std::nullopt;
}

struct MethodAndCrypto {
    QString method;
    std::optional<double> btc_amount;
};

MethodAndCrypto method_for(const QString& asset, std::optional<double> crypto, const db::Row& order) {
    if (asset == QLatin1String("USDC") || asset == QLatin1String("USDT") || asset == QLatin1String("ETH"))
        return {asset, std::nullopt};
    if (asset == QLatin1String("OTHER")) return {QStringLiteral("other"), std::nullopt};
    if (asset == QLatin1String("BTC")) return {asset, crypto};
    const bool has_ref = text::non_blank(order.opt_text("payment_ref")).has_value();
    return {crypto || has_ref ? QStringLiteral("BTC") : QStringLiteral("other"), crypto};
}

QString purchase_notes(std::int64_t order_id, const db::Row& order) {
    QString notes = QStringLiteral("Auto from order #%1").arg(order_id);
    if (auto channel = text::non_blank(order.opt_text("channel"))) notes += " (" + *channel + ")";
    if (auto ref = text::non_blank(order.opt_text("payment_ref"))) notes += QStringLiteral(" · ref ") + ref->trimmed();
    return notes;
}

std::optional<std::int64_t> purchase_of(db::Connection& conn, std::int64_t order_id) {
    auto id = conn.scalar("SELECT id FROM finance_txn WHERE kind = 'purchase' AND order_id = ? ORDER BY id LIMIT 1",
                          {order_id});
    if (!id) return std::nullopt;
    return id->as_integer();
}

}  // namespace

std::optional<std::int64_t> record_purchase_for_order(db::Connection& conn, std::int64_t order_id,
                                                      const PurchaseBooking& b) {
    const auto order = conn.query_one("SELECT * FROM purchase_order WHERE id = ?", {order_id});
    if (!order) return std::nullopt;

    const double amount = b.amount_usd ? *b.amount_usd : orders::order_total(conn, order_id);
    const QString day = first_day(order_id, {b.txn_date, order->opt_text("paid_date"), order->opt_text("ordered_date"),
                                             order->opt_text("delivered_date")})
                            .value_or(dates::iso(dates::today()));
    std::optional<double> crypto;
    if (b.btc_amount && *b.btc_amount > 0) crypto = b.btc_amount;
    const QString asset =
        text::non_blank(b.payment_asset).value_or(order->text_or_empty("payment_asset")).trimmed().toUpper();
    const auto [method, btc_amount] = method_for(asset, crypto, *order);

    db::UnitOfWork unit(conn);
    auto id = purchase_of(conn, order_id);
    if (id) {
        if (b.sync)
            conn.exec("UPDATE finance_txn SET amount_usd = ?, txn_date = ?, method = ?, btc_amount = ? WHERE id = ?",
                      {amount, day, method, btc_amount, *id});
    } else {
        id = insert_row(conn, {.txn_date = day,
                               .kind = PURCHASE,
                               .amount_usd = amount,
                               .method = method,
                               .btc_amount = btc_amount,
                               .order_id = order_id,
                               .category = QStringLiteral("product"),
                               .notes = purchase_notes(order_id, *order)});
    }
    unit.commit();
    return id;
}

int delete_purchase_for_order(db::Connection& conn, std::int64_t order_id) {
    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM btc_disposal WHERE txn_id IN "
              "(SELECT id FROM finance_txn WHERE kind = 'purchase' AND order_id = ?)",
              {order_id});
    conn.exec("DELETE FROM finance_txn WHERE kind = 'purchase' AND order_id = ?", {order_id});
    const int deleted = conn.changes();
    unit.commit();
    return deleted;
}

namespace {

// Each paid order's purchase is looked up through the index of the order links by kind, which
// holds just the rows with an order link and answers from the index alone; gathering every
// purchase first would go through the kind index and look each row up in the table.
const QString UNBOOKED = QStringLiteral(
    "FROM purchase_order o WHERE (NULLIF(o.paid_date, '') IS NOT NULL "
    "OR NULLIF(o.payment_hash, '') IS NOT NULL OR o.payment_ref IS NOT NULL "
    "OR o.status IN ('Ordered', 'Shipped', 'Received')) "
    "AND NOT EXISTS (SELECT 1 FROM finance_txn t WHERE t.order_id = o.id AND t.kind = 'purchase') "
    "ORDER BY COALESCE(NULLIF(o.paid_date, ''), NULLIF(o.ordered_date, '')), o.id");

}  // namespace

std::vector<db::Row> unbooked_orders(db::Connection& conn) {
    return conn.query("SELECT o.* " + UNBOOKED);
}

std::vector<std::int64_t> unbooked_order_ids(db::Connection& conn) {
    std::vector<std::int64_t> ids;
    db::Statement rows(conn, "SELECT o.id " + UNBOOKED);
    while (rows.step()) ids.push_back(rows.integer(0));
    return ids;
}

OrderSync sync_orders(db::Connection& conn) {
    const auto orders = unbooked_orders(conn);
    db::UnitOfWork unit(conn);
    OrderSync result;
    for (const auto& order : orders) {
        const std::int64_t id = order.integer("id");
        if (orders::order_total(conn, id) <= 0) {
            ++result.skipped;
            continue;
        }
        // Each order is its own step: one the books refuse (a stored day that is no date) is
        // reported and the others are still booked. A database error still undoes the sync.
        try {
            db::UnitOfWork one(conn);
            // No date passed: the booking's own order of days (paid, ordered, delivered, today).
            record_purchase_for_order(conn, id);
            one.commit();
        } catch (const std::invalid_argument& e) {
            result.refused.push_back({.order_id = id, .reason = QString::fromUtf8(e.what())});
            continue;
        }
        ++result.booked;
    }
    unit.commit();
    return result;
}

std::vector<db::Row> invoice_lines(db::Connection& conn, const QString& ext_ref) {
    if (ext_ref.isEmpty()) return {};
    return conn.query("SELECT * FROM finance_txn WHERE ext_ref = ? ORDER BY id", {ext_ref});
}

void link_txn_supply(db::Connection& conn, std::int64_t txn_id, std::int64_t supply_id) {
    db::UnitOfWork unit(conn);
    conn.exec("UPDATE finance_txn SET supply_id = ? WHERE id = ?", {supply_id, txn_id});
    unit.commit();
}

std::vector<db::Row> supply_purchases(db::Connection& conn, std::optional<std::int64_t> supply_id) {
    if (!supply_id || *supply_id == 0) return {};
    return conn.query("SELECT * FROM finance_txn WHERE supply_id = ? ORDER BY txn_date DESC, id DESC", {*supply_id});
}

int delete_txn(db::Connection& conn, std::int64_t txn_id) {
    // A refused delete rolls back to here and leaves the caller's work as it was.
    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM finance_txn WHERE id = ?", {txn_id});
    const int deleted = conn.changes();
    unit.commit();
    return deleted;
}

}  // namespace cw::finance
