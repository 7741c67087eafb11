/*
 * Each sentence is built by its own small function from figures that other modules compute, and
 * `briefing` lines the results up in a fixed order. The sentence functions return text, or nothing
 * when there is nothing to say, so the order lives in one place and a skipped sentence leaves no
 * gap. `briefing` settles the day once and hands it to the reorder alerts, the stock readings and
 * the prospect scores, so they describe the same date. The alerts are read once and split by
 * urgency into two sentences. Only `briefing`, `short_stock` and `pipeline_mix` touch the
 * connection; the rest is plain formatting.
 */
#include "app/clients/briefing.h"

#include "app/clients/scoring.h"
#include "app/core/dates.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/stock/inventory.h"
#include "app/stock/orders.h"
#include "app/stock/product_records.h"

#include <QStringList>

#include <set>

namespace cw::briefing {

namespace {

// How many names a sentence lists before it stops.
constexpr int LISTED = 6;

QString count(long long n) { return QString::number(n); }
QString whole(double v) { return numbers::whole_text(v); }

// Returns plain text rather than an optional, so the briefing opens with this sentence even when
// there are no active clients.
QString run_rate(const franchisee::MoneySummary& s) {
    return QStringLiteral("You have ") + count(s.active_count) + QStringLiteral(" active clients generating ") +
           money::usd_whole(s.active_revenue) + QStringLiteral("/mo revenue, ") + money::usd_whole(s.active_net) +
           QStringLiteral("/mo net profit.");
}

// The count and the vial total cover the whole list, while the names stop at LISTED. With 8
// entries the sentence says 8, names the first six, adds an ellipsis and still totals all eight.
std::optional<QString> owed(const std::vector<franchisee::OwedItem>& items) {
    if (items.empty()) return std::nullopt;
    QStringList listed;
    double total = 0.0;
    for (const franchisee::OwedItem& o : items) {
        if (listed.size() < LISTED)
            listed.append(o.name + QLatin1Char(' ') + numbers::qty_text(o.qty) + QLatin1Char(' ') + o.product_code);
        // Outside the `if` on purpose: entries past the sixth are not named but must still count
        // in the total.
        total += o.qty;
    }
    return QStringLiteral("\U0001F4E6 You owe product to ") + count(static_cast<long long>(items.size())) +
           QStringLiteral(": ") + listed.join(QStringLiteral(", ")) +
           (items.size() > LISTED ? QStringLiteral(" \u2026") : QString()) + QStringLiteral(" (") +
           numbers::qty_text(total) + QStringLiteral(" vials total).");
}

// The pointers point into `alerts`, so the result is valid only while that vector lives unchanged.
// The order of the alerts is kept, which decides who is among the names listed.
std::vector<const franchisee::ReorderAlert*> with_urgency(const std::vector<franchisee::ReorderAlert>& alerts,
                                                          const QString& urgency) {
    std::vector<const franchisee::ReorderAlert*> out;
    for (const franchisee::ReorderAlert& a : alerts)
        if (a.urgency == urgency) out.push_back(&a);
    return out;
}

// The number is that of every overdue alert, the names only those of the first six in alert order;
// with 9 overdue it says 9 and lists six.
std::optional<QString> out_of_product(const std::vector<franchisee::ReorderAlert>& alerts) {
    const auto overdue = with_urgency(alerts, QStringLiteral("overdue"));
    if (overdue.empty()) return std::nullopt;
    QStringList names;
    for (std::size_t i = 0; i < overdue.size() && i < LISTED; ++i) names.append(overdue[i]->name);
    return QStringLiteral("\u26a0 ") + count(static_cast<long long>(overdue.size())) +
           QStringLiteral(" client(s) are OUT or overdue: ") + names.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// Works as `out_of_product` does for the alerts marked due_now, with the days left after each
// name, as in "Name (5d)".
std::optional<QString> reorder_window(const std::vector<franchisee::ReorderAlert>& alerts) {
    const auto due = with_urgency(alerts, QStringLiteral("due_now"));
    if (due.empty()) return std::nullopt;
    QStringList names;
    for (std::size_t i = 0; i < due.size() && i < LISTED; ++i)
        names.append(due[i]->name + QStringLiteral(" (") + count(due[i]->days_until_runout) + QStringLiteral("d)"));
    return QStringLiteral("Reorder window open for ") + count(static_cast<long long>(due.size())) + QStringLiteral(": ") +
           names.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// What the orders in flight add to a short product's sentence: that it is being addressed.
QString in_flight(const orders::InflightSupply& inflight, std::int64_t product_id) {
    // Empty text when nothing is on the way, so `short_stock` can append the result without a
    // check of its own. Two orders of 30 vials, the soonest in 4 days, give " — 2 orders in flight
    // (30v, ~4d out), being addressed".
    const auto it = inflight.find(product_id);
    if (it == inflight.end() || it->second.orders == 0) return {};
    const orders::InflightProduct& f = it->second;
    QString text = QStringLiteral(" \u2014 ") + count(f.orders) + QStringLiteral(" order") +
                   (f.orders == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" in flight (") + whole(f.vials) +
                   QLatin1Char('v');
    // The days are optional; the closing bracket is added after this, so the text is balanced with
    // or without them.
    if (f.soonest_days) text += QStringLiteral(", ~") + count(*f.soonest_days) + QStringLiteral("d out");
    return text + QStringLiteral("), being addressed");
}

// A figure that is below zero, shown with its sign: "-2".
QString signed_whole(double v) { return (v < 0 ? QStringLiteral("-") : QStringLiteral("+")) + whole(v < 0 ? -v : v); }

// At most one sentence per product, in the order the stock reading yields them. Stock and orders
// in flight are both read for `day`, so the shortage and the supply meant to cover it belong
// together.
std::vector<QString> short_stock(db::Connection& conn, const QDate& day) {
    const auto stock = inventory::compute_stock(conn, day);
    const orders::InflightSupply inflight = orders::open_order_incoming(conn, day);
    std::set<std::int64_t> active;
    for (const products::ProductChoice& p : products::active_products(conn)) active.insert(p.id);
    std::vector<QString> out;
    for (const auto& [id, s] : stock) {
        // The stock reading can hold products that are not in the active list; those get no
        // sentence, however low they are.
        if (!active.contains(id)) continue;
        if (s.available_now < 0) {
            out.push_back(QStringLiteral("\u26a0 ") + s.product_code + QStringLiteral(": oversold \u2014 available now ") +
                          signed_whole(s.available_now) + QStringLiteral(" (physical ") + whole(s.physical) +
                          QStringLiteral(", reserved ") + whole(s.reserved) + QStringLiteral("). Borrowable buffer: ") +
                          whole(s.borrowable) + QLatin1Char('.') + in_flight(inflight, id));
        } else if (s.available_now <= 3) {
            // Reached only from 0 up to and including 3, since anything below zero took the branch
            // above. Exactly 0 therefore reads as "only 0 available now", not as oversold.
            out.push_back(s.product_code + QStringLiteral(": only ") + whole(s.available_now) +
                          QStringLiteral(" available now (+") + whole(s.borrowable) + QStringLiteral(" borrowable, ") +
                          whole(s.incoming) + QStringLiteral(" incoming).") + in_flight(inflight, id));
        }
    }
    return out;
}

// The prospect count and the money come from the summary, the hot/closing figure from `mix`.
// Statuses are looked up by their exact lower-case spelling, so 5 under "hot" and 2 under
// "closing" give 7.
QString pipeline(const franchisee::MoneySummary& s, const std::map<QString, int>& mix) {
    const auto of = [&](const char* status) {
        // A status nobody holds has no entry in the map, which counts as 0.
        const auto it = mix.find(QString::fromLatin1(status));
        return it == mix.end() ? 0 : it->second;
    };
    return QStringLiteral("Pipeline: ") + count(s.prospect_count) + QStringLiteral(" prospects worth ") +
           money::usd_whole(s.prospect_gross_weighted) + QStringLiteral("/mo weighted (") +
           money::usd_whole(s.prospect_gross_unweighted) + QStringLiteral(" if all close). ") +
           count(of("hot") + of("closing")) + QStringLiteral(" hot/closing.");
}

// Returns at the first flagged prospect, so one sentence at most, about the likeliest of those
// with a flag; likelier prospects without a flag are passed over.
std::optional<QString> heads_up(const std::vector<scoring::Score>& scores) {
    for (const scoring::Score& s : scores)  // best likelihood first
        if (s.flag) return QStringLiteral("Heads up: ") + s.name + QStringLiteral(" \u2014 ") + *s.flag;
    return std::nullopt;
}

}  // namespace

std::vector<QString> briefing(db::Connection& conn, const std::optional<QDate>& today) {
    return briefing(conn, franchisee::owed_to_people(conn), today);
}

std::vector<QString> briefing(db::Connection& conn, const std::vector<franchisee::OwedItem>& owed_items,
                              const std::optional<QDate>& today) {
    // Resolved once, so that a run across midnight cannot date the alerts and the stock
    // differently.
    const QDate day = dates::today_or(today);
    const franchisee::MoneySummary summary = franchisee::money_summary(conn);
    const std::vector<franchisee::ReorderAlert> alerts = franchisee::reorder_alerts(conn, day);

    std::vector<QString> out{run_rate(summary)};
    // The order in this list is the order of the sentences. All three are built before the loop
    // starts, and the empty ones are dropped here.
    for (const auto& line : {owed(owed_items), out_of_product(alerts), reorder_window(alerts)})
        if (line) out.push_back(*line);
    for (QString& line : short_stock(conn, day)) out.push_back(std::move(line));
    out.push_back(pipeline(summary, pipeline_mix(conn)));
    // The scores are asked for the same `day` as the alerts and the stock.
    if (const auto line = heads_up(scoring::score_prospects(conn, day))) out.push_back(*line);
    return out;
}

std::map<QString, int> pipeline_mix(db::Connection& conn) {
    std::map<QString, int> mix;
    // COALESCE replaces only NULL: an empty status stays a group under its own empty name, while a
    // status stored as 'unset' shares the group of the missing ones.
    for (const db::Row& r : conn.query(QStringLiteral("SELECT COALESCE(pipeline_status, 'unset') AS status, COUNT(*) AS n "
                                                      "FROM person WHERE stage = 'prospect' GROUP BY 1")))
        mix[r.text("status")] += static_cast<int>(r.integer("n"));
    return mix;
}

}  // namespace cw::briefing
