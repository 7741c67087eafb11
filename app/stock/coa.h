// Lab certificates (certificates of analysis). A result certifies one manufacturing batch,
// so the same product from the same supplier gets a new row for every order run. The
// document file is only linked by its path: it is neither copied nor read.
#pragma once

#include "app/core/db.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cw::coa {

// One coa row, values as stored (the engine stores blank texts as NULL).
struct Coa {
    std::int64_t id = 0;
    std::optional<std::int64_t> product_id{};
    std::optional<std::int64_t> supplier_id{};
    std::optional<std::int64_t> order_id{};
    std::optional<QString> batch_lot{};
    std::optional<QString> test_date{};  // 'YYYY-MM-DD'
    std::optional<QString> purity{};     // as written: "99.2%", ">= 99%"
    std::optional<QString> lab{};
    std::optional<QString> result{};
    std::optional<QString> doc_url{};   // the public verification link (a label's QR target)
    std::optional<QString> doc_path{};  // a document on the operator's disk
    std::optional<QString> notes{};
    bool active = true;
    QString created_at{};  // the database's time at insert
};

// A row with the names of what it links to; each is nothing when the link is empty or the
// row it names is gone.
struct CoaListing : Coa {
    std::optional<QString> product_code{};
    std::optional<QString> product_name{};
    std::optional<QString> supplier_name{};
};

struct CoaFilter {
    std::optional<std::int64_t> product_id{};
    std::optional<std::int64_t> supplier_id{};
    std::optional<std::int64_t> order_id{};
    bool active_only = true;
};

// Newest first: by test date, or the creation time for a result without one, descending,
// then id descending; narrowed to every id the filter gives.
std::vector<CoaListing> list_coas(db::Connection& conn, const CoaFilter& filter = {});
std::optional<Coa> get_coa(db::Connection& conn, std::int64_t coa_id);
// The newest active result of the product (from that supplier when given).
std::optional<CoaListing> latest_coa(db::Connection& conn, std::int64_t product_id,
                                     std::optional<std::int64_t> supplier_id = std::nullopt);
// The number of active results of the product (from that supplier when given).
std::int64_t coa_count(db::Connection& conn, std::int64_t product_id,
                       std::optional<std::int64_t> supplier_id = std::nullopt);

// The editable fields, in the editor's order, and the row they overwrite (none or 0: a new row).
struct CoaFields {
    std::optional<std::int64_t> coa_id{};
    std::optional<std::int64_t> product_id{};
    std::optional<std::int64_t> supplier_id{};
    std::optional<std::int64_t> order_id{};
    std::optional<QString> batch_lot{};
    std::optional<QString> test_date{};
    std::optional<QString> purity{};
    std::optional<QString> lab{};
    std::optional<QString> result{};
    std::optional<QString> doc_url{};
    std::optional<QString> doc_path{};
    std::optional<QString> notes{};
    bool active = true;
};

// Overwrites the twelve fields of `coa_id`, or inserts them, and returns the row's id;
// commits when it is the outermost unit of work. Blank texts are stored as NULL. A test date
// that is not a real 'YYYY-MM-DD' day and a verification link that is not a web address
// (links::is_web_link) throw std::invalid_argument, and a `coa_id` that names no row
// std::out_of_range, before anything is written; links to rows that do not exist are refused
// by the database.
std::int64_t upsert_coa(db::Connection& conn, const CoaFields& fields);
// Deletes the row (nothing refers to one); commits.
void delete_coa(db::Connection& conn, std::int64_t coa_id);

// A purchase order as the editor's order picker names it.
struct OrderChoice {
    std::int64_t id = 0;
    std::optional<QString> ordered_date{};
    std::optional<QString> supplier_name{};  // none without a supplier or when it is gone
};

// The `limit` newest purchase orders: by order date, else creation time, then id, descending.
std::vector<OrderChoice> recent_orders(db::Connection& conn, int limit);
// The purchase order, however old; none when no order has that id.
std::optional<OrderChoice> order_choice(db::Connection& conn, std::int64_t order_id);

}  // namespace cw::coa
