// The supplier registry: suppliers and their contacts. Writes commit when they are the outermost
// unit of work and otherwise join the caller's; a write of several statements lands whole or
// not at all.
#pragma once

#include "app/core/db.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace cw::suppliers {

// The platforms the contact editor offers, in the order it offers them; any other text is
// accepted as a platform.
extern const QStringList CONTACT_PLATFORMS;

// Every supplier row, active ones first, then by name in byte order (upper case before
// lower case); with `active_only` only the active ones.
std::vector<db::Row> list_suppliers(db::Connection& conn, bool active_only = false);

// The columns upsert_supplier writes. A missing name is refused by the database; the
// supplier dialog refuses an empty one before it calls.
struct SupplierFields {
    std::optional<std::int64_t> supplier_id{};  // none or 0 inserts
    std::optional<QString> name{};
    std::optional<QString> handle{};
    std::optional<std::int64_t> default_lead_days{};
    std::optional<double> ship_cost{};
    std::optional<QString> payment_note{};
    std::int64_t active = 1;
    std::optional<QString> notes{};
};

// Overwrites all seven columns of an existing supplier (so passing no handle clears it until
// set_contacts mirrors the primary contact again), else inserts one. Returns the id; an
// update of an id that does not exist changes nothing.
std::int64_t upsert_supplier(db::Connection& conn, const SupplierFields& fields);

// What delete_supplier throws when lab results still name the supplier; the database is then
// exactly as it was.
class SupplierInUse : public std::runtime_error {
public:
    SupplierInUse();
};

// Removes the supplier with its offerings, their tiers and price history, and its contacts.
// Purchase orders and lot provenance keep the supplier's id. Throws SupplierInUse, leaving
// everything as it was, when a lab result names the supplier.
void delete_supplier(db::Connection& conn, std::int64_t supplier_id);

// The supplier's contacts, primary ones first, then by position, then id.
std::vector<db::Row> contacts_for_supplier(db::Connection& conn, std::int64_t supplier_id);
// The first primary contact of that list, else its first contact, else none.
std::optional<db::Row> primary_contact(db::Connection& conn, std::int64_t supplier_id);
// "platform · value" when both are non-empty, else whichever is; none for a contact with
// neither, or for no contact.
std::optional<QString> contact_label(const std::optional<db::Row>& contact);

// One entry of a supplier's contact list as the editor hands it over.
struct ContactEntry {
    QString platform{};
    QString value{};
    QString label{};
    bool is_primary = false;
};

// Replaces the supplier's contacts as a whole. Entries are trimmed; one with neither a
// platform nor a value is dropped. When none kept is primary the first becomes primary.
// Blank texts are stored as NULL, and `handle` mirrors the value of primary_contact.
void set_contacts(db::Connection& conn, std::int64_t supplier_id, const std::vector<ContactEntry>& contacts);

// The supplier editor's save: upsert_supplier, then set_contacts on the id it returns, as one
// unit of work (a failure of either leaves no supplier and no contacts behind). Returns the id.
std::int64_t save_supplier(db::Connection& conn, const SupplierFields& fields,
                           const std::vector<ContactEntry>& contacts);

// A supplier as the Suppliers page lists it.
struct SupplierListing {
    db::Row supplier;                 // the supplier row
    std::int64_t offerings = 0;       // its offerings, active or not
    std::vector<db::Row> contacts{};  // in contacts_for_supplier order
};

// Every supplier in list_suppliers order; each table is read once.
std::vector<SupplierListing> supplier_listings(db::Connection& conn);

}  // namespace cw::suppliers
