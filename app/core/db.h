// The one SQLite connection wrapper of the application: values, rows, statements
// and the units of work every engine writes through.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace cw::db {

// An SQL failure, carrying SQLite's result codes so callers can tell "locked"
// or a refused foreign key from other failures, and the text of the statement that
// failed (never its bound values). what() is SQLite's message followed by the statement.
class Error : public std::runtime_error {
public:
    Error(const std::string& message, int code, int extended_code, const QString& sql = {});
    int code() const { return code_; }                    // primary result code (SQLITE_BUSY, ...)
    int extended_code() const { return extended_code_; }  // e.g. SQLITE_CONSTRAINT_FOREIGNKEY
    const QString& sql() const { return sql_; }           // empty when no statement was involved
    bool is_constraint() const;
    bool is_foreign_key() const;
    bool is_locked() const;

private:
    int code_;
    int extended_code_;
    QString sql_;
};

// One value as SQLite stores it: NULL, integer, real, text or blob.
class Value {
public:
    using Storage = std::variant<std::monostate, std::int64_t, double, QString, QByteArray>;

    Value() = default;
    Value(std::nullopt_t) {}
    Value(int v) : v_(std::int64_t{v}) {}
    Value(long v) : v_(std::int64_t{v}) {}
    Value(long long v) : v_(std::int64_t{v}) {}
    Value(unsigned v) : v_(std::int64_t{v}) {}
    Value(bool v) : v_(std::int64_t{v ? 1 : 0}) {}
    Value(double v) : v_(v) {}
    Value(const char* v) : v_(QString::fromUtf8(v)) {}
    Value(const QString& v) : v_(v) {}
    Value(QString&& v) : v_(std::move(v)) {}
    Value(const QByteArray& v) : v_(v) {}
    template <typename T>
    Value(const std::optional<T>& v) {
        if (v) *this = Value(*v);
    }

    bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
    bool is_integer() const { return std::holds_alternative<std::int64_t>(v_); }
    bool is_real() const { return std::holds_alternative<double>(v_); }
    bool is_text() const { return std::holds_alternative<QString>(v_); }
    bool is_blob() const { return std::holds_alternative<QByteArray>(v_); }
    const Storage& storage() const { return v_; }

    // Numeric reads accept integer or real storage; text and blobs are not numbers.
    std::optional<double> as_real() const;
    // A real converts toward zero inside the 64-bit range; outside it (NaN too) it is none.
    std::optional<std::int64_t> as_integer() const;
    std::optional<QString> as_text() const;  // integers and reals in their SQLite text form

    bool operator==(const Value& other) const { return v_ == other.v_; }

private:
    Storage v_;
};

using Params = std::vector<Value>;

// A result row, read by column name (or position) with values as stored.
// Typed accessors never turn NULL into 0: use the opt_ forms where NULL may occur;
// the plain forms throw std::out_of_range for NULL or an unknown column.
class Row {
public:
    Row(std::shared_ptr<const std::vector<QString>> columns, std::vector<Value> values)
        : columns_(std::move(columns)), values_(std::move(values)) {}

    bool has(const QString& column) const { return index_of(column) >= 0; }
    const Value& value(const QString& column) const;
    // The column's value, or NULL when the row does not carry the column at all: for rows a
    // caller hands over that may come from a narrower SELECT.
    const Value& value_or_null(const QString& column) const;
    const Value& value(int index) const { return values_.at(static_cast<std::size_t>(index)); }
    int size() const { return static_cast<int>(values_.size()); }
    const std::vector<QString>& columns() const { return *columns_; }

    bool is_null(const QString& column) const { return value(column).is_null(); }
    QString text(const QString& column) const;
    double real(const QString& column) const;
    std::int64_t integer(const QString& column) const;
    std::optional<QString> opt_text(const QString& column) const { return value(column).as_text(); }
    std::optional<double> opt_real(const QString& column) const { return value(column).as_real(); }
    std::optional<std::int64_t> opt_integer(const QString& column) const {
        return value(column).as_integer();
    }
    // Text, or the empty text for NULL: for display and for columns stored blank-as-NULL.
    QString text_or_empty(const QString& column) const { return opt_text(column).value_or(QString()); }

private:
    int index_of(const QString& column) const;
    std::shared_ptr<const std::vector<QString>> columns_;
    std::vector<Value> values_;
};

class Connection;
namespace detail {
struct Statements;
}

// A prepared statement for streaming large results without building rows.
// Column reads are by position; use it where speed matters, Connection::query elsewhere.
// It belongs to its connection's thread as the connection does: step() from another thread is
// refused with std::logic_error. Destroyed there, it leaves its handle to the connection, which
// finalizes it on its own thread at its next statement or when it closes; nothing the
// connection keeps is touched from the other thread. A connection closed first finalizes every
// statement still alive: their step() is then refused with std::logic_error, their column reads
// find no row, and their destructors do nothing, so no statement reaches a closed connection.
class Statement {
public:
    Statement(Connection& conn, const QString& sql, const Params& params = {});
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool step();  // true while a row is available
    bool is_null(int col) const;
    double real(int col) const;
    std::int64_t integer(int col) const;
    QString text(int col) const;
    // The column's text bytes without copying; valid until the next step().
    std::string_view text_view(int col) const;
    // The column as a Row holds it (NULL, integer, real, text or blob).
    Value value(int col) const;
    // The column as value(col).as_real(), as_integer() and as_text() read it, without making
    // the Value: for reads of many rows.
    std::optional<double> opt_real(int col) const;
    std::optional<std::int64_t> opt_integer(int col) const;
    std::optional<QString> opt_text(int col) const;
    int column_count() const;

private:
    friend class Connection;
    Connection* conn_;  // nullptr once the connection has closed
    std::shared_ptr<detail::Statements> statements_;  // outlives the connection
    QString sql_;
    sqlite3_stmt* stmt_ = nullptr;
    bool began_ = false;  // this statement began the implicit transaction
};

// One connection to a database file. Behaviour every engine relies on:
// - foreign keys enforced, busy time-out 5,000 ms;
// - the rollback journal with synchronous EXTRA: a commit that returned survives a power cut;
// - a deferred transaction begins implicitly before the first INSERT, UPDATE, DELETE
//   or REPLACE (or a WITH that writes) issued while none is open; SELECT, PRAGMA, schema
//   statements and SAVEPOINT never begin one; commit() with nothing open does nothing;
// - a failed statement rolls back only the transaction it began itself, so a failure
//   never leaves a lock held, and earlier work of an open transaction stays pending;
// - query, exec and Statement take exactly one statement; scripts go through exec_script.
// Used only on the thread that opened it; any other thread is refused with std::logic_error.
class Connection {
public:
    explicit Connection(const QString& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::vector<Row> query(const QString& sql, const Params& params = {});
    std::optional<Row> query_one(const QString& sql, const Params& params = {});
    // A single value of the first row's first column; nullopt when there is no row.
    std::optional<Value> scalar(const QString& sql, const Params& params = {});
    void exec(const QString& sql, const Params& params = {});
    // Runs several ;-separated statements (the base script). Commits any open transaction first.
    void exec_script(const QString& sql);

    // The caller's own end of an implicit transaction. Refused (std::logic_error) while a
    // UnitOfWork is open: the unit decides how its work ends.
    void commit();
    void rollback();
    bool in_transaction() const;
    std::int64_t last_insert_id() const;
    int changes() const;

    // Where this connection's database stands, for telling later whether anything changed: two
    // equal tokens mean nothing was written in between, neither by this connection (committed
    // or not; a write rolled back still counts as a change) nor by any other connection or
    // process. Costs two PRAGMA reads, which skip the test hook: they are the connection's own
    // bookkeeping, not the caller's statements.
    struct ChangeToken {
        std::int64_t data_version = 0;    // moves when another connection commits
        std::int64_t schema_version = 0;  // moves with this connection's own schema changes
        std::int64_t own_changes = 0;     // rows this connection wrote, in whatever transaction
        bool operator==(const ChangeToken&) const = default;
    };
    ChangeToken change_token();

    // A place per `key` (the address of an engine's own tag) for what an engine derives from
    // this database and keeps between calls, under a ChangeToken it checks itself. It goes with
    // the connection, so a later connection never sees what an earlier one kept.
    std::shared_ptr<void>& derived(const void* key) { return derived_[key]; }

    QString path() const { return path_; }
    sqlite3* handle() const { return db_; }

    // Test hook: when set, called with each statement's SQL before it runs; throwing
    // from it simulates a failure at that point of a multi-row write.
    std::function<void(const QString& sql)> before_statement;

private:
    friend class Statement;
    friend class UnitOfWork;
    bool prepare(const QString& sql, const Params& params, sqlite3_stmt** out);
    bool begin_if_needed(const QString& sql, sqlite3_stmt* stmt);
    [[noreturn]] void fail(const QString& sql) const;
    [[noreturn]] void fail_step(sqlite3_stmt* stmt, const QString& sql, bool began);
    void run_control(const char* sql);  // BEGIN, COMMIT, ... without the test hook
    void check_thread() const;
    void refuse_inside_unit(const char* what) const;
    void close_statements() noexcept;

    sqlite3* db_ = nullptr;
    QString path_;
    std::thread::id owner_;
    int units_open_ = 0;
    std::map<const void*, std::shared_ptr<void>> derived_;
    // The statements kept for running again, and those of every live Statement.
    std::shared_ptr<detail::Statements> statements_;
};

// The tables a kept read reads, by name, its own and those of every read it makes.
using Tables = std::initializer_list<std::string_view>;

namespace kept {
// The changes counted in `table_change` (a row per table, bumped by a trigger per row written,
// so it moves with every write, its own uncommitted ones included, and a rollback takes it back
// with the rows) of each of `tables`, in their order. Read at most once per token outside a
// transaction for every kept read of the connection. None where the file counts no changes of
// one of them (not yet migrated): a kept value is then good only while the token stands.
std::optional<std::vector<std::int64_t>> table_changes(Connection& conn, const Connection::ChangeToken& token,
                                                       Tables tables);

// For the suites: while a check is on, a kept read that derives its value and reads a table it
// does not name throws std::logic_error naming that table (every statement it runs is compiled
// again under an authorizer that notes the tables read).
void check_tables_read(Connection& conn, bool on);
class ReadCheck {
public:
    ReadCheck(Connection& conn, Tables tables);
    ~ReadCheck();
    ReadCheck(const ReadCheck&) = delete;
    ReadCheck& operator=(const ReadCheck&) = delete;
    void done();  // throws std::logic_error for a table read and not named

private:
    Connection& conn_;
    Tables tables_;
    std::shared_ptr<void> read_;  // the tables noted, when a check is on
};
}  // namespace kept

// What `derive()` returns for the database as it stands and for `key` (the day it is for, or
// std::monostate), kept on the connection in its derived slot `tag`. The one rule of every kept
// read: it is returned again while the key is the same and none of `tables` changed since. The
// connection's change token says first whether anything at all was written (nothing read
// then); when it moved, the changes counted of the named tables decide, so a write to another
// table (a setting, a booked transaction) costs a read of the counts, not the derive. The counts
// are taken before `derive` reads: a commit elsewhere meanwhile makes the kept value look older
// than it is, never newer. Only what was derived outside a transaction is kept (work still
// pending may be rolled back); inside one the counts include its own writes, so a kept value of
// tables it wrote is never returned.
template <typename Key, typename Derive>
std::invoke_result_t<Derive&> keep_derived(Connection& conn, const void* tag, Tables tables, const Key& key,
                                           Derive derive) {
    using T = std::invoke_result_t<Derive&>;
    using Changes = std::optional<std::vector<std::int64_t>>;
    struct Kept {
        Connection::ChangeToken token;  // where the database stood when the value was last found good
        Changes changes;
        Key key;
        T value;
    };
    const Connection::ChangeToken token = conn.change_token();
    std::shared_ptr<void>& slot = conn.derived(tag);
    std::optional<Changes> now;
    if (const auto held = std::static_pointer_cast<Kept>(slot); held && held->key == key) {
        if (held->token == token) return held->value;
        if (held->changes && held->token.schema_version == token.schema_version) {
            now = kept::table_changes(conn, token, tables);
            if (*now == held->changes) {
                if (!conn.in_transaction()) held->token = token;
                return held->value;
            }
        }
    }
    if (!now) now = kept::table_changes(conn, token, tables);
    kept::ReadCheck check(conn, tables);
    T value = derive();
    check.done();
    if (!conn.in_transaction()) conn.derived(tag) = std::make_shared<Kept>(Kept{token, std::move(*now), key, value});
    return value;
}

// One unit of work: what is written while it is open lands together or not at all.
//
// Units nest. The outermost one (no transaction open on the connection) begins a
// transaction, and commit() commits it. A unit opened inside another unit, or inside a
// transaction the caller has pending, is a savepoint: commit() releases it, so its work
// joins the enclosing work and lands only when that is committed. A unit that ends
// without commit() (an exception leaving its scope, an early return) rolls back to where
// it began and leaves the enclosing work as it was. So no engine commits work it did not
// begin, and an engine's "commits" means "commits when it is the outermost unit".
//
// Savepoints are named by nesting depth ("cw_unit_2"): units are scopes, so they end in
// the reverse order of their beginning and a depth names exactly one open savepoint.
//
// An outermost unit takes the write lock at its first write, so other connections may
// still commit between its reads. A unit that reads rows and then writes what it decided
// from them, while another connection may write the same rows, asks for Begin::Immediate:
// the write lock is taken before its first read, and no commit lands in between. Inside
// an enclosing transaction the lock is the enclosing work's.
class UnitOfWork {
public:
    enum class Begin { Deferred, Immediate };
    explicit UnitOfWork(Connection& conn, Begin begin = Begin::Deferred);
    ~UnitOfWork();  // rolls back unless committed; never throws
    UnitOfWork(const UnitOfWork&) = delete;
    UnitOfWork& operator=(const UnitOfWork&) = delete;

    void commit();
    // Undoes the unit's work now; the unit is then over.
    void rollback();
    bool is_outermost() const { return savepoint_.isEmpty(); }

private:
    void end();
    Connection& conn_;
    QString savepoint_;  // empty for the outermost unit, which began the transaction
    bool done_ = false;
};

// Opens (creating an empty file if needed) a connection with the properties above.
std::unique_ptr<Connection> connect(const QString& path);
}  // namespace cw::db
