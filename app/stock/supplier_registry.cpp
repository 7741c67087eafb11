/*
 * Stores suppliers and their contact lists, and assembles the rows of the supplier listing. Each
 * write opens a unit of work and commits it as its last step before returning, so an exception on
 * the way leaves without a commit. The supplier's handle column follows from its contacts:
 * upsert_supplier writes whatever handle it is given and set_contacts then overwrites it, which is
 * why the contacts have to be saved second.
 */
#include "app/stock/supplier_registry.h"

#include "app/core/text.h"
#include "app/stock/suppliers_detail.h"

#include <map>
#include <utility>

namespace cw::suppliers {

using detail::flag;

const QStringList CONTACT_PLATFORMS = {"Telegram", "Signal", "WhatsApp", "Session", "Wickr",   "Email",
                                       "Phone",    "WeChat", "Discord",  "Website", "Other"};

std::vector<db::Row> list_suppliers(db::Connection& conn, bool active_only) {
    // An active value other than 1 ranks as inactive here and is filtered out by the WHERE clause.
    return conn.query(QStringLiteral("SELECT * FROM supplier ") + (active_only ? "WHERE active = 1 " : "") +
                      "ORDER BY (active = 1) DESC, name, id");
}

std::int64_t upsert_supplier(db::Connection& conn, const SupplierFields& f) {
    db::UnitOfWork unit(conn);
    const db::Params values = {f.name, f.handle, f.default_lead_days, f.ship_cost, f.payment_note, f.active, f.notes};
    std::int64_t id = 0;
    if (f.supplier_id && *f.supplier_id != 0) {
        // The id goes last because its placeholder stands in the WHERE clause, after the seven SET
        // columns; values has to keep the column order of both statements.
        db::Params params = values;
        params.emplace_back(*f.supplier_id);
        conn.exec("UPDATE supplier SET name = ?, handle = ?, default_lead_days = ?, ship_cost = ?, payment_note = ?, "
                  "active = ?, notes = ? WHERE id = ?",
                  params);
        id = *f.supplier_id;
    } else {
        conn.exec("INSERT INTO supplier(name, handle, default_lead_days, ship_cost, payment_note, active, notes) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?)",
                  values);
        id = conn.last_insert_id();
    }
    unit.commit();
    return id;
}

SupplierInUse::SupplierInUse()
    : std::runtime_error("The supplier was not deleted: lab results still name it. Delete those lab results or "
                         "assign them to another supplier first.") {}

void delete_supplier(db::Connection& conn, std::int64_t supplier_id) {
    const QString offerings = QStringLiteral("(SELECT id FROM supplier_product WHERE supplier_id = ?)");
    db::UnitOfWork unit(conn);
    // Tiers and price changes go first: their rows are found through the supplier's offerings, so
    // once those are deleted the subquery would match nothing and they would stay behind.
    conn.exec("DELETE FROM supplier_price_tier WHERE offering_id IN " + offerings, {supplier_id});
    conn.exec("DELETE FROM supplier_price_change WHERE offering_id IN " + offerings, {supplier_id});
    conn.exec("DELETE FROM supplier_product WHERE supplier_id = ?", {supplier_id});
    conn.exec("DELETE FROM supplier_contact WHERE supplier_id = ?", {supplier_id});
    try {
        conn.exec("DELETE FROM supplier WHERE id = ?", {supplier_id});
    } catch (const db::Error& e) {
        // Only lab results still refer to a supplier once its own rows are gone; the unit
        // puts those rows back as it leaves.
        if (e.is_foreign_key()) throw SupplierInUse();
        throw;
    }
    unit.commit();
}

std::vector<db::Row> contacts_for_supplier(db::Connection& conn, std::int64_t supplier_id) {
    return conn.query("SELECT * FROM supplier_contact WHERE supplier_id = ? ORDER BY is_primary DESC, sort, id",
                      {supplier_id});
}

std::optional<db::Row> primary_contact(db::Connection& conn, std::int64_t supplier_id) {
    const std::vector<db::Row> contacts = contacts_for_supplier(conn, supplier_id);
    for (const db::Row& c : contacts)
        if (flag(c.value("is_primary"))) return c;
    if (contacts.empty()) return std::nullopt;
    return contacts.front();
}

std::optional<QString> contact_label(const std::optional<db::Row>& contact) {
    if (!contact) return std::nullopt;
    const QString platform = contact->value_or_null("platform").as_text().value_or(QString());
    const QString value = contact->value_or_null("value").as_text().value_or(QString());
    if (!platform.isEmpty() && !value.isEmpty()) return platform + QStringLiteral(" \u00B7 ") + value;
    if (!platform.isEmpty()) return platform;
    if (!value.isEmpty()) return value;
    return std::nullopt;
}

void set_contacts(db::Connection& conn, std::int64_t supplier_id, const std::vector<ContactEntry>& contacts) {
    // Blank entries are dropped before a primary is looked for, so a blank one marked primary does
    // not count: from a blank primary and an unmarked Signal entry, the Signal one is kept and
    // becomes primary.
    std::vector<ContactEntry> kept;
    for (const ContactEntry& c : contacts) {
        ContactEntry t{c.platform.trimmed(), c.value.trimmed(), c.label.trimmed(), c.is_primary};
        if (!t.platform.isEmpty() || !t.value.isEmpty()) kept.push_back(std::move(t));
    }
    // Several primaries are left as they are; the one given first then supplies the handle, since
    // primary_contact goes by sort among them.
    if (!kept.empty() && std::none_of(kept.begin(), kept.end(), [](const ContactEntry& c) { return c.is_primary; }))
        kept.front().is_primary = true;

    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM supplier_contact WHERE supplier_id = ?", {supplier_id});
    // The stored sort is the index among the kept entries, so it runs from 0 without gaps even
    // when entries were dropped.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const ContactEntry& c = kept[i];
        conn.exec("INSERT INTO supplier_contact(supplier_id, platform, value, label, is_primary, sort) "
                  "VALUES(?, ?, ?, ?, ?, ?)",
                  {supplier_id, text::trimmed_or_none(c.platform), text::trimmed_or_none(c.value),
                   text::trimmed_or_none(c.label), c.is_primary ? 1 : 0, static_cast<std::int64_t>(i)});
    }
    // Read back after the inserts so that the handle follows primary_contact's own ordering. It
    // becomes NULL when no contacts are left or when the primary one has a platform but no value.
    const auto primary = primary_contact(conn, supplier_id);
    conn.exec("UPDATE supplier SET handle = ? WHERE id = ?",
              {primary ? primary->value("value") : db::Value(), supplier_id});
    unit.commit();
}

std::int64_t save_supplier(db::Connection& conn, const SupplierFields& fields,
                           const std::vector<ContactEntry>& contacts) {
    db::UnitOfWork unit(conn);
    const std::int64_t id = upsert_supplier(conn, fields);
    set_contacts(conn, id, contacts);
    unit.commit();
    return id;
}

std::vector<SupplierListing> supplier_listings(db::Connection& conn) {
    // A supplier without offerings has no group in this query and so no entry in the map; the
    // lookup below turns that into 0.
    std::map<std::int64_t, std::int64_t> counts;
    for (const db::Row& r : conn.query("SELECT supplier_id, COUNT(*) AS n FROM supplier_product GROUP BY supplier_id"))
        if (const auto id = r.opt_integer("supplier_id")) counts[*id] = r.integer("n");
    std::map<std::int64_t, std::vector<db::Row>> contacts;
    for (db::Row& c : conn.query("SELECT * FROM supplier_contact ORDER BY supplier_id, is_primary DESC, sort, id"))
        if (const auto id = c.opt_integer("supplier_id")) contacts[*id].push_back(std::move(c));
    std::vector<SupplierListing> out;
    for (db::Row& s : list_suppliers(conn)) {
        // The id is copied out first because s is moved into the listing below. The contact list
        // can be moved out of the map as well, because each supplier comes up once.
        const std::int64_t id = s.integer("id");
        const auto count = counts.find(id);
        auto mine = contacts.find(id);
        out.push_back({.supplier = std::move(s),
                       .offerings = count == counts.end() ? 0 : count->second,
                       .contacts = mine == contacts.end() ? std::vector<db::Row>{} : std::move(mine->second)});
    }
    return out;
}

}  // namespace cw::suppliers
