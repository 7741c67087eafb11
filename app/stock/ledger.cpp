/*
 * Writes and reads inventory_event rows for manual stock entries, lot sources and opening
 * balances. Each writer refuses bad dates or quantities before it opens a unit of work, runs its
 * statements inside that unit and commits last, so a throw in between never reaches the commit. An
 * opening balance has no table of its own: it is the set of events carrying one fixed movement
 * type and label, and the functions that set, sum and list balances all select by that pair.
 */
#include "app/stock/ledger.h"

#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/core/text.h"

#include <stdexcept>

namespace cw::ledger {

namespace {

// Returns the day formatted again by dates::iso instead of the caller's text, so what is stored
// has one form. The sentence is thrown when parsing yields no day or one outside the ISO range.
QString day_or_refuse(const QString& text, const char* sentence) {
    const auto day = dates::to_date(text);
    if (!day || !dates::in_iso_range(*day)) throw std::invalid_argument(sentence);
    return dates::iso(*day);
}

// Type and label together mark an opening balance. Changing either would leave rows already stored
// under the old pair out of reach of the delete, the sum and the list below.
const QString OPENING_TYPE = QStringLiteral("starting_balance");
const QString OPENING_LABEL = QStringLiteral("Opening balance");

}  // namespace

std::int64_t add_event(db::Connection& conn, const ManualEvent& e) {
    const QString day = day_or_refuse(e.event_date, "The event's date is not a date.");
    std::optional<QString> due;
    // A blank due date counts as none and is stored as NULL; only text with something in it has to
    // be a date.
    if (const auto given = text::non_blank(e.due_date)) due = day_or_refuse(*given, "The due date is not a date.");
    // SQLite would store NaN as NULL: the row would move no stock at all. A removal is a
    // quantity out, never a negative quantity in.
    for (double q : {e.qty_in, e.qty_out, e.qty_reserved}) numbers::checked(q, QStringLiteral("The quantity"));

    db::UnitOfWork unit(conn);
    conn.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, person_id, source_label, qty_in, "
              "qty_out, qty_reserved, due_date, status, borrowable, notes) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {day, e.product_id, e.movement_type, e.person_id,
               e.source_label ? text::trimmed_or_none(*e.source_label) : std::nullopt, e.qty_in, e.qty_out,
               e.qty_reserved, due, e.status, e.borrowable ? 1 : 0,
               e.notes ? text::trimmed_or_none(*e.notes) : std::nullopt});
    // Read straight after the insert, because a later insert on the same connection would replace
    // the value.
    const std::int64_t id = conn.last_insert_id();
    unit.commit();
    return id;
}

void set_lot_source(db::Connection& conn, std::int64_t event_id, std::optional<std::int64_t> supplier_id,
                    const std::optional<QString>& batch) {
    db::UnitOfWork unit(conn);
    // Both columns are overwritten on each call, so passing no batch clears the stored one. SQLite
    // counts a matched row as changed even when its values stay the same, so saving identical
    // values again still passes the check below.
    conn.exec("UPDATE inventory_event SET source_supplier_id = ?, batch_lot = ? WHERE id = ?",
              {supplier_id, batch ? text::trimmed_or_none(*batch) : std::nullopt, event_id});
    // A lot deleted meanwhile must not look like a save.
    if (conn.changes() == 0) throw std::out_of_range("This lot no longer exists; nothing was saved.");
    unit.commit();
}

// Replaces by deleting and inserting, not by updating: setting 12 and then 15 leaves one row of
// 15, with a new id.
std::optional<std::int64_t> set_opening_balance(db::Connection& conn, std::int64_t product_id,
                                                std::optional<double> vials, const QString& as_of,
                                                const std::optional<QString>& notes) {
    // Text that is no date is refused with this sentence too, not the parser's.
    const auto as_of_day = dates::to_date_or_none(as_of);
    if (!as_of_day || !dates::in_iso_range(*as_of_day)) throw std::invalid_argument("The as-of date is not a date.");
    const QString day = dates::iso(*as_of_day);
    // A NaN count would pass neither test below and silently clear the balance instead.
    vials = numbers::checked(vials, QStringLiteral("The on-hand count"), numbers::Sign::Any);

    db::UnitOfWork unit(conn);
    // Tested inside the unit and ahead of the delete, so an unknown product gets this sentence and
    // loses no rows.
    if (!conn.scalar("SELECT 1 FROM product WHERE id = ?", {product_id}))
        throw std::invalid_argument("The selected product no longer exists.");
    // Runs whatever the count is, which is how none or 0 clears the balance. It removes every
    // matching row, so duplicates also collapse into the single insert below.
    conn.exec("DELETE FROM inventory_event WHERE product_id = ? AND movement_type = ? AND source_label = ?",
              {product_id, OPENING_TYPE, OPENING_LABEL});
    std::optional<std::int64_t> id;
    // A negative count gets this far because its sign was not checked; like 0 it inserts nothing,
    // and the returned id stays empty.
    if (vials && *vials > 0) {
        conn.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, source_label, qty_in, status, "
                  "notes) VALUES(?, ?, ?, ?, ?, 'Closed', ?)",
                  {day, product_id, OPENING_TYPE, OPENING_LABEL, *vials, notes ? text::trimmed_or_none(*notes) : std::nullopt});
        id = conn.last_insert_id();
    }
    unit.commit();
    return id;
}

double opening_balance_for(db::Connection& conn, std::int64_t product_id) {
    // TOTAL gives 0.0 over no rows, where SUM would give NULL.
    const auto sum = conn.scalar("SELECT TOTAL(qty_in) FROM inventory_event WHERE product_id = ? AND movement_type = ? "
                                 "AND source_label = ?",
                                 {product_id, OPENING_TYPE, OPENING_LABEL});
    return sum ? sum->as_real().value_or(0.0) : 0.0;
}

std::vector<OpeningBalance> opening_balances(db::Connection& conn) {
    std::vector<OpeningBalance> out;
    // The inner join leaves out an event whose product row is gone. Ordering by event id last
    // keeps several balances of one product in a stable order.
    for (const auto& r : conn.query("SELECT e.id, e.product_id, p.code, p.name, COALESCE(e.qty_in, 0) AS vials, "
                                    "e.event_date FROM inventory_event e JOIN product p ON p.id = e.product_id "
                                    "WHERE e.movement_type = ? AND e.source_label = ? ORDER BY p.tier, p.code, e.id",
                                    {OPENING_TYPE, OPENING_LABEL}))
        out.push_back({.event_id = r.integer("id"),
                       .product_id = r.integer("product_id"),
                       .code = r.opt_text("code").value_or(QString()),
                       .name = r.opt_text("name").value_or(QString()),
                       .vials = r.real("vials"),
                       .event_date = r.opt_text("event_date").value_or(QString())});
    return out;
}

}  // namespace cw::ledger
