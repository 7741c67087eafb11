/*
 * Turns a hand-over or a pre-order into an inventory event and, when it was paid, a linked sale,
 * and provides the readings and reversals around it. deliver is the centre: it checks the input,
 * then inside one unit of work releases what the person was owed, writes the event, moves their
 * vial snapshot and books the sale. The shared state is the inventory_event table, where
 * 'deliver_use' rows carry qty_out and 'reserve_owed' rows carry qty_reserved and qty_released.
 * What is owed is the difference of those two on rows whose status is not 'Closed', and the
 * release, the outlook and the cancellation must all keep to that reading.
 */
#include "app/clients/sales.h"

#include "app/clients/franchisee.h"

#include "app/core/dates.h"
#include "app/model/domain.h"
#include "app/books/finance.h"
#include "app/core/numbers.h"
#include "app/core/rounding.h"
#include "app/core/settings.h"
#include "app/core/text.h"
#include "app/model/titration.h"
#include "app/stock/inventory.h"
#include "app/stock/product_records.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace cw::sales {

// Stored inside the notes of paid pre-orders and searched for there by deliver_outlook. Changing
// the text would make existing reservations stop counting as prepaid.
const QString PREPAID_TAG = QStringLiteral("[prepaid]");

namespace {

// Below this, nothing is left to release and a reservation counts as fully released.
constexpr double TOLERANCE = 1e-9;

std::string duplicate_text(const PriorDelivery& p) {
    // "today" stands whatever the delivery date: the collision is with that same day.
    return (QStringLiteral("Already recorded ") + numbers::qty_text(p.qty_out) +
            QStringLiteral(" vial(s) to this person today at ") + p.created_at + QStringLiteral(" (“") + p.notes +
            QStringLiteral("”)."))
        .toStdString();
}

// The newest delivery from stock of this product to this person on `day`.
std::optional<PriorDelivery> same_day_delivery(db::Connection& conn, std::int64_t person_id,
                                               std::int64_t product_id, const QString& day) {
    // The date is matched as text, so `day` must be in the ISO form deliver writes. Reservations
    // are not looked at, so a pre-order on the same day is no duplicate.
    auto row = conn.query_one(
        "SELECT id, qty_out, notes, created_at FROM inventory_event WHERE movement_type = 'deliver_use' "
        "AND person_id = ? AND product_id = ? AND event_date = ? ORDER BY id DESC LIMIT 1",
        {person_id, product_id, day});
    if (!row) return std::nullopt;
    return PriorDelivery{.id = row->integer("id"),
                         .qty_out = row->opt_real("qty_out").value_or(0.0),
                         .notes = row->text_or_empty("notes"),
                         .created_at = row->text_or_empty("created_at")};
}

// The id settles the order of steps that share a starting week, so the ladder comes out the same
// on every read.
std::vector<titration::Step> ladder_steps(db::Connection& conn, std::int64_t template_id) {
    std::vector<titration::Step> steps;
    for (const db::Row& r : conn.query("SELECT week_start, weekly_dose_mg FROM dose_step WHERE template_id = ? "
                                       "ORDER BY week_start, id",
                                       {template_id}))
        steps.push_back({.week_start = static_cast<int>(r.integer("week_start")),
                         .weekly_dose_mg = r.real("weekly_dose_mg")});
    return steps;
}

// Carries the primary product's snapshot forward to `day` along the person's consumption
// and adds the delivered vials; any other product leaves the person row alone.
void move_snapshot(db::Connection& conn, std::int64_t person_id, std::int64_t product_id, double vials,
                   const QDate& day) {
    auto person = conn.query_one(
        "SELECT product_id, current_vials, weekly_dose_mg, last_opened_date, dose_template_id, "
        "titration_start_date FROM person WHERE id = ?",
        {person_id});
    // An empty optional never equals an id, so a person without a primary product is left alone
    // too.
    if (!person || person->opt_integer("product_id") != product_id) return;
    auto product = conn.query_one("SELECT strength_mg, shelf_life_days FROM product WHERE id = ?", {product_id});
    titration::StepsMap steps;
    // Only this person's own ladder is loaded; without a template the map stays empty.
    if (auto tid = person->opt_integer("dose_template_id")) steps[*tid] = ladder_steps(conn, *tid);
    const std::optional<double> left =
        franchisee::snapshot_on(conn, *person, steps, day, product ? &*product : nullptr, day);
    // The count and its date move together: 3 vials left on `day` plus 2 delivered are stored as 5
    // as of `day`. With the old date kept, consumption already taken off would be taken off again.
    // A remainder that cannot be worked out counts as zero.
    conn.exec("UPDATE person SET current_vials = ?, last_opened_date = ?, updated_at = datetime('now') "
              "WHERE id = ?",
              {left.value_or(0.0) + vials, dates::iso(day), person_id});
}

}  // namespace

// The base class is initialised before the member, so the message is built while `p` is still
// whole and only then is it moved into `prior`.
DuplicateDelivery::DuplicateDelivery(PriorDelivery p) : std::runtime_error(duplicate_text(p)), prior(std::move(p)) {}

namespace detail {

// Discharges reservations oldest first and returns how much was released, which is less than
// `vials` when less was owed. With 3 and 4 reserved, delivering 5 closes the first and leaves the
// second open with 2 of 4 released. It opens no unit of its own; deliver calls it inside one.
double release_owed(db::Connection& conn, std::int64_t person_id, std::int64_t product_id, double vials) {
    if (vials <= TOLERANCE) return 0.0;
    // A reservation without a status is open: only 'Closed' ends one.
    auto rows = conn.query(
        "SELECT id, qty_reserved, qty_released FROM inventory_event WHERE movement_type = 'reserve_owed' "
        "AND person_id = ? AND product_id = ? AND COALESCE(status, 'Open') <> 'Closed' ORDER BY event_date, id",
        {person_id, product_id});
    double remaining = vials;
    double taken = 0.0;
    for (const db::Row& r : rows) {
        if (remaining <= TOLERANCE) break;
        const double reserved = r.opt_real("qty_reserved").value_or(0.0);
        const double released = r.opt_real("qty_released").value_or(0.0);
        const double outstanding = reserved - released;
        // Passes over rows already released in full but never closed; they are left as they are.
        if (outstanding <= TOLERANCE) continue;
        const double take = std::min(outstanding, remaining);
        // The tolerance lets a reservation close when adding fractions falls a hair short of the
        // reserved figure.
        const bool closes = released + take >= reserved - TOLERANCE;
        // A partial release keeps the status it had, including a missing one, which still reads as
        // open.
        conn.exec("UPDATE inventory_event SET qty_released = ?, "
                  "status = CASE WHEN ? THEN 'Closed' ELSE status END WHERE id = ?",
                  {released + take, closes, r.integer("id")});
        remaining -= take;
        taken += take;
    }
    return taken;
}

}  // namespace detail

// Everything that can be refused on its face, meaning the figures and the duplicate, is tested
// before the unit opens, so those refusals leave the database untouched.
DeliverResult deliver(db::Connection& conn, const DeliverOptions& o) {
    // SQLite stores NaN as NULL: the event would carry no quantity and the snapshot none
    // either, and a price that is no number would record the delivery without its sale.
    numbers::checked(o.vials, QStringLiteral("The number of vials"));
    numbers::checked(o.unit_price, QStringLiteral("The unit price"));
    // A date that is missing or cannot be read becomes today. The event, the snapshot and the sale
    // all use this one day.
    const QDate day = dates::to_date(o.txn_date).value_or(dates::today());
    const QString day_text = dates::iso(day);
    const QString vials_text = numbers::qty_text(o.vials);
    // A note of blanks counts as none and gets the generated text; a real note is stored as typed,
    // without trimming.
    const bool custom_note = !o.notes.trimmed().isEmpty();

    DeliverResult result;
    // Two huge finite figures can still multiply to infinity.
    result.amount =
        numbers::checked(round_cents(o.unit_price.value_or(0.0) * o.vials), QStringLiteral("The sale's amount"));
    result.prepaid = !o.deliver_now;

    // Only hand-overs are tested. The exception carries the earlier delivery, and a caller can
    // repeat the call with allow_duplicate set to record a second one.
    if (o.deliver_now && !o.allow_duplicate) {
        if (auto prior = same_day_delivery(conn, o.person_id, o.product_id, day_text))
            throw DuplicateDelivery(std::move(*prior));
    }

    // The release, the event, the snapshot and the sale are one unit: no reservation is
    // discharged without the delivery that discharged it, and no delivery is left without
    // the sale it was paid with.
    db::UnitOfWork unit(conn);
    // Two texts are kept apart: base_note goes on the sale, while the event's note adds the
    // payment state and the quantity released.
    QString base_note;
    if (o.deliver_now) {
        // Runs before the insert because the event's note states the released quantity.
        result.released = detail::release_owed(conn, o.person_id, o.product_id, o.vials);
        base_note = custom_note ? o.notes : QStringLiteral("Delivered ") + vials_text + QStringLiteral(" vials");
        QString note = base_note;
        if (!o.paid) note += QStringLiteral(" (unpaid)");
        if (result.released > TOLERANCE)
            note += QStringLiteral(" · released ") + numbers::qty_text(result.released) + QStringLiteral(" owed");
        conn.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, person_id, qty_out, "
                  "status, notes) VALUES(?, ?, 'deliver_use', ?, ?, 'Closed', ?)",
                  {day_text, o.product_id, o.person_id, o.vials, note});
        // Read at once, because the sale inserted further down would change the last id.
        result.event_id = conn.last_insert_id();
        move_snapshot(conn, o.person_id, o.product_id, o.vials, day);
    } else {
        base_note = custom_note ? o.notes
                                : QStringLiteral("Pre-sold ") + vials_text + QStringLiteral(" vials (deliver later)");
        // The tag marks the reservation as paid for and is the only trace of payment on the event
        // itself.
        QString note = base_note + (o.paid ? QStringLiteral(" ") + PREPAID_TAG : QStringLiteral(" (unpaid pre-order)"));
        // qty_released is left empty, which every reader here takes as zero. The snapshot is not
        // moved, since nothing has been handed over yet.
        conn.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, person_id, qty_reserved, "
                  "status, notes) VALUES(?, ?, 'reserve_owed', ?, ?, 'Open', ?)",
                  {day_text, o.product_id, o.person_id, o.vials, note});
        result.event_id = conn.last_insert_id();
    }

    // A zero amount, from a missing price or from rounding, books no sale even when marked paid; 3
    // vials at 45.50 book 136.50. The event id ties the sale to its event, which is how
    // delete_event finds it.
    if (o.paid && result.amount > 0.0) {
        result.txn_id = finance::insert_txn(conn, {.txn_date = day_text,
                                                   .kind = QStringLiteral("sale"),
                                                   .amount_usd = result.amount,
                                                   .method = o.method,
                                                   .person_id = o.person_id,
                                                   .category = QStringLiteral("product"),
                                                   .notes = base_note,
                                                   .event_id = result.event_id});
    }
    unit.commit();
    return result;
}

// An unknown person gives an empty name and does not fail. Vials count hand-overs only, while
// money counts every linked sale: a delivery of 2 for 90 and a prepaid order of 4 for 180 give 1
// delivery, 2 vials and 270 booked.
OrderHistory order_history(db::Connection& conn, std::int64_t person_id) {
    OrderHistory history;
    if (const auto person = conn.query_one("SELECT name FROM person WHERE id = ?", {person_id}))
        history.name = person->text_or_empty("name");
    history.rows = customer_history(conn, person_id);
    for (const db::Row& r : history.rows) {
        if (r.text_or_empty("movement_type") == QStringLiteral("deliver_use")) {
            ++history.deliveries;
            history.vials += r.opt_real("vials").value_or(0.0);
        }
        history.booked += r.opt_real("amount_usd").value_or(0.0);
    }
    return history;
}

std::vector<DeliverPerson> deliver_people(db::Connection& conn) {
    std::vector<DeliverPerson> out;
    for (const db::Row& r : conn.query("SELECT id, name, product_id, kit_tier, wholesale_tier FROM person "
                                       "WHERE stage IN ('active', 'paused') ORDER BY name, id"))
        out.push_back({.id = r.integer("id"),
                       .name = r.text_or_empty("name"),
                       .product_id = r.opt_integer("product_id"),
                       .kit_tier = r.opt_text("kit_tier"),
                       .wholesale_tier = r.opt_integer("wholesale_tier")});
    return out;
}

// An unknown product is priced at 0.0, and deliver books no sale at that price.
double terms_price(db::Connection& conn, std::int64_t product_id, const std::optional<QString>& kit_tier,
                   std::optional<std::int64_t> wholesale_tier) {
    const auto product = products::product_row(conn, product_id);
    if (!product) return 0.0;
    return franchisee::eff_price_per_vial(*product, kit_tier, wholesale_tier, franchisee::wholesale_discounts(conn));
}

DeliverOutlook deliver_outlook(db::Connection& conn, std::optional<std::int64_t> person_id, std::int64_t product_id) {
    DeliverOutlook outlook;
    const auto stock = inventory::compute_stock(conn);
    // A product absent from the stock map leaves both stock figures at their defaults.
    if (const auto it = stock.find(product_id); it != stock.end()) {
        outlook.available_now = it->second.available_now;
        outlook.on_hand = it->second.physical;
    }
    // Without a person only the stock half is filled in.
    if (!person_id) return outlook;
    // A reservation without a status is open, as the release reads it.
    const auto owed = conn.query_one(
        "SELECT COALESCE(SUM(COALESCE(qty_reserved, 0) - COALESCE(qty_released, 0)), 0) AS owed, "
        "COALESCE(SUM(CASE WHEN instr(COALESCE(notes, ''), ?) > 0 "
        "THEN COALESCE(qty_reserved, 0) - COALESCE(qty_released, 0) ELSE 0 END), 0) AS prepaid "
        "FROM inventory_event WHERE movement_type = 'reserve_owed' AND person_id = ? AND product_id = ? "
        "AND COALESCE(status, 'Open') <> 'Closed'",
        {PREPAID_TAG, *person_id, product_id});
    // The sums have no GROUP BY, so exactly one row comes back even when nothing is reserved.
    // Prepaid is a part of owed, not an addition: a tagged reservation of 5 with 2 released and an
    // untagged one of 3 give 6 owed, 3 of it prepaid.
    outlook.owed = owed->real("owed");
    outlook.prepaid = owed->real("prepaid");
    return outlook;
}

// The person's own reservations are added because a delivery to them releases those first: 4
// available and 3 owed allow 7.
double deliverable(const DeliverOutlook& outlook) { return outlook.available_now + outlook.owed; }

// Delivering exactly the limit is still within it. This only answers the question; deliver does
// not call it.
bool beyond_deliverable(const DeliverOutlook& outlook, double vials) {
    return vials > 0.0 && vials > deliverable(outlook);
}

// Ends every open reservation of this product for this person and returns the vials that were
// still outstanding. Only inventory events are changed here.
double cancel_owed(db::Connection& conn, std::int64_t person_id, std::int64_t product_id,
                   const std::optional<QString>& reason) {
    QString marker = QStringLiteral(" \u00b7 cancelled");
    // A blank reason leaves the plain marker, without empty brackets.
    if (const auto why = text::non_blank(reason)) marker += QStringLiteral(" (") + *why + QStringLiteral(")");
    db::UnitOfWork unit(conn);
    // A reservation without a status is open, as in the replay and the owed list.
    const auto rows = conn.query(
        "SELECT id, qty_reserved, qty_released, notes FROM inventory_event WHERE movement_type = 'reserve_owed' "
        "AND person_id = ? AND product_id = ? AND COALESCE(status, 'Open') <> 'Closed' ORDER BY event_date, id",
        {person_id, product_id});
    double total = 0.0;
    for (const db::Row& r : rows) {
        const double reserved = r.opt_real("qty_reserved").value_or(0.0);
        const double outstanding = reserved - r.opt_real("qty_released").value_or(0.0);
        if (outstanding <= TOLERANCE) continue;
        // Raising the released quantity to the reserved one makes the outstanding part zero: 5
        // reserved with 2 released becomes 5 of 5 and adds 3 to the total. The marker is appended,
        // so the earlier note and any prepaid tag stay readable.
        conn.exec("UPDATE inventory_event SET qty_released = ?, status = 'Closed', notes = ? WHERE id = ?",
                  {reserved, r.text_or_empty("notes") + marker, r.integer("id")});
        total += outstanding;
    }
    unit.commit();
    return total;
}

EventDeletion delete_event(db::Connection& conn, std::int64_t event_id) {
    // The sale names the event, so it goes first; a refusal of either undoes both.
    db::UnitOfWork unit(conn);
    EventDeletion result;
    // Takes every transaction linked to the event, whatever its kind, and adds up what delete_txn
    // returns. An unknown event id deletes nothing.
    for (const db::Row& t : conn.query("SELECT id FROM finance_txn WHERE event_id = ? ORDER BY id", {event_id}))
        result.txns += finance::delete_txn(conn, t.integer("id"));
    conn.exec("DELETE FROM inventory_event WHERE id = ?", {event_id});
    unit.commit();
    return result;
}

// Newest first, for order_history and other callers. A pre-order shows its full reserved quantity
// even when partly released. The outer joins keep events that have no sale or no product row, with
// those columns empty.
std::vector<db::Row> customer_history(db::Connection& conn, std::int64_t person_id) {
    // At most one sale is linked to an event; should a second appear, the event still lists once
    // with the first. The sales' first ids are gathered once: looked up per event, with no
    // index of a sale's event, each of a long history's events read every sale (minutes on
    // ten years of books).
    return conn.query(
        "SELECT e.id, e.event_date, e.movement_type, e.status, e.notes, "
        "CASE e.movement_type WHEN 'deliver_use' THEN e.qty_out ELSE e.qty_reserved END AS vials, "
        "p.code AS product, t.amount_usd, t.method FROM inventory_event e "
        "LEFT JOIN product p ON p.id = e.product_id "
        "LEFT JOIN (SELECT event_id, MIN(id) AS id FROM finance_txn WHERE kind = 'sale' AND event_id IS NOT NULL "
        "GROUP BY event_id) s ON s.event_id = e.id "
        "LEFT JOIN finance_txn t ON t.id = s.id "
        "WHERE e.person_id = ? AND e.movement_type IN ('deliver_use', 'reserve_owed') "
        "ORDER BY e.event_date DESC, e.id DESC",
        {person_id});
}

}  // namespace cw::sales
