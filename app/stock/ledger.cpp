#include "app/stock/ledger.h"

#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/core/text.h"

#include <stdexcept>

namespace cw::ledger {

namespace {

QString day_or_refuse(const QString& text, const char* sentence) {
    const auto day = dates::to_date(text);
    if (!day || !dates::in_iso_range(*day)) throw std::invalid_argument(sentence);
    return dates::iso(*day);
}

}  // namespace

std::int64_t add_event(db::Connection& conn, const ManualEvent& e) {
    const QString day = day_or_refuse(e.event_date, "The event's date is not a date.");
    std::optional<QString> due;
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
    const std::int64_t id = conn.last_insert_id();
    unit.commit();
    return id;
}

void set_lot_source(db::Connection& conn, std::int64_t event_id, std::optional<std::int64_t> supplier_id,
                    const std::optional<QString>& batch) {
    db::UnitOfWork unit(conn);
    conn.exec("UPDATE inventory_event SET source_supplier_id = ?, batch_lot = ? WHERE id = ?",
              {supplier_id, batch ? text::trimmed_or_none(*batch) : std::nullopt, event_id});
    unit.commit();
}

}  // namespace cw::ledger
