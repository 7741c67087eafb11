// The counts of changes per table that decide whether a kept read is read again, and the
// suites' check that a kept read names every table it reads (declared in db.h beside
// keep_derived).
#include "app/core/db.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>

namespace cw::db::kept {

namespace {

// The counts of every table as one read found them, for the token it was read at.
struct Counts {
    Connection::ChangeToken token;
    bool counted = false;  // the file has its table of counts
    std::vector<std::pair<std::string, std::int64_t>> changes;  // by name
};
const char COUNTS = 0;  // its address names the connection's slot for the counts

// One read of the whole table (a row per table of the file), past the test hook: it is the
// connection's own bookkeeping. A file without the table (not migrated) or a failed read
// counts nothing, so that kept values then stand only while the token does.
Counts read_counts(Connection& conn) {
    Counts out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn.handle(), "SELECT name, changes FROM table_change ORDER BY name", -1, &stmt,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return out;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        out.changes.emplace_back(name ? name : "", sqlite3_column_int64(stmt, 1));
    }
    sqlite3_finalize(stmt);
    out.counted = rc == SQLITE_DONE;
    return out;
}

// The tables noted while checks are on: one set per kept read deriving, innermost last.
struct Check {
    std::vector<std::set<std::string>*> open;
};
const char CHECK = 0;  // its address names the connection's slot for the check

int note_read(void* check, int action, const char* table, const char*, const char*, const char*) {
    if (action == SQLITE_READ && table)
        for (std::set<std::string>* read : static_cast<Check*>(check)->open) read->insert(table);
    return SQLITE_OK;
}

// Tables a kept read never names: SQLite's own and the counts themselves.
bool bookkeeping(const std::string& table) { return table.rfind("sqlite_", 0) == 0 || table == "table_change"; }

}  // namespace

std::optional<std::vector<std::int64_t>> table_changes(Connection& conn, const Connection::ChangeToken& token,
                                                       Tables tables) {
    std::shared_ptr<void>& slot = conn.derived(&COUNTS);
    auto counts = std::static_pointer_cast<const Counts>(slot);
    if (!counts || !(counts->token == token)) {
        auto read = std::make_shared<Counts>(read_counts(conn));
        read->token = token;
        counts = read;
        // Counts read inside a transaction are undone by its rollback, which leaves the token
        // where the writes put it: only counts read outside one are kept for their token.
        slot = conn.in_transaction() ? nullptr : std::shared_ptr<void>(read);
    }
    if (!counts->counted) return std::nullopt;
    std::vector<std::int64_t> out;
    out.reserve(tables.size());
    for (const std::string_view table : tables) {
        const auto it = std::lower_bound(counts->changes.begin(), counts->changes.end(), table,
                                         [](const auto& entry, std::string_view name) { return entry.first < name; });
        if (it == counts->changes.end() || it->first != table) return std::nullopt;
        out.push_back(it->second);
    }
    return out;
}

void check_tables_read(Connection& conn, bool on) {
    std::shared_ptr<void>& slot = conn.derived(&CHECK);
    if (on && !slot) slot = std::make_shared<Check>();
    if (!on) {
        sqlite3_set_authorizer(conn.handle(), nullptr, nullptr);
        slot.reset();
    }
}

ReadCheck::ReadCheck(Connection& conn, Tables tables) : conn_(conn), tables_(tables) {
    const auto check = std::static_pointer_cast<Check>(conn_.derived(&CHECK));
    if (!check) return;
    auto read = std::make_shared<std::set<std::string>>();
    // Setting the authorizer expires every prepared statement, so each statement the read runs
    // is compiled again and its tables noted, the connection's kept statements included.
    if (check->open.empty()) sqlite3_set_authorizer(conn_.handle(), note_read, check.get());
    check->open.push_back(read.get());
    read_ = read;
}

ReadCheck::~ReadCheck() {
    if (!read_) return;
    const auto check = std::static_pointer_cast<Check>(conn_.derived(&CHECK));
    if (!check) return;
    auto& open = check->open;
    open.erase(std::remove(open.begin(), open.end(), static_cast<std::set<std::string>*>(read_.get())), open.end());
    if (open.empty()) sqlite3_set_authorizer(conn_.handle(), nullptr, nullptr);
}

void ReadCheck::done() {
    if (!read_) return;
    const auto read = std::static_pointer_cast<const std::set<std::string>>(read_);
    std::string unnamed;
    for (const std::string& table : *read)
        if (!bookkeeping(table) && std::find(tables_.begin(), tables_.end(), std::string_view(table)) == tables_.end())
            unnamed += (unnamed.empty() ? "" : ", ") + table;
    if (!unnamed.empty()) throw std::logic_error("a kept read reads tables it does not name: " + unnamed);
}

}  // namespace cw::db::kept
