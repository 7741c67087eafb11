/*
 * Counts the records that refer to a person, and deletes a person along with the rows held under
 * their id. A deletion reads the name, clears the owned tables, detaches referred people and
 * removes the person, all in one unit of work. A foreign key refusal on the way surfaces as
 * PersonInUse, whose message is ready to show.
 */
#include "app/clients/franchisee.h"

#include "app/core/text.h"

namespace cw::franchisee {

namespace {

int count(db::Connection& conn, const QString& sql, std::int64_t person_id) {
    // COUNT(*) gives one row even when nothing matches, so the result is dereferenced without a
    // check.
    return static_cast<int>(conn.scalar(sql, {person_id})->as_integer().value_or(0));
}

}  // namespace

PersonDependents person_dependents(db::Connection& conn, std::int64_t person_id) {
    return {.txns = count(conn, QStringLiteral("SELECT COUNT(*) FROM finance_txn WHERE person_id = ?"), person_id),
            .events = count(conn, QStringLiteral("SELECT COUNT(*) FROM inventory_event WHERE person_id = ?"), person_id),
            .downline = count(conn, QStringLiteral("SELECT COUNT(*) FROM person WHERE referred_by_person_id = ?"),
                              person_id)};
}

PersonInUse::PersonInUse(const QString& name)
    : std::runtime_error((name + QStringLiteral(" can't be deleted while other records refer to them (such as a "
                                                "packing slip, a backfilled delivery or a BTC record)."))
                             .toStdString()) {}

std::map<QString, int> delete_person(db::Connection& conn, std::int64_t person_id) {
    // Read up front for the refusal message; an unknown id or a blank name becomes "This person".
    const auto stored = conn.scalar(QStringLiteral("SELECT name FROM person WHERE id = ?"), {person_id});
    const QString name =
        text::non_blank(stored ? stored->as_text() : std::nullopt).value_or(QStringLiteral("This person"));

    // A sale refers to its ledger event, so the sales go before the events.
    static const char* const OWNED[] = {"pipeline_event", "stack_item", "finance_txn", "inventory_event"};
    std::map<QString, int> deleted;
    db::UnitOfWork unit(conn);
    try {
        for (const char* table : OWNED) {
            // The table names are this function's own constants.
            conn.exec(QStringLiteral("DELETE FROM %1 WHERE person_id = ?").arg(QLatin1String(table)), {person_id});
            deleted[QLatin1String(table)] = conn.changes();
        }
        // Referred people stay and only lose their referrer, before the row they point at goes.
        // Their number is not in the returned map.
        conn.exec(QStringLiteral("UPDATE person SET referred_by_person_id = NULL WHERE referred_by_person_id = ?"),
                  {person_id});
        conn.exec(QStringLiteral("DELETE FROM person WHERE id = ?"), {person_id});
    } catch (const db::Error& e) {
        // The unit puts back whatever was deleted before the refusal as it leaves.
        if (e.is_foreign_key()) throw PersonInUse(name);
        throw;
    }
    unit.commit();
    return deleted;
}

}  // namespace cw::franchisee
