// What the transaction editor reads and writes: one transaction of the books with the people
// and purchase orders it may name. The reads span the clients, stock and books tables, so the
// editor's engine sits above all three.
#pragma once

#include "app/core/db.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cw::txn_editor {

// An id with the text a picker shows for it.
struct Choice {
    std::int64_t id = 0;
    QString label{};
    bool operator==(const Choice&) const = default;
};

struct Form {
    std::vector<Choice> people{};  // every person by name, then id (a NULL name as empty text)
    // Every purchase order, highest id first: "#<id> <channel> <ordered date> (<status>)", blank
    // parts left empty and the ends trimmed.
    std::vector<Choice> orders{};
    std::optional<db::Row> txn{};  // every column of the row edited; none when adding or gone
    QString documents_dir{};       // the setting, trimmed; empty when none is set
};

// Everything the editor shows, in one read; `txn_id` names the row to edit.
Form form(db::Connection& conn, std::optional<std::int64_t> txn_id = std::nullopt);

// The fields the editor saves. The reference, supply and ledger event of a row are never
// touched; a new row gets none.
struct TxnFields {
    QString txn_date{};  // 'YYYY-MM-DD'
    QString kind{};      // one of KINDS
    double amount_usd = 0.0;
    std::optional<QString> method{};
    std::optional<double> btc_amount{};      // kept only for method 'BTC' and above 0
    std::optional<std::int64_t> person_id{};  // kept only for a sale
    std::optional<std::int64_t> order_id{};   // kept only for a purchase
    std::optional<QString> category{};        // trimmed; blank as NULL
    std::optional<QString> notes{};           // trimmed; blank as NULL
    std::optional<QString> doc_path{};        // trimmed; blank as NULL
};

// Adds a transaction (no `txn_id`) or rewrites the editor's columns of one, and returns its id;
// none, with nothing written, when the row to rewrite no longer exists. A day that is not a
// date, a kind outside KINDS, an amount that is not a number above 0 and a BTC amount that is
// not a number or is negative throw std::invalid_argument before any write. One statement:
// it commits alone, or joins a caller's unit.
std::optional<std::int64_t> save(db::Connection& conn, std::optional<std::int64_t> txn_id, const TxnFields& fields);

}  // namespace cw::txn_editor
