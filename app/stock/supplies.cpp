#include "app/stock/supplies.h"

#include "app/core/numbers.h"
#include "app/core/vocab.h"

#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace cw::supplies {

const QStringList FIELDS{"name", "category", "source", "asin", "url", "unit",
                         "last_price", "qty_on_hand", "reorder_at", "notes"};
const QStringList COMMON_CATEGORIES{"syringes", "BAC water", "alcohol pads", "packaging", "labels",
                                    "shipping/postage", "equipment", "office supplies", "other"};

namespace {

const QString AMAZON_PRODUCT_PAGE = QStringLiteral("https://www.amazon.com/dp/");

QString trimmed_or_empty(const std::optional<QString>& v) { return v ? v->trimmed() : QString(""); }

QString text_of(const db::Row& row, const QString& column) {
    return row.has(column) ? row.text_or_empty(column) : QString();
}

double count_of(const db::Row& row) { return row.opt_real(QStringLiteral("qty_on_hand")).value_or(0.0); }

// The figures of a supply as the operator knows them; SQLite would store NaN as NULL (an
// empty count or price) and a count of infinity is no count.
const QString PRICE = QStringLiteral("The last price");
const QString ON_HAND = QStringLiteral("The count on hand");
const QString REORDER_AT = QStringLiteral("The reorder point");

// The operator's name of a numeric column of FIELDS; empty for a text column.
QString figure_name(const QString& column) {
    if (column == QLatin1String("last_price")) return PRICE;
    if (column == QLatin1String("qty_on_hand")) return ON_HAND;
    if (column == QLatin1String("reorder_at")) return REORDER_AT;
    return {};
}

// Refuses a numeric column's value that is text, a blob, not finite or negative; NULL clears.
void check_figure(const QString& column, const db::Value& value) {
    const QString what = figure_name(column);
    if (what.isEmpty() || value.is_null()) return;
    const std::optional<double> number = value.as_real();
    if (!number) throw std::invalid_argument((what + QStringLiteral(" is not a number.")).toStdString());
    numbers::checked(*number, what);
}

}  // namespace

std::int64_t add_supply(db::Connection& conn, const NewSupply& s) {
    numbers::checked(s.last_price, PRICE);
    numbers::checked(s.qty_on_hand, ON_HAND);
    numbers::checked(s.reorder_at, REORDER_AT);
    db::UnitOfWork unit(conn);
    conn.exec(
        "INSERT INTO supply(name, category, source, asin, url, unit, last_price, qty_on_hand, reorder_at, notes, "
        "active) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)",
        {s.name.trimmed(), s.category, s.source, trimmed_or_empty(s.asin), trimmed_or_empty(s.url), s.unit,
         s.last_price, s.qty_on_hand, s.reorder_at, s.notes});
    std::int64_t id = conn.last_insert_id();
    unit.commit();
    return id;
}

namespace {

// After an UPDATE of one supply: a supply deleted meanwhile must not look like a save.
void refuse_gone(db::Connection& conn) {
    if (conn.changes() == 0) throw std::out_of_range("This supply no longer exists; nothing was saved.");
}

// The one UPDATE of a supply's columns.
void write_fields(db::Connection& conn, std::int64_t supply_id, const FieldValues& fields) {
    // Column names come from FIELDS itself, never from the caller's text; a name given
    // twice takes its last value.
    QStringList sets;
    db::Params params;
    for (const QString& column : FIELDS) {
        auto given = std::find_if(fields.rbegin(), fields.rend(), [&](const auto& f) { return f.first == column; });
        if (given == fields.rend()) continue;
        sets << column + QStringLiteral(" = ?");
        params.push_back(given->second);
    }
    if (sets.isEmpty()) return;
    params.emplace_back(supply_id);
    conn.exec("UPDATE supply SET " + sets.join(QStringLiteral(", ")) + " WHERE id = ?", params);
    refuse_gone(conn);
}

}  // namespace

void update_supply(db::Connection& conn, std::int64_t supply_id, const FieldValues& fields) {
    for (const auto& [column, value] : fields) check_figure(column, value);
    db::UnitOfWork unit(conn);
    write_fields(conn, supply_id, fields);
    unit.commit();
}

void set_active(db::Connection& conn, std::int64_t supply_id, bool active) {
    db::UnitOfWork unit(conn);
    conn.exec("UPDATE supply SET active = ? WHERE id = ?", {active ? 1 : 0, supply_id});
    refuse_gone(conn);
    unit.commit();
}

int delete_supply(db::Connection& conn, std::int64_t supply_id) {
    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM supply WHERE id = ?", {supply_id});
    int deleted = conn.changes();
    unit.commit();
    return deleted;
}

std::optional<db::Row> get_supply(db::Connection& conn, std::int64_t supply_id) {
    return conn.query_one("SELECT * FROM supply WHERE id = ?", {supply_id});
}

bool is_low(const db::Row& supply) {
    if (!supply.has(QStringLiteral("reorder_at")) || !supply.has(QStringLiteral("qty_on_hand"))) return false;
    auto reorder_at = supply.opt_real(QStringLiteral("reorder_at"));
    if (!reorder_at || *reorder_at <= 0) return false;
    return count_of(supply) <= *reorder_at;
}

std::vector<db::Row> low_stock(db::Connection& conn) {
    std::vector<db::Row> out;
    for (auto& row : list_supplies(conn))
        if (is_low(row)) out.push_back(std::move(row));
    return out;
}

void receive_stock(db::Connection& conn, std::int64_t supply_id, std::optional<double> units,
                   std::optional<double> last_price) {
    // A negative receipt is taken as given: it lowers the count.
    numbers::checked(units, QStringLiteral("The number of units received"), numbers::Sign::Any);
    numbers::checked(last_price, PRICE);
    db::UnitOfWork unit(conn);  // the count is read and written in one unit
    auto supply = get_supply(conn, supply_id);
    if (!supply) return;
    // Two huge counts can add up to infinity.
    const double count = numbers::checked(count_of(*supply) + units.value_or(0.0), ON_HAND, numbers::Sign::Any);
    FieldValues fields{{QStringLiteral("qty_on_hand"), count}};
    if (last_price) fields.emplace_back(QStringLiteral("last_price"), *last_price);
    write_fields(conn, supply_id, fields);
    unit.commit();
}

double consume_stock(db::Connection& conn, std::int64_t supply_id, std::optional<double> units) {
    // NaN passes every comparison below the way that takes the whole count; a negative draw
    // takes nothing.
    numbers::checked(units, QStringLiteral("The number of units to draw"), numbers::Sign::Any);
    if (!units || *units <= 0) return 0.0;
    // The count is read and written in one unit, which joins a caller's (a packet's drawdown).
    db::UnitOfWork unit(conn);
    auto supply = get_supply(conn, supply_id);
    if (!supply) return 0.0;
    double have = count_of(*supply);
    double taken = have > 0 ? std::min(have, *units) : 0.0;
    write_fields(conn, supply_id, {{QStringLiteral("qty_on_hand"), have - taken}});
    unit.commit();
    return taken;
}

std::vector<db::Row> list_supplies(db::Connection& conn, const ListOptions& options) {
    QString sql = QStringLiteral("SELECT * FROM supply WHERE 1 = 1");
    db::Params params;
    if (options.active_only) sql += QStringLiteral(" AND active = 1");
    if (options.category && !options.category->isEmpty()) {
        sql += QStringLiteral(" AND category = ?");
        params.emplace_back(*options.category);
    }
    if (options.search && !options.search->isEmpty()) {
        QString pattern = '%' + *options.search + '%';
        sql += QStringLiteral(" AND (name LIKE ? OR asin LIKE ? OR source LIKE ?)");
        params.insert(params.end(), {pattern, pattern, pattern});
    }
    sql += QStringLiteral(" ORDER BY category, name");
    return conn.query(sql, params);
}

QStringList categories(db::Connection& conn) {
    QStringList out;
    for (const auto& r : conn.query(
             "SELECT DISTINCT category FROM supply WHERE category IS NOT NULL AND category <> '' ORDER BY category"))
        out << r.text(QStringLiteral("category"));
    return out;
}

QStringList category_choices(db::Connection& conn) {
    QStringList candidates = COMMON_CATEGORIES + vocab::EXPENSE_CATEGORIES;
    for (const auto& r : conn.query("SELECT DISTINCT category FROM finance_txn WHERE kind = 'expense' "
                                    "AND category IS NOT NULL AND category <> '' ORDER BY category"))
        candidates << r.text(QStringLiteral("category"));
    QStringList out;
    QSet<QString> seen;
    for (const QString& name : candidates) {
        QString folded = name.toLower();
        if (seen.contains(folded)) continue;
        seen.insert(folded);
        out << name;
    }
    return out;
}

std::optional<QString> amazon_url(const QString& asin) {
    QString code = asin.trimmed();
    if (code.isEmpty()) return std::nullopt;
    // Encoded so that an odd code cannot point the link anywhere but its product page.
    return AMAZON_PRODUCT_PAGE + QString::fromLatin1(QUrl::toPercentEncoding(code));
}

std::optional<QString> reorder_url(const db::Row& supply) {
    QString url = text_of(supply, QStringLiteral("url")).trimmed();
    if (!url.isEmpty()) return url;
    QString asin = text_of(supply, QStringLiteral("asin")).trimmed();
    QString source = text_of(supply, QStringLiteral("source")).trimmed();
    if (!asin.isEmpty() && (source.isEmpty() || source.contains(QLatin1String("amazon"), Qt::CaseInsensitive)))
        return amazon_url(asin);
    return std::nullopt;
}

}  // namespace cw::supplies
