#include "app/core/db.h"



#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>


namespace cw::db {

// ---------------------------------------------------------------- Error

namespace {

// Statements in messages are cut short: what() is for people, sql() keeps the whole text.
constexpr qsizetype MAX_SQL_IN_MESSAGE = 300;

std::string with_statement(const std::string& message, const QString& sql) {
    if (sql.isEmpty()) return message;
    QString shown = sql.simplified();
    if (shown.size() > MAX_SQL_IN_MESSAGE) shown = shown.left(MAX_SQL_IN_MESSAGE) + QStringLiteral("…");
    return message + " (in: " + shown.toStdString() + ")";
}

}  // namespace

Error::Error(const std::string& message, int code, int extended_code, const QString& sql)
    : std::runtime_error(with_statement(message, sql)), code_(code), extended_code_(extended_code), sql_(sql) {}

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
    // A real converts only inside the 64-bit range, [-2^63, 2^63): anything else, NaN
    // included, has no whole number, and converting it would be undefined.
    if (auto d = std::get_if<double>(&v_)) {
        if (*d >= -0x1p63 && *d < 0x1p63) return static_cast<std::int64_t>(*d);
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

const Value& Row::value_or_null(const QString& column) const {
    static const Value null;
    const int i = index_of(column);
    return i < 0 ? null : values_[static_cast<std::size_t>(i)];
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

// Where the blanks and comments before a statement end.
int skip_blanks_and_comments(std::string_view sql, int i, bool semicolons) {
    const int n = static_cast<int>(sql.size());
    const auto at = [&](int k) { return k < n ? sql[static_cast<std::size_t>(k)] : '\0'; };
    while (i < n) {
        const char c = at(i);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || (semicolons && c == ';')) {
            ++i;
        } else if (c == '-' && at(i + 1) == '-') {
            while (i < n && at(i) != '\n') ++i;
        } else if (c == '/' && at(i + 1) == '*') {
            i += 2;
            while (i < n && !(at(i) == '*' && at(i + 1) == '/')) ++i;
            i = std::min(n, i + 2);
        } else {
            break;
        }
    }
    return i;
}

// The first keyword of a statement, upper-cased, skipping blanks and comments.
QString leading_keyword(const QString& sql) {
    const QByteArray utf8 = sql.toUtf8();
    const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    const int i = skip_blanks_and_comments(text, 0, false);
    int j = i;
    while (j < static_cast<int>(text.size()) && std::isalpha(static_cast<unsigned char>(text[static_cast<std::size_t>(j)])))
        ++j;
    return QString::fromLatin1(text.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(j - i))).toUpper();
}

// Whether nothing but blanks, comments and empty statements follows the first statement.
bool only_one_statement(std::string_view tail) {
    return skip_blanks_and_comments(tail, 0, true) == static_cast<int>(tail.size());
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

namespace detail {

// Statements already prepared, by their text, reset and ready to run again: an engine that
// runs one query per client, or a setting read on every call, prepares it once per connection.
// A statement is taken out while it runs, so the same text run inside its own loop gets a
// statement of its own.
class PreparedStatements {
public:
    PreparedStatements() = default;
    PreparedStatements(const PreparedStatements&) = delete;
    PreparedStatements& operator=(const PreparedStatements&) = delete;
    ~PreparedStatements() { clear(); }

    sqlite3_stmt* take(const QString& sql) {
        const auto it = idle_.find(sql);
        if (it == idle_.end()) return nullptr;
        sqlite3_stmt* stmt = it->second.stmt;
        idle_.erase(it);
        return stmt;
    }

    // Keeps `stmt`, done with, for the next run of `sql`; finalizes it when one is kept already.
    void keep(const QString& sql, sqlite3_stmt* stmt) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (idle_.count(sql)) {
            sqlite3_finalize(stmt);
            return;
        }
        if (idle_.size() >= MAX_KEPT) {
            auto oldest = idle_.begin();
            for (auto it = idle_.begin(); it != idle_.end(); ++it)
                if (it->second.kept_at < oldest->second.kept_at) oldest = it;
            sqlite3_finalize(oldest->second.stmt);
            idle_.erase(oldest);
        }
        idle_.emplace(sql, Idle{stmt, ++clock_});
    }

    void clear() {
        for (auto& [sql, idle] : idle_) sqlite3_finalize(idle.stmt);
        idle_.clear();
    }

private:
    // Enough for every query of the engines a page runs; texts built per value do not pile up.
    static constexpr std::size_t MAX_KEPT = 64;
    struct Idle {
        sqlite3_stmt* stmt;
        std::uint64_t kept_at;
    };
    std::map<QString, Idle> idle_;
    std::uint64_t clock_ = 0;
};

// What a connection shares with its Statements: a Statement may outlive the connection or end
// on another thread, and then must find what it needs here rather than in the connection.
struct Statements {
    explicit Statements(std::thread::id owner_thread) : owner(owner_thread) {}

    // Finalizes what Statements that ended on another thread left, on the connection's thread.
    void finalize_left() {
        const std::lock_guard lock(mutex);
        for (sqlite3_stmt* stmt : left) sqlite3_finalize(stmt);
        left.clear();
    }

    const std::thread::id owner;  // the connection's thread
    PreparedStatements kept;      // used on the connection's thread only
    std::mutex mutex;             // guards what follows, which any thread's Statement touches
    std::set<Statement*> live;
    std::vector<sqlite3_stmt*> left;  // handles of Statements that ended on another thread
};

}  // namespace detail

Connection::Connection(const QString& path)
    : path_(path), owner_(std::this_thread::get_id()), statements_(std::make_shared<detail::Statements>(owner_)) {
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        int ext = db_ ? sqlite3_extended_errcode(db_) : rc;
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error("unable to open database file " + path.toStdString() + ": " + msg, rc & 0xff, ext);
    }
    // The destructor does not run for a constructor that throws: close the handle here.
    try {
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, 5000);
        exec("PRAGMA foreign_keys = ON");
        // The rollback journal commits by deleting the journal; EXTRA also syncs the folder
        // after that, so a commit that returned survives a power cut (docs/ARCHITECTURE.md).
        exec("PRAGMA synchronous = EXTRA");
    } catch (...) {
        close_statements();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

Connection::~Connection() {
    close_statements();
    if (db_) sqlite3_close_v2(db_);
}

// Before the handle closes: a statement still alive would keep the handle open, and its lock
// with it, and would later reach a connection that is gone.
void Connection::close_statements() noexcept {
    const std::lock_guard lock(statements_->mutex);
    for (Statement* statement : statements_->live) {
        sqlite3_finalize(std::exchange(statement->stmt_, nullptr));
        statement->conn_ = nullptr;
    }
    statements_->live.clear();
    for (sqlite3_stmt* stmt : statements_->left) sqlite3_finalize(stmt);
    statements_->left.clear();
    statements_->kept.clear();
}

// In every build, not only with assertions: pages read on worker connections, and one used from
// the wrong thread would race SQLite's handle. A thread-id compare per statement costs nothing
// beside the statement.
void Connection::check_thread() const {
    if (std::this_thread::get_id() != owner_)
        throw std::logic_error("the database connection to " + path_.toStdString() +
                               " was used from a thread other than the one that opened it");
}

void Connection::refuse_inside_unit(const char* what) const {
    if (units_open_ > 0)
        throw std::logic_error(std::string(what) + " inside a unit of work: the unit decides how its work ends");
}

void Connection::fail(const QString& sql) const {
    int ext = sqlite3_extended_errcode(db_);
    throw Error(sqlite3_errmsg(db_), ext & 0xff, ext, sql);
}

void Connection::fail_step(sqlite3_stmt* stmt, const QString& sql, bool began) {
    const int ext = sqlite3_extended_errcode(db_);
    const std::string msg = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    // A transaction this very statement began holds nothing else: end it, so the failure
    // leaves no write lock behind for other connections and no half-open work for the next commit.
    if (began && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw Error(msg, ext & 0xff, ext, sql);
}

void Connection::run_control(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(QString::fromLatin1(sql));
}

bool Connection::prepare(const QString& sql, const Params& params, sqlite3_stmt** out) {
    check_thread();
    statements_->finalize_left();
    if (before_statement) before_statement(sql);
    const auto refuse = [&](const std::string& message) {
        sqlite3_finalize(*out);
        *out = nullptr;
        throw Error(message, SQLITE_MISUSE, SQLITE_MISUSE, sql);
    };
    *out = statements_->kept.take(sql);
    if (!*out) {
        QByteArray utf8 = sql.toUtf8();
        const char* tail = nullptr;
        if (sqlite3_prepare_v3(db_, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_PREPARE_PERSISTENT, out,
                               &tail) != SQLITE_OK)
            fail(sql);
        if (tail &&
            !only_one_statement(std::string_view(tail, static_cast<std::size_t>(utf8.constData() + utf8.size() - tail))))
            refuse("more than one statement in one call (scripts go through exec_script)");
        if (!*out) return false;  // blank statement
    }
    const int expected = sqlite3_bind_parameter_count(*out);
    if (static_cast<int>(params.size()) != expected)
        refuse("wrong number of bound parameters: " + std::to_string(params.size()) + " given, " +
               std::to_string(expected) + " expected");
    bind_all(*out, params);
    try {
        return begin_if_needed(sql, *out);
    } catch (...) {
        sqlite3_finalize(*out);
        *out = nullptr;
        throw;
    }
}

bool Connection::begin_if_needed(const QString& sql, sqlite3_stmt* stmt) {
    if (!sqlite3_get_autocommit(db_)) return false;
    QString kw = leading_keyword(sql);
    bool dml = is_dml_keyword(kw) || (kw == QLatin1String("WITH") && !sqlite3_stmt_readonly(stmt));
    if (!dml) return false;
    run_control("BEGIN");
    return true;
}

std::vector<Row> Connection::query(const QString& sql, const Params& params) {
    sqlite3_stmt* stmt = nullptr;
    const bool began = prepare(sql, params, &stmt);
    std::vector<Row> rows;
    if (!stmt) return rows;
    std::shared_ptr<std::vector<QString>> cols;
    int n = 0;
    while (true) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fail_step(stmt, sql, began);
        if (!cols) {
            // Counted after the first step: a statement prepared before a schema change is
            // prepared again by it, and `SELECT *` may then have more columns.
            n = sqlite3_column_count(stmt);
            cols = std::make_shared<std::vector<QString>>();
            for (int i = 0; i < n; ++i) cols->push_back(QString::fromUtf8(sqlite3_column_name(stmt, i)));
        }
        std::vector<Value> values;
        values.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) values.push_back(read_column(stmt, i));
        rows.emplace_back(cols, std::move(values));
    }
    statements_->kept.keep(sql, stmt);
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
    // Statement by statement, so that a failure names the statement that failed.
    const QByteArray utf8 = sql.toUtf8();
    const char* next = utf8.constData();
    const char* const end = utf8.constData() + utf8.size();
    while (next < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        const int length = static_cast<int>(end - next);
        const QString text = QString::fromUtf8(next, length);  // the rest of the script
        if (sqlite3_prepare_v2(db_, next, length, &stmt, &tail) != SQLITE_OK) fail(text.trimmed());
        const QString one = QString::fromUtf8(next, static_cast<int>(tail - next)).trimmed();
        next = tail;
        if (!stmt) continue;  // blanks and comments
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) fail_step(stmt, one, false);
        sqlite3_finalize(stmt);
    }
}

void Connection::commit() {
    check_thread();
    refuse_inside_unit("commit");
    if (sqlite3_get_autocommit(db_)) return;
    run_control("COMMIT");
}

void Connection::rollback() {
    check_thread();
    refuse_inside_unit("rollback");
    if (sqlite3_get_autocommit(db_)) return;
    run_control("ROLLBACK");
}

bool Connection::in_transaction() const { return !sqlite3_get_autocommit(db_); }
std::int64_t Connection::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }

Connection::ChangeToken Connection::change_token() {
    check_thread();
    const auto pragma = [this](const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) fail(QString::fromLatin1(sql));
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW) fail_step(stmt, QString::fromLatin1(sql), false);
        const std::int64_t value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return value;
    };
    return ChangeToken{.data_version = pragma("PRAGMA data_version"),
                       .schema_version = pragma("PRAGMA schema_version"),
                       .own_changes = sqlite3_total_changes64(db_)};
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Connection& conn, const QString& sql, const Params& params)
    : conn_(&conn), statements_(conn.statements_), sql_(sql) {
    began_ = conn.prepare(sql, params, &stmt_);
    try {
        const std::lock_guard lock(statements_->mutex);
        statements_->live.insert(this);
    } catch (...) {
        sqlite3_finalize(stmt_);
        throw;
    }
}

Statement::~Statement() {
    const std::lock_guard lock(statements_->mutex);
    statements_->live.erase(this);
    if (!stmt_) return;  // finalized with its connection, failed, or blank
    // Only the connection's own thread may touch its handle (it is opened without SQLite's
    // mutex) or what it keeps; from any other the handle waits for that thread.
    if (std::this_thread::get_id() == statements_->owner)
        statements_->kept.keep(sql_, stmt_);
    else
        statements_->left.push_back(stmt_);
}

bool Statement::step() {
    if (!conn_) throw std::logic_error("a statement was stepped after its database connection closed (" +
                                       sql_.simplified().left(80).toStdString() + ")");
    if (!stmt_) return false;
    conn_->check_thread();
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_stmt* failed = std::exchange(stmt_, nullptr);
    conn_->fail_step(failed, sql_, began_);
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
Value Statement::value(int col) const { return read_column(stmt_, col); }

std::optional<double> Statement::opt_real(int col) const {
    switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER: return static_cast<double>(sqlite3_column_int64(stmt_, col));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, col);
    default: return std::nullopt;
    }
}

std::optional<std::int64_t> Statement::opt_integer(int col) const {
    switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt_, col);
    case SQLITE_FLOAT: return Value(sqlite3_column_double(stmt_, col)).as_integer();
    default: return std::nullopt;
    }
}

std::optional<QString> Statement::opt_text(int col) const {
    switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_TEXT: {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return QString::fromUtf8(p, sqlite3_column_bytes(stmt_, col));
    }
    default: return read_column(stmt_, col).as_text();
    }
}
int Statement::column_count() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

// ---------------------------------------------------------------- UnitOfWork

UnitOfWork::UnitOfWork(Connection& conn, Begin begin) : conn_(conn) {
    conn_.check_thread();
    if (conn_.units_open_ > 0 && !conn_.in_transaction())
        throw Error("the enclosing unit of work was already rolled back by the database", SQLITE_ABORT, SQLITE_ABORT);
    if (conn_.in_transaction()) {
        savepoint_ = QStringLiteral("cw_unit_%1").arg(conn_.units_open_ + 1);
        conn_.exec("SAVEPOINT " + savepoint_);
    } else {
        conn_.exec(begin == Begin::Immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    }
    ++conn_.units_open_;
}

UnitOfWork::~UnitOfWork() {
    if (done_) return;
    try {
        rollback();
    } catch (...) {
        // Nothing sensible is left to do while unwinding; SQLite has ended the
        // transaction itself when it cannot roll back to a savepoint.
    }
}

void UnitOfWork::end() {
    done_ = true;
    --conn_.units_open_;
}

void UnitOfWork::commit() {
    if (done_) throw std::logic_error("a unit of work ended twice");
    // On a failed COMMIT or RELEASE the unit stays open, so the destructor rolls it back.
    conn_.exec(is_outermost() ? QStringLiteral("COMMIT") : "RELEASE " + savepoint_);
    end();
}

void UnitOfWork::rollback() {
    if (done_) return;
    end();
    conn_.check_thread();
    // After some failures (a full disk, an I/O error) SQLite has already rolled the whole
    // transaction back; then there is nothing left here to undo.
    if (!conn_.in_transaction()) return;
    if (is_outermost()) {
        conn_.run_control("ROLLBACK");
    } else {
        const QByteArray name = savepoint_.toLatin1();
        conn_.run_control(("ROLLBACK TO " + name).constData());
        conn_.run_control(("RELEASE " + name).constData());
    }
}

}  // namespace cw::db
