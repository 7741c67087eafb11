/*
 * Keeps a hand-entered history of past deliveries per client and estimates a client's tempo from
 * it. Writes are validated, then run in a unit of work that is committed last. client_cadence
 * feeds the stored rows, oldest first, to the position engine and returns a Tempo only if that
 * engine finds both a cadence and a rate; tempo_line words the result, and tool_inputs bundles all
 * of it with the pick lists.
 */
#include "app/clients/backfill.h"

#include "app/clients/position.h"
#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/core/text.h"

#include <cmath>
#include <stdexcept>

namespace cw::backfill {

namespace {

// The trailing space matters, since callers append WHERE or ORDER BY directly. The product is
// left-joined because a delivery may name none; its code is then empty.
const QString ROWS = QStringLiteral(
    "SELECT b.id, b.person_id, b.product_id, b.delivered_date, b.vials, b.notes, b.created_at, "
    "p.name AS person_name, pr.code AS product_code FROM client_backfill b JOIN person p ON p.id = b.person_id "
    "LEFT JOIN product pr ON pr.id = b.product_id ");

}  // namespace

// Refuses bad input by throwing std::invalid_argument before anything is inserted. The client and
// product are looked up inside the same unit as the insert.
std::int64_t add_backfill(db::Connection& conn, const NewBackfill& row) {
    const auto day = dates::to_date_or_none(row.delivered_date);
    if (!day || !dates::in_iso_range(*day)) throw std::invalid_argument("The delivery date is not a date.");
    // The sign is left to the next line, so 0 and -2 are refused with the same sentence.
    const double vials = numbers::checked(row.vials, QStringLiteral("The vial count"), numbers::Sign::Any);
    if (vials <= 0) throw std::invalid_argument("The vial count must be greater than 0.");

    db::UnitOfWork unit(conn);
    if (!conn.scalar("SELECT 1 FROM person WHERE id = ?", {row.person_id}))
        throw std::invalid_argument("The selected client no longer exists.");
    if (row.product_id && !conn.scalar("SELECT 1 FROM product WHERE id = ?", {*row.product_id}))
        throw std::invalid_argument("The selected product no longer exists.");
    // The parsed day is written back in ISO form rather than as typed, because the queries here
    // sort delivered_date as text. Notes pass through trimmed_or_none, and missing notes stay
    // NULL.
    conn.exec("INSERT INTO client_backfill(person_id, product_id, delivered_date, vials, notes) VALUES(?, ?, ?, ?, ?)",
              {row.person_id, row.product_id, dates::iso(*day), vials,
               row.notes ? text::trimmed_or_none(*row.notes) : std::nullopt});
    const std::int64_t id = conn.last_insert_id();
    unit.commit();
    return id;
}

// An unknown id is no error: nothing is deleted and the result is 0. The count is taken right
// after the DELETE, before the commit.
int delete_backfill(db::Connection& conn, std::int64_t backfill_id) {
    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM client_backfill WHERE id = ?", {backfill_id});
    const int deleted = conn.changes();
    unit.commit();
    return deleted;
}

// Newest delivery first, with the later entry first within a day. Without a person the filter and
// its parameter are both left out; they must go together, or placeholders and values no longer
// match.
std::vector<BackfillRow> backfill_rows(db::Connection& conn, std::optional<std::int64_t> person_id) {
    const QString where = person_id ? QStringLiteral("WHERE b.person_id = ? ") : QString();
    db::Params params;
    if (person_id) params.push_back(*person_id);
    std::vector<BackfillRow> out;
    for (const auto& r : conn.query(ROWS + where + QStringLiteral("ORDER BY b.delivered_date DESC, b.id DESC"), params))
        out.push_back({.id = r.integer("id"),
                       .person_id = r.integer("person_id"),
                       .product_id = r.opt_integer("product_id"),
                       .delivered_date = r.text("delivered_date"),
                       .vials = r.opt_real("vials").value_or(0.0),
                       .notes = r.opt_text("notes"),
                       .created_at = r.opt_text("created_at"),
                       .person_name = r.opt_text("person_name").value_or(QString()),
                       .product_code = r.opt_text("product_code")});
    return out;
}

// With a product, only rows naming it count, so deliveries stored without a product are left out;
// without one, all of the client's deliveries form a single history.
std::optional<Tempo> client_cadence(db::Connection& conn, std::int64_t person_id, std::optional<std::int64_t> product_id) {
    const QString product = product_id ? QStringLiteral("AND product_id = ? ") : QString();
    db::Params params{person_id};
    if (product_id) params.push_back(*product_id);
    std::vector<position::Delivery> history;
    for (const auto& r : conn.query(QStringLiteral("SELECT delivered_date, COALESCE(vials, 0) AS vials FROM client_backfill "
                                                   "WHERE person_id = ? ") +
                                        product + QStringLiteral("ORDER BY delivered_date, id"),
                                    params))
        history.push_back({r.opt_text("delivered_date").value_or(QString()), r.real("vials")});

    // The cadence and the revealed rate of the demand side decide alike whether there is one.
    const position::HistorySummary summary = position::summarise(history);
    const auto cadence = position::cadence_from(summary);
    const auto rate = position::revealed_rate_from(summary);
    // Either result missing means no tempo, which tempo_line turns into a request for more
    // deliveries.
    if (!cadence || !rate) return std::nullopt;
    // The span runs from the first delivery to the last, so 1 March to 31 March is 30 days.
    return Tempo{.vials_per_month = *rate,
                 .deliveries = summary.deliveries,
                 .span_days = dates::to_date(summary.first_day)->daysTo(cadence->last_delivery),
                 .first = summary.first_day,
                 .last = summary.last_day};
}

// The arguments fill %1, %2 and %3 in turn, so their order must follow the sentence.
QString tempo_line(const std::optional<Tempo>& tempo) {
    if (!tempo) return QStringLiteral("Add 2+ dated deliveries to estimate this client's tempo.");
    return QStringLiteral("Estimated tempo: ~%1 vials/month (%2 deliveries over %3 days).")
        .arg(numbers::qty_text(tempo->vials_per_month))
        .arg(tempo->deliveries)
        .arg(tempo->span_days);
}

// Only active and paused clients can be picked, while the rows cover everyone's deliveries. The
// tempo spans all products and stays unset when no client is given or the history yields none.
ToolInputs tool_inputs(db::Connection& conn, std::optional<std::int64_t> client) {
    ToolInputs in;
    in.products = products::active_products(conn, products::ProductOrder::ByTier);
    for (const auto& r : conn.query("SELECT id, name FROM person WHERE stage IN ('active', 'paused') ORDER BY name, id"))
        in.clients.push_back({.id = r.integer("id"), .name = r.opt_text("name").value_or(QString())});
    in.balances = ledger::opening_balances(conn);
    in.rows = backfill_rows(conn);
    if (client) in.tempo = client_cadence(conn, *client);
    return in;
}

}  // namespace cw::backfill
