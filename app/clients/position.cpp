#include "app/clients/position.h"

#include "app/core/dates.h"
#include "app/core/rounding.h"
#include "app/core/text.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace cw::position {

namespace {

// Both sources as (person, product, day, vials), dated rows only.
const QString DELIVERIES = QStringLiteral(
    "SELECT person_id, product_id, delivered_date AS day, COALESCE(vials, 0) AS vials FROM client_backfill "
    "WHERE delivered_date IS NOT NULL AND delivered_date <> '' %1 "
    "UNION ALL SELECT person_id, product_id, event_date, COALESCE(qty_out, 0) FROM inventory_event "
    "WHERE movement_type = 'deliver_use' AND event_date IS NOT NULL AND event_date <> '' %1");

// Days and span of a history with at least two deliveries on different days.
struct Span {
    QDate first;
    QDate last;
    long long days = 0;
};

std::optional<Span> span_of(const HistorySummary& h) {
    if (h.deliveries < 2) return std::nullopt;
    const auto first = dates::to_date(h.first_day);
    const auto last = dates::to_date(h.last_day);
    if (!first || !last) return std::nullopt;
    const long long days = first->daysTo(*last);
    if (days <= 0) return std::nullopt;
    return Span{*first, *last, days};
}

double choose(const std::optional<double>& planned, const HistorySummary* history, std::optional<double> flat_rate) {
    if (planned) return *planned;
    if (history)
        if (auto r = revealed_rate_from(*history)) return *r;
    return flat_rate.value_or(0.0);
}

}  // namespace

HistorySummary summarise(const std::vector<Delivery>& history) {
    HistorySummary h;
    h.deliveries = static_cast<int>(history.size());
    if (history.empty()) return h;
    h.first_day = history.front().day;
    h.last_day = history.back().day;
    for (std::size_t i = 0; i + 1 < history.size(); ++i) h.consumed += history[i].vials;
    return h;
}

std::vector<Delivery> delivery_history(db::Connection& conn, std::int64_t person_id, std::int64_t product_id) {
    std::vector<Delivery> out;
    const QString where = QStringLiteral("AND person_id = ? AND product_id = ?");
    for (const auto& r : conn.query(QStringLiteral("SELECT day, vials FROM (") + DELIVERIES.arg(where) +
                                        QStringLiteral(") ORDER BY day, vials"),
                                    {person_id, product_id, person_id, product_id})) {
        out.push_back({r.text("day"), r.opt_real("vials").value_or(0.0)});
    }
    return out;
}

std::optional<DeliveryCadence> cadence_from(const HistorySummary& history) {
    const auto span = span_of(history);
    if (!span) return std::nullopt;
    const double interval = static_cast<double>(span->days) / (history.deliveries - 1);
    DeliveryCadence c;
    c.expected = span->last.addDays(static_cast<qint64>(round_half_even(interval)));
    c.interval_days = round_half_even(interval, 1);
    c.deliveries = history.deliveries;
    c.last_delivery = span->last;
    return c;
}

std::optional<DeliveryCadence> cadence_next_due(db::Connection& conn, std::int64_t person_id, std::int64_t product_id) {
    return cadence_from(summarise(delivery_history(conn, person_id, product_id)));
}

std::optional<double> revealed_rate_from(const HistorySummary& history) {
    const auto span = span_of(history);
    if (!span) return std::nullopt;
    return round_half_even(history.consumed / static_cast<double>(span->days) * 30.0, 2);
}

std::optional<double> revealed_rate(db::Connection& conn, std::int64_t person_id, std::int64_t product_id) {
    return revealed_rate_from(summarise(delivery_history(conn, person_id, product_id)));
}

double client_monthly_vials(db::Connection& conn, std::int64_t person_id, std::int64_t product_id,
                            std::optional<double> flat_rate, const std::optional<QString>& activation_day,
                            const std::optional<QDate>& today) {
    const auto planned = demand_plans::planning_rate(conn, product_id, activation_day, dates::today_or(today));
    if (planned) return *planned;
    const auto history = summarise(delivery_history(conn, person_id, product_id));
    return choose(std::nullopt, &history, flat_rate);
}

namespace {

const char KEPT_SOURCES = 0;  // its address names the connection's slot for the sources

// One source of every client's deliveries, in (person, product, day, vials) order; NULL
// vials read 0 and sort first, where they tie with 0. Each row's columns are read once, as it
// is stepped to, and its day kept as bytes: half a million deliveries are read on a visit after
// a delivery, and the reads, not the stepping, had been half the time.
class DeliveryStream {
public:
    DeliveryStream(db::Connection& conn, const QString& sql, const db::Params& params = {})
        : rows_(conn, sql, params) {
        next();
    }
    bool done() const { return done_; }
    // (person, product) of the current delivery; rows without either are passed over.
    const std::pair<std::int64_t, std::int64_t>& key() const { return key_; }
    std::string_view day() const { return day_; }
    double vials() const { return vials_; }
    void next() {
        do done_ = !rows_.step();
        while (!done_ && (rows_.is_null(0) || rows_.is_null(1)));
        if (done_) return;
        key_ = {rows_.integer(0), rows_.integer(1)};
        day_.assign(rows_.text_view(2));
        vials_ = rows_.is_null(3) ? 0.0 : rows_.real(3);
    }
    // Whether the current delivery comes before `other`'s in history order.
    bool before(const DeliveryStream& other) const {
        if (key_ != other.key_) return key_ < other.key_;
        if (day_ != other.day_) return day_ < other.day_;
        return vials_ < other.vials_;
    }

private:
    db::Statement rows_;
    bool done_ = false;
    std::pair<std::int64_t, std::int64_t> key_{};
    std::string day_;  // a stored day is short enough to stay inside the string
    double vials_ = 0.0;
};

// Sums the deliveries of both streams, merged in history order, into one summary per (person,
// product): each history summed exactly as delivery_history and summarise would sum it,
// without holding it.
void sum_histories(DeliveryStream& live, DeliveryStream& set_up, DemandSources& s) {
    std::optional<std::pair<std::int64_t, std::int64_t>> key;
    int deliveries = 0;
    double consumed = 0.0;
    double last_vials = 0.0;
    std::string first_day, last_day;
    auto flush = [&] {
        if (key) s.histories.add(*key, deliveries, first_day, last_day, consumed);
    };
    while (!live.done() || !set_up.done()) {
        DeliveryStream& from = live.done() || (!set_up.done() && set_up.before(live)) ? set_up : live;
        const double vials = from.vials();
        if (from.key() != key) {
            flush();
            key = from.key();
            deliveries = 0;
            consumed = 0.0;
            first_day.assign(from.day());
        } else {
            consumed += last_vials;
        }
        ++deliveries;
        last_vials = vials;
        last_day.assign(from.day());
        from.next();
    }
    flush();
}

DemandSources read_demand_sources(db::Connection& conn) {
    DemandSources s;
    for (auto& plan : demand_plans::default_plans(conn)) s.default_plans.emplace(plan.product_id, std::move(plan));
    // One pass over the deliveries of every client in history order. The live deliveries come
    // in the order of their own index and the few set-up ones sorted, merged as they are
    // summed: sorting the union in SQLite took four times reading it.
    DeliveryStream live(conn, QStringLiteral("SELECT person_id, product_id, event_date, qty_out FROM inventory_event "
                                             "WHERE movement_type = 'deliver_use' AND event_date IS NOT NULL AND "
                                             "event_date <> '' ORDER BY person_id, product_id, event_date, qty_out"));
    DeliveryStream set_up(conn, QStringLiteral("SELECT person_id, product_id, delivered_date, vials FROM client_backfill "
                                               "WHERE delivered_date IS NOT NULL AND delivered_date <> '' "
                                               "ORDER BY person_id, product_id, delivered_date, vials"));
    sum_histories(live, set_up, s);
    return s;
}

}  // namespace

void Histories::add(std::pair<std::int64_t, std::int64_t> key, int deliveries, std::string_view first_day,
                    std::string_view last_day, double consumed) {
    entries_.push_back({key, consumed, deliveries, static_cast<std::uint32_t>(days_.number(first_day)),
                        static_cast<std::uint32_t>(days_.number(last_day))});
}

std::optional<HistorySummary> Histories::of(std::int64_t person_id, std::int64_t product_id) const {
    const std::pair<std::int64_t, std::int64_t> key{person_id, product_id};
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), key,
                                     [](const Entry& entry, const auto& k) { return entry.key < k; });
    if (at == entries_.end() || at->key != key) return std::nullopt;
    return summary_of(*at);
}

HistorySummary Histories::summary_of(const Entry& entry) const {
    return {entry.deliveries, days_.text(entry.first_day), days_.text(entry.last_day), entry.consumed};
}

DemandSources load_histories_of(db::Connection& conn, std::vector<std::pair<std::int64_t, std::int64_t>> pairs) {
    DemandSources s;
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    if (pairs.empty()) return s;
    // The pairs travel as one bound JSON array of numbers, each looked up through the
    // deliveries' index: one statement however many alerts a view shows.
    QString list = QStringLiteral("[");
    for (const auto& [person, product] : pairs)
        list += QStringLiteral("[%1,%2],").arg(person).arg(product);
    list.back() = QLatin1Char(']');
    DeliveryStream live(conn,
                        QStringLiteral("SELECT e.person_id, e.product_id, e.event_date, e.qty_out FROM json_each(?) AS j "
                                       "JOIN inventory_event AS e ON e.person_id = json_extract(j.value, '$[0]') AND "
                                       "e.product_id = json_extract(j.value, '$[1]') WHERE e.movement_type = 'deliver_use' "
                                       "AND e.event_date IS NOT NULL AND e.event_date <> '' "
                                       "ORDER BY e.person_id, e.product_id, e.event_date, e.qty_out"),
                        {list});
    DeliveryStream set_up(conn,
                          QStringLiteral("SELECT b.person_id, b.product_id, b.delivered_date, b.vials FROM json_each(?) AS j "
                                         "JOIN client_backfill AS b ON b.person_id = json_extract(j.value, '$[0]') AND "
                                         "b.product_id = json_extract(j.value, '$[1]') WHERE b.delivered_date IS NOT NULL "
                                         "AND b.delivered_date <> '' "
                                         "ORDER BY b.person_id, b.product_id, b.delivered_date, b.vials"),
                          {list});
    sum_histories(live, set_up, s);
    return s;
}

std::shared_ptr<const DemandSources> load_demand_sources(db::Connection& conn) {
    // Read again only after a write: the deliveries of every client are a sort of half the ledger.
    // Shared, not copied: ten years of histories are hundreds of thousands of entries.
    return db::keep_derived(conn, &KEPT_SOURCES,
                            {"demand_plan", "demand_phase", "product", "client_backfill", "inventory_event"},
                            std::monostate{}, [&] { return std::make_shared<const DemandSources>(read_demand_sources(conn)); });
}

double client_monthly_vials(const DemandSources& sources, std::int64_t person_id, std::int64_t product_id,
                            std::optional<double> flat_rate, const std::optional<QString>& activation_day,
                            const std::optional<QDate>& today) {
    std::optional<double> planned;
    if (auto it = sources.default_plans.find(product_id); it != sources.default_plans.end())
        planned = demand_plans::rate_on(it->second, activation_day, dates::today_or(today));
    const auto history = sources.history_of(person_id, product_id);
    return choose(planned, history ? &*history : nullptr, flat_rate);
}

}  // namespace cw::position
