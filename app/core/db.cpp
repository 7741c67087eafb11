#include "app/core/db.h"


#include <QRegularExpression>

#include <sqlite3.h>

#include <cmath>


namespace cw::db {

// ---------------------------------------------------------------- Error

bool Error::is_constraint() const { return code_ == SQLITE_CONSTRAINT; }
bool Error::is_foreign_key() const { return extended_code_ == SQLITE_CONSTRAINT_FOREIGNKEY; }
bool Error::is_locked() const { return code_ == SQLITE_BUSY || code_ == SQLITE_LOCKED; }

// ---------------------------------------------------------------- Value

std::optional<double> Value::as_real() const {
    if (auto i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&v_)) return *d;
    return std::nullopt;
}

std::optional<std::int64_t> Value::as_integer() const {
    if (auto i = std::get_if<std::int64_t>(&v_)) return *i;
    if (auto d = std::get_if<double>(&v_)) {
        if (std::isfinite(*d)) return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<QString> Value::as_text() const {
    if (auto s = std::get_if<QString>(&v_)) return *s;
    if (auto i = std::get_if<std::int64_t>(&v_)) return QString::number(*i);
    if (auto d = std::get_if<double>(&v_)) return QString::number(*d, 'g', 15);
    if (auto b = std::get_if<QByteArray>(&v_)) return QString::fromUtf8(*b);
    return std::nullopt;
}

// ---------------------------------------------------------------- Row

int Row::index_of(const QString& column) const {
    const auto& cols = *columns_;
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (cols[i] == column) return static_cast<int>(i);
    return -1;
}

const Value& Row::value(const QString& column) const {
    int i = index_of(column);
    if (i < 0) throw std::out_of_range("no column named " + column.toStdString());
    return values_[static_cast<std::size_t>(i)];
}

QString Row::text(const QString& column) const {
    auto v = opt_text(column);
    if (!v) throw std::out_of_range("column " + column.toStdString() + " is NULL");
    return *v;
}

double Row::real(const QString& column) const {
    auto v = opt_real(column);
    if (!v) throw std::out_of_range("column " + column.toStdString() + " is not a number");
    return *v;
}

std::int64_t Row::integer(const QString& column) const {
    auto v = opt_integer(column);
    if (!v) throw std::out_of_range("column " + column.toStdString() + " is not a number");
    return *v;
}

// ---------------------------------------------------------------- Connection

namespace {

Value read_column(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return Value(static_cast<long long>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return Value(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return Value(QString::fromUtf8(p, sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
        auto p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        return Value(QByteArray(p, sqlite3_column_bytes(stmt, i)));
    }
    default:
        return Value();
    }
}

// The first keyword of a statement, upper-cased, skipping blanks and comments.
QString leading_keyword(const QString& sql) {
    int i = 0;
    const int n = static_cast<int>(sql.size());
    while (i < n) {
        if (sql[i].isSpace()) {
            ++i;
        } else if (sql.mid(i, 2) == QLatin1String("--")) {
            while (i < n && sql[i] != '\n') ++i;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
            int end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    int j = i;
    while (j < n && sql[j].isLetter()) ++j;
    return sql.mid(i, j - i).toUpper();
}

bool is_dml_keyword(const QString& kw) {
    return kw == QLatin1String("INSERT") || kw == QLatin1String("UPDATE") ||
           kw == QLatin1String("DELETE") || kw == QLatin1String("REPLACE");
}

void bind_all(sqlite3_stmt* stmt, const Params& params) {
    int i = 1;
    for (const auto& p : params) {
        const auto& s = p.storage();
        if (std::holds_alternative<std::monostate>(s)) {
            sqlite3_bind_null(stmt, i);
        } else if (auto v = std::get_if<std::int64_t>(&s)) {
            sqlite3_bind_int64(stmt, i, *v);
        } else if (auto d = std::get_if<double>(&s)) {
            sqlite3_bind_double(stmt, i, *d);
        } else if (auto t = std::get_if<QString>(&s)) {
            QByteArray utf8 = t->toUtf8();
            sqlite3_bind_text(stmt, i, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        } else if (auto b = std::get_if<QByteArray>(&s)) {
            sqlite3_bind_blob(stmt, i, b->constData(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
        }
        ++i;
    }
}

}  // namespace

Connection::Connection(const QString& path) : path_(path) {
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        int ext = db_ ? sqlite3_extended_errcode(db_) : rc;
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error("unable to open database file " + path.toStdString() + ": " + msg, rc & 0xff, ext);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA foreign_keys = ON");
}

Connection::~Connection() {
    if (db_) sqlite3_close_v2(db_);
}

void Connection::fail(const QString& context) const {
    int ext = sqlite3_extended_errcode(db_);
    std::string msg = sqlite3_errmsg(db_);
    Q_UNUSED(context);
    throw Error(msg, ext & 0xff, ext);
}

void Connection::prepare(const QString& sql, const Params& params, sqlite3_stmt** out) {
    if (before_statement) before_statement(sql);
    QByteArray utf8 = sql.toUtf8();
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, utf8.constData(), static_cast<int>(utf8.size()), out, &tail) != SQLITE_OK)
        fail(sql);
    if (!*out) return;  // blank statement
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(*out)) {
        sqlite3_finalize(*out);
        *out = nullptr;
        throw Error("wrong number of bound parameters for: " + sql.toStdString(), SQLITE_RANGE, SQLITE_RANGE);
    }
    bind_all(*out, params);
    try {
        begin_if_needed(sql, *out);
    } catch (...) {
        sqlite3_finalize(*out);
        *out = nullptr;
        throw;
    }
}

void Connection::begin_if_needed(const QString& sql, sqlite3_stmt* stmt) {
    if (!sqlite3_get_autocommit(db_)) return;
    QString kw = leading_keyword(sql);
    bool dml = is_dml_keyword(kw) || (kw == QLatin1String("WITH") && !sqlite3_stmt_readonly(stmt));
    if (!dml) return;
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) fail("BEGIN");
}

std::vector<Row> Connection::query(const QString& sql, const Params& params) {
    sqlite3_stmt* stmt = nullptr;
    prepare(sql, params, &stmt);
    std::vector<Row> rows;
    if (!stmt) return rows;
    std::shared_ptr<std::vector<QString>> cols;
    const int n = sqlite3_column_count(stmt);
    while (true) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            int ext = sqlite3_extended_errcode(db_);
            std::string msg = sqlite3_errmsg(db_);
            sqlite3_finalize(stmt);
            throw Error(msg, ext & 0xff, ext);
        }
        if (!cols) {
            cols = std::make_shared<std::vector<QString>>();
            for (int i = 0; i < n; ++i) cols->push_back(QString::fromUtf8(sqlite3_column_name(stmt, i)));
        }
        std::vector<Value> values;
        values.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) values.push_back(read_column(stmt, i));
        rows.emplace_back(cols, std::move(values));
    }
    sqlite3_finalize(stmt);
    return rows;
}

std::optional<Row> Connection::query_one(const QString& sql, const Params& params) {
    auto rows = query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::optional<Value> Connection::scalar(const QString& sql, const Params& params) {
    auto row = query_one(sql, params);
    if (!row || row->size() == 0) return std::nullopt;
    return row->value(0);
}

void Connection::exec(const QString& sql, const Params& params) { query(sql, params); }

void Connection::exec_script(const QString& sql) {
    commit();
    if (before_statement) before_statement(sql);
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "script failed";
        sqlite3_free(err);
        int ext = sqlite3_extended_errcode(db_);
        throw Error(msg, ext & 0xff, ext);
    }
}

void Connection::commit() {
    if (sqlite3_get_autocommit(db_)) return;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("COMMIT");
}

void Connection::rollback() {
    if (sqlite3_get_autocommit(db_)) return;
    if (sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) fail("ROLLBACK");
}

bool Connection::in_transaction() const { return !sqlite3_get_autocommit(db_); }
std::int64_t Connection::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }

// ---------------------------------------------------------------- Statement

Statement::Statement(Connection& conn, const QString& sql, const Params& params) : conn_(conn) {
    conn_.prepare(sql, params, &stmt_);
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

bool Statement::step() {
    if (!stmt_) return false;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    conn_.fail("step");
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
double Statement::real(int col) const { return sqlite3_column_double(stmt_, col); }
std::int64_t Statement::integer(int col) const { return sqlite3_column_int64(stmt_, col); }
QString Statement::text(int col) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(stmt_, col)) : QString();
}
std::string_view Statement::text_view(int col) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string_view();
}
int Statement::column_count() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

// ---------------------------------------------------------------- Savepoint

namespace {
QString quoted_name(const QString& name) {
    QString n = name;
    n.replace('"', QLatin1String("\"\""));
    return '"' + n + '"';
}
}  // namespace

Savepoint::Savepoint(Connection& conn, const QString& name) : conn_(conn), name_(quoted_name(name)) {
    conn_.exec("SAVEPOINT " + name_);
}

Savepoint::~Savepoint() {
    if (done_) return;
    try {
        rollback();
    } catch (...) {
        // Nothing sensible is left to do while unwinding.
    }
}

void Savepoint::release() {
    if (done_) return;
    conn_.exec("RELEASE " + name_);
    done_ = true;
}

void Savepoint::rollback() {
    if (done_) return;
    done_ = true;
    conn_.exec("ROLLBACK TO " + name_);
    conn_.exec("RELEASE " + name_);
}

TransactionGuard::~TransactionGuard() {
    if (done_) return;
    try {
        conn_.rollback();
    } catch (...) {
    }
}

void TransactionGuard::commit() {
    conn_.commit();
    done_ = true;
}

}  // namespace cw::db
