// How onboarding records find the products, suppliers and persons they name. Shared by the
// preview, which decides what a row would do, and the import, which finds a client again
// against the rows written before it. Internal to setup_import; reads only.
#pragma once

#include "app/core/db.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace cw::setup_import::detail {

struct Product {
    std::int64_t id = 0;
    QString code{};  // as stored
};

struct Supplier {
    std::int64_t id = 0;
    QString name{};  // as stored
};

struct Person {
    std::int64_t id = 0;
    QString name{};  // as stored, empty when none
};

// The one product, active or not, whose code is the cell with A-Z compared without case; or
// the sentence saying why there is none (an empty cell included).
std::variant<Product, QString> find_product(db::Connection& conn, const QString& code);

// The one supplier, active or not, named by the cell with A-Z compared without case; or the
// sentence saying why there is none.
std::variant<Supplier, QString> find_supplier(db::Connection& conn, const QString& name);

// The persons of any stage a value names: for "external_ref" the exact stored reference; for
// "email" and "name" the stored text, trimmed of spaces, with A-Z compared without case.
// In id order.
std::vector<std::int64_t> matching_people(db::Connection& conn, const QString& field, const QString& value);

// The existing person a clients record (field → trimmed cell) updates, none for a new client,
// or the sentence saying why the record names no one client. Looks up external_ref, email
// and name, in that order, where the record fills them.
std::variant<std::optional<std::int64_t>, QString> resolve_client_for_upsert(
    db::Connection& conn, const std::map<QString, QString>& fields);

// The one person of any stage a deliveries record (field → trimmed cell) names by its
// strongest filled identifier alone: client_external_ref, else client_email, else
// client_name; or the sentence saying why there is none.
std::variant<Person, QString> resolve_delivery_client(db::Connection& conn, const std::map<QString, QString>& fields);

}  // namespace cw::setup_import::detail
