/*
 * Joins two independent reads: every_client works out one full row per client whatever the filters
 * are, and matching_ids asks the database which persons match and in what order. customer_list
 * walks those ids, looks each one up among the rows kept on the connection and adds the ones it
 * keeps to the totals. The two filters SQL does not decide, a due reorder and a missing contact,
 * become sets of ids tested during that walk. filter_choices is a separate read for the pickers.
 */
#include "app/clients/customers.h"

#include "app/clients/campaigns.h"
#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/model/titration.h"

#include <map>
#include <memory>
#include <set>
#include <unordered_map>

namespace cw::customers {

namespace {

// An alert with an urgency outside this set does not make its person match the needs_reorder
// filter.
const std::set<QString> REORDER_URGENCIES = {QStringLiteral("overdue"), QStringLiteral("due_now"),
                                             QStringLiteral("soon")};

// The ids of the persons the filters that the database can decide keep, by name, then id.
std::vector<std::int64_t> matching_ids(db::Connection& conn, const Filters& f) {
    // Both stage branches add a condition after WHERE, so each later filter can simply begin with
    // AND. The arguments are positional: every added '?' needs its value pushed at the same point.
    QString sql = QStringLiteral("SELECT p.id FROM person p WHERE ");
    db::Params args;
    if (f.stage) {
        sql += QStringLiteral("p.stage = ?");
        args.emplace_back(*f.stage);
    } else {
        sql += QStringLiteral("p.stage IN ('active', 'paused', 'archived')");
    }
    // In SQL a NULL flag equals neither 0 nor 1, so COALESCE is what lets the false case keep
    // persons whose is_distributor is empty.
    if (f.distributor)
        sql += *f.distributor ? QStringLiteral(" AND p.is_distributor = 1")
                              : QStringLiteral(" AND COALESCE(p.is_distributor, 0) = 0");
    if (const QString search = f.search.trimmed(); !search.isEmpty()) {
        // The ESCAPE clause belongs with contains_pattern: without it the backslashes that
        // function adds would be matched as ordinary characters.
        sql += QStringLiteral(" AND p.name LIKE ? ESCAPE '\\'");
        args.emplace_back(contains_pattern(search));
    }
    if (f.product_id) {
        sql += QStringLiteral(" AND p.product_id = ?");
        args.emplace_back(*f.product_id);
    }
    if (f.downline_of) {
        sql += QStringLiteral(" AND p.referred_by_person_id = ?");
        args.emplace_back(*f.downline_of);
    }
    // The id settles the order of persons with the same name. customer_list shows its rows in
    // exactly this order.
    sql += QStringLiteral(" ORDER BY p.name, p.id");
    std::vector<std::int64_t> ids;
    db::Statement rows(conn, sql, args);
    while (rows.step()) ids.push_back(rows.integer(0));
    return ids;
}

// Every client (an active, paused or archived person) as the list shows them, by person id:
// what the filters choose from.
struct Clients {
    bool dose_free = false;
    std::unordered_map<std::int64_t, CustomerRow> rows = {};
};

// Revenue and gross start from the primary product and grow with each stack item; only then is
// commission worked out, so it sees the whole gross. The client book, product facts and stack
// reader are set up once before the loop rather than per person.
Clients every_client(db::Connection& conn, const QDate& day) {
    const franchisee::ClientBook book(conn, day);
    const franchisee::ProductFactsById products = franchisee::product_facts(book.products);
    const auto product_of = [&products](const franchisee::Consumption& use) {
        return franchisee::facts_of(products, use);
    };
    franchisee::StackItems stacks(conn);
    Clients clients{.dose_free = book.free};
    // These are positions in the SELECT below, so both must change together. USE is 9, the first
    // of the CONSUMPTION_COLUMNS, which therefore stay last: a new column goes before %1 and its
    // name before USE.
    enum { ID, NAME, REFERRER, STAGE, DISTRIBUTOR, ACTIVATED, WHOLESALE, ELIGIBLE, PCT, USE };
    // Only the columns the row shows and its economics read, by position and in id order, which
    // is the order the stack items are stepped through.
    db::Statement person(conn, QStringLiteral("SELECT id, name, (SELECT r.name FROM person r WHERE r.id = "
                                              "person.referred_by_person_id), stage, is_distributor, activated_date, "
                                              "wholesale_tier, commission_eligible, commission_pct, %1 FROM person "
                                              "WHERE stage IN ('active', 'paused', 'archived') ORDER BY id")
                                   .arg(QLatin1String(franchisee::CONSUMPTION_COLUMNS)));
    while (person.step()) {
        const std::int64_t id = person.integer(ID);
        const franchisee::Consumption use = franchisee::read_consumption(person, USE);
        const franchisee::ProductFacts* product = product_of(use);
        const std::optional<QString> activation = person.opt_text(ACTIVATED);
        const std::optional<std::int64_t> tier = person.opt_integer(WHOLESALE);
        // Without a known primary product the figures start at zero, and the stack items can still
        // add to them.
        franchisee::PersonEconomics e =
            product ? book.use(use, id, activation, tier, *product) : franchisee::PersonEconomics{};
        int stack_count = 0;
        stacks.each_of(id, [&](const franchisee::Consumption& item) {
            // Counted before the product is looked up, so an item whose product is unknown shows
            // in the count but brings no money.
            ++stack_count;
            if (const franchisee::ProductFacts* p = product_of(item)) {
                const franchisee::PersonEconomics s = book.use(item, id, activation, tier, *p);
                e.revenue += s.revenue;
                e.gross += s.gross;
            }
        });
        // With a primary gross of 100 and stack items of 40, the gross passed here is 140. Moving
        // this above the stack loop would leave the 40 out of the commission while net still
        // counted it.
        const double commission = franchisee::commission_on(person.value(ELIGIBLE), person.value(PCT), e.gross);
        // Found once and used for the weekly dose, the on_ladder flag and the projected vials, so
        // the three agree within a row.
        const auto ladder = franchisee::ladder_of(use, book.steps);

        const QString stage = person.opt_text(STAGE).value_or(QString());
        clients.rows.emplace(
            id, CustomerRow{
                    .person_id = id,
                    .name = person.opt_text(NAME).value_or(QString()),
                    .referred_by = person.opt_text(REFERRER),
                    .stage = stage.isEmpty() ? QStringLiteral("active") : stage,
                    .distributor = person.opt_integer(DISTRIBUTOR).value_or(0) != 0,
                    .product_code = product ? std::optional<QString>(product->code) : std::nullopt,
                    .stack_count = stack_count,
                    .weekly_dose_mg = franchisee::effective_weekly_dose(use, ladder, book.day),
                    .on_ladder = ladder.has_value(),
                    .kit_tier = use.kit_tier && !use.kit_tier->isEmpty() ? *use.kit_tier : QStringLiteral("Unit"),
                    .vials_on_hand =
                        franchisee::snapshot_on(use, ladder, book.day, product, book.day, book.shelf).value_or(0.0),
                    .revenue = e.revenue,
                    .net = e.gross - commission,
                    .commission = commission,
                });
    }
    return clients;
}

const char KEPT_CLIENTS = 0;  // its address names the connection's slot for every client's row

// However many alerts a person has, they appear once, which makes the result a plain membership
// test for customer_list.
std::set<std::int64_t> needing_reorder(db::Connection& conn, const QDate& day) {
    std::set<std::int64_t> ids;
    for (const franchisee::ReorderAlert& alert : franchisee::reorder_alerts(conn, day))
        if (REORDER_URGENCIES.contains(alert.urgency)) ids.insert(alert.person_id);
    return ids;
}

}  // namespace

// Puts a backslash before each wildcard and wraps the result in '%'. For example a_b becomes
// %a\_b%, and 50% becomes %50\%%. The backslash is escaped too, since a typed one would otherwise
// change the meaning of the character after it.
QString contains_pattern(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\')) escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

CustomerList customer_list(db::Connection& conn, const Filters& filters, const std::optional<QDate>& today) {
    // Settled once, so the rows and the reorder alerts speak of the same day.
    const QDate day = dates::today_or(today);
    // Every client's row does not depend on the filters: worked out once for the database as
    // it stands and the day, and kept on the connection, a change of filter asks only which
    // persons match.
    const auto clients = franchisee::keep_on_client_book(
        conn, &KEPT_CLIENTS, day, [&] { return std::make_shared<const Clients>(every_client(conn, day)); });
    // No set means the filter is off. A set that is present but empty means nobody qualifies, and
    // the list comes out empty.
    std::optional<std::set<std::int64_t>> reorder;
    if (filters.needs_reorder) reorder = needing_reorder(conn, day);
    std::optional<std::set<std::int64_t>> unreachable;
    if (filters.no_contact) unreachable = campaigns::missing_contact_ids(conn);

    CustomerList list{.dose_free = clients->dose_free};
    // The order comes from these ids, as the kept rows sit in an unordered map.
    for (const std::int64_t id : matching_ids(conn, filters)) {
        if (reorder && !reorder->contains(id)) continue;
        if (unreachable && !unreachable->contains(id)) continue;
        const auto it = clients->rows.find(id);
        if (it == clients->rows.end()) continue;  // a stage the list never shows
        const CustomerRow& row = it->second;
        // Added only after the skips above, so the totals cover exactly the rows in the list.
        list.totals.count += 1;
        list.totals.vials_on_hand += row.vials_on_hand;
        list.totals.revenue += row.revenue;
        list.totals.net += row.net;
        list.totals.commission += row.commission;
        list.rows.push_back(row);
    }
    return list;
}

FilterChoices filter_choices(db::Connection& conn) {
    FilterChoices out{.products = products::active_products(conn, products::ProductOrder::ByTier)};
    // Persons without a referrer put NULL into the subquery. IN is not disturbed by that, but NOT
    // IN would then match nobody. No stage is asked for, so a referrer is offered whatever their
    // stage.
    for (const db::Row& r : conn.query(QStringLiteral(
             // The referrers are listed once and looked up: a check per person would scan every
             // person again for each of them.
             "SELECT u.id, u.name FROM person u WHERE u.id IN (SELECT referred_by_person_id FROM person) "
             "ORDER BY u.name, u.id")))
        out.uplines.push_back({.id = r.integer("id"), .name = r.text_or_empty("name")});
    return out;
}

}  // namespace cw::customers
