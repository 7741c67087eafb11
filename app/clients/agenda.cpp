/*
 * Gathers dated obligations from six sources into one sorted list. agenda_items fixes today and
 * the horizon in a Collector, then hands it one reading function after another; each turns rows or
 * engine results into items through Collector::add, which drops days past the horizon and derives
 * days_out and urgency. Collector::run buffers the items of one reading and copies them out only
 * once it has finished, so a failing reading contributes nothing. The order in which the readings
 * run matters, because the final stable sort keeps it for items of equal date.
 */
#include "app/clients/agenda.h"

#include "app/clients/franchisee.h"
#include "app/clients/groupbuy.h"
#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/core/rounding.h"
#include "app/core/settings.h"
#include "app/stock/orders.h"
#include "app/stock/supplies.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <stdexcept>

namespace cw::agenda {

// The keys must match the strings urgency_of returns: the sort looks them up with at(), which
// throws on an unknown one, outside the protection of Collector::run.
const std::map<QString, int> URGENCY_ORDER = {
    {QStringLiteral("overdue"), 0}, {QStringLiteral("today"), 1}, {QStringLiteral("soon"), 2}, {QStringLiteral("later"), 3}};

// With SOON_DAYS at 3, -1 is overdue, 0 is today, 1 to 3 are soon and 4 is later.
QString urgency_of(long long days_out) {
    if (days_out < 0) return QStringLiteral("overdue");
    if (days_out == 0) return QStringLiteral("today");
    if (days_out <= SOON_DAYS) return QStringLiteral("soon");
    return QStringLiteral("later");
}

namespace {

// Used for a delivery only when the order has no estimate of its own and neither a learned nor a
// stored lead time is set.
constexpr double DEFAULT_LEAD_DAYS = 14.0;
const QString DASH_SEP = QStringLiteral(" \u2014 ");

// The agenda's own lenient reading of a stored day: its first ten characters as an ISO
// date; empty or unparsable text is no day, never an error.
std::optional<QDate> day_of(const db::Value& value) { return dates::to_date_or_none(value.as_text()); }

// Where the items of one reading go: the horizon decides what enters.
class Collector {
public:
    Collector(const QDate& today, const QDate& horizon) : today_(today), horizon_(horizon) {}

    const QDate& today() const { return today_; }
    bool within(const QDate& day) const { return day <= horizon_; }

    // There is a limit ahead but none behind, so a missed day stays on the list: with today at 10
    // June, 8 June gives days_out -2 and overdue. Callers rule out invalid dates before calling.
    void add(const QDate& day, const QString& kind, const QString& title, const QString& detail, const QString& nav) {
        if (!within(day)) return;
        const long long days = today_.daysTo(day);
        items_.push_back({.date = dates::iso(day), .days_out = days, .kind = kind, .title = title, .detail = detail,
                          .urgency = urgency_of(days), .nav_key = nav});
    }

    // Runs one kind's reading; whatever it throws drops that kind's items alone.
    void run(const std::function<void(Collector&)>& reading, std::vector<AgendaItem>& out) {
        // The buffer is shared by all readings, so it is emptied first; otherwise items left by a
        // reading that threw would be copied out with the next one's.
        items_.clear();
        try {
            reading(*this);
        } catch (const std::exception&) {
            // Items added before the throw are still in the buffer but never reach `out`.
            return;
        }
        out.insert(out.end(), items_.begin(), items_.end());
    }

private:
    QDate today_;
    QDate horizon_;
    std::vector<AgendaItem> items_;
};

// The reorder date is preferred and the run-out date stands in when it is invalid; an alert with
// neither is skipped. Weeks left are clamped, so -1.5 shows as 0.0w left.
void reorders(db::Connection& conn, Collector& c) {
    for (const franchisee::ReorderAlert& a : franchisee::reorder_alerts(conn, c.today())) {
        const QDate day = a.reorder_date.isValid() ? a.reorder_date : a.runout_date;
        if (!day.isValid()) continue;
        c.add(day, QStringLiteral("reorder"), a.name + DASH_SEP + QStringLiteral("reorder ") + a.product_code,
              QString::number(std::max(0.0, a.weeks_left), 'f', 1) + QStringLiteral("w left") + QStringLiteral(" of supply"),
              QStringLiteral("Customers"));
    }
}

// A lead-time setting as a number of days; stored text that is no number is refused, so the
// deliveries are left out rather than dated by a guess.
std::optional<double> lead_setting(db::Connection& conn, const QString& key) {
    // The invalid QVariant passed as default marks an absent setting, which is no error: the
    // caller falls back.
    const QVariant stored = settings::get_setting(conn, key, QVariant());
    if (!stored.isValid() || stored.isNull()) return std::nullopt;
    bool ok = false;
    // Only a variant that holds a double is converted. Another type leaves ok false and ends in
    // the throw below, as do NaN and infinity.
    const double days = stored.typeId() == QMetaType::Double ? stored.toDouble(&ok) : 0.0;
    if (!ok || !std::isfinite(days))
        throw std::invalid_argument("The setting " + key.toStdString() + " is not a number.");
    return days;
}

// Tries the learned lead time, then the stored setting, then the default, taking 0 as not set in
// the first two. The setting is read only when nothing was learned, so unusable text in it does no
// harm while a learned figure exists.
double fallback_lead_days(db::Connection& conn) {
    if (const auto learned = orders::effective_lead_days(conn); learned && *learned != 0.0) return *learned;
    if (const auto stored = lead_setting(conn, QStringLiteral("reorder_lead_days")); stored && *stored != 0.0)
        return *stored;
    return DEFAULT_LEAD_DAYS;
}

// Dates each open order by the orders engine's estimate, or else by its order or creation day plus
// the fallback lead. The lead is fetched before the loop, so a refused setting drops every
// delivery, even those with an estimate.
void deliveries(db::Connection& conn, Collector& c) {
    const orders::SegmentSpans spans = orders::fulfillment_spans(conn);
    const double lead = fallback_lead_days(conn);
    // A NULL status must be read as Draft here: a bare NULL <> 'Received' is not true in SQL and
    // would hide the row before fulfillment_stage could judge it.
    const auto candidates = conn.query(QStringLiteral(
        "SELECT * FROM purchase_order WHERE COALESCE(TRIM(delivered_date), '') = '' "
        "AND COALESCE(status, 'Draft') <> 'Received' "
        "ORDER BY id"));
    for (const db::Row& order : candidates) {
        const QString stage = orders::fulfillment_stage(order);
        if (stage == QLatin1String("Draft") || stage == QLatin1String("Received")) continue;
        std::optional<QDate> arrival = orders::estimate_arrival(order, spans);
        if (!arrival) {
            // An order without a readable ordered_date counts from its creation; with neither it
            // cannot be dated and is skipped. Ordered on 1 June with the default lead of 14, it is
            // expected on 15 June.
            std::optional<QDate> base = day_of(order.value("ordered_date"));
            if (!base) base = day_of(order.value("created_at"));
            if (!base) continue;
            arrival = dates::add_days(*base, round_half_even(lead));
        }
        // The horizon is tested here as well as in add, to spare the order-line query for orders
        // that would be dropped anyway.
        if (!arrival->isValid() || !c.within(*arrival)) continue;

        double vials = 0.0;
        QStringList codes;
        for (const db::Row& line : conn.query(QStringLiteral("SELECT l.qty_kits, l.vials_per_kit, p.code FROM order_line l "
                                                             "LEFT JOIN product p ON p.id = l.product_id "
                                                             "WHERE l.order_id = ? ORDER BY l.id"),
                                              {order.integer("id")})) {
            // Kits times vials per kit, summed over the lines: 2 kits of 10 and 1 of 5 make 25
            // vials. The left join keeps lines without a product, so their vials count although
            // they add no code.
            vials += line.opt_real("qty_kits").value_or(0.0) * orders::vials_per_kit(line.value("vials_per_kit"));
            if (const auto code = line.opt_text("code"); code && !codes.contains(*code)) codes.append(*code);
        }
        const QString what = codes.isEmpty() ? QStringLiteral("order") : codes.join(QStringLiteral(", "));
        const QString detail =
            vials != 0.0 ? numbers::whole_text(vials) + QStringLiteral(" vials \u00b7 ") + stage : stage;
        c.add(*arrival, QStringLiteral("delivery"), QStringLiteral("Delivery expected") + DASH_SEP + what, detail,
              QStringLiteral("Stock"));
    }
}

// Gives at most one item. The deadline is checked first, so progress is computed only for a
// campaign that will be shown. A blank name falls back to the product code, then to a fixed label.
void group_buy(db::Connection& conn, Collector& c) {
    const std::optional<db::Row> campaign = groupbuy::active_campaign(conn);
    if (!campaign) return;
    const std::optional<QDate> deadline = day_of(campaign->value("deadline"));
    if (!deadline || !c.within(*deadline)) return;
    const groupbuy::CampaignProgress progress = groupbuy::campaign_progress(conn, *campaign, c.today());
    QString name = campaign->text_or_empty("name").trimmed();
    if (name.isEmpty()) name = progress.product_code.value_or(QString()).trimmed();
    if (name.isEmpty()) name = QStringLiteral("Group buy");
    c.add(*deadline, QStringLiteral("group_buy"), QStringLiteral("Group buy deadline") + DASH_SEP + name,
          QString::number(progress.committed_kits) + QLatin1Char('/') + QString::number(progress.threshold) +
              QStringLiteral(" kits \u00b7 ") + (progress.on_track ? QStringLiteral("on track") : QStringLiteral("needs a push")),
          QStringLiteral("Group Buy"));
}

// A promo ending today is still listed. One without a product survives the left join and reads
// "any product"; a NULL or zero discount reads "promo" instead of a percentage.
void promos(db::Connection& conn, Collector& c) {
    for (const db::Row& promo : conn.query(QStringLiteral("SELECT lp.title, lp.discount_pct, lp.ends, p.code FROM local_promo lp "
                                                          "LEFT JOIN product p ON p.id = lp.product_id "
                                                          "WHERE lp.active = 1 AND lp.ends IS NOT NULL ORDER BY lp.id"))) {
        const std::optional<QDate> ends = day_of(promo.value("ends"));
        if (!ends || *ends < c.today()) continue;  // a promo that has ended is gone from the agenda
        const std::optional<double> discount = promo.opt_real("discount_pct");
        const QString off = discount && *discount != 0.0 ? numbers::whole_text(*discount) + QStringLiteral("% off")
                                                         : QStringLiteral("promo");
        const QString code = promo.opt_text("code").value_or(QStringLiteral("any product"));
        c.add(*ends, QStringLiteral("promo"), QStringLiteral("Promo ends") + DASH_SEP + promo.text_or_empty("title"),
              off + QStringLiteral(" \u00b7 ") + code, QStringLiteral("Promos"));
    }
}

// Unlike promos, a start day already past is kept and shows as overdue. Underscores in the status
// become spaces for display, and an empty status reads "prospect".
void prospects(db::Connection& conn, Collector& c) {
    for (const db::Row& person : conn.query(QStringLiteral("SELECT name, expected_start_date, pipeline_status FROM person "
                                                           "WHERE stage = 'prospect' AND expected_start_date IS NOT NULL "
                                                           "ORDER BY id"))) {
        const std::optional<QDate> start = day_of(person.value("expected_start_date"));
        if (!start) continue;
        QString status = person.text_or_empty("pipeline_status");
        status = status.isEmpty() ? QStringLiteral("prospect") : status.replace(QLatin1Char('_'), QLatin1Char(' '));
        c.add(*start, QStringLiteral("prospect"), QStringLiteral("Follow up") + DASH_SEP + person.text_or_empty("name"),
              QStringLiteral("expected start \u00b7 ") + status, QStringLiteral("Pipeline"));
    }
}

// Low stock has no date of its own, so it is dated today; the horizon is never before today, so
// these items always enter.
void supplies_low(db::Connection& conn, Collector& c) {
    for (const db::Row& supply : supplies::low_stock(conn))
        c.add(c.today(), QStringLiteral("supply"), QStringLiteral("Reorder supply") + DASH_SEP + supply.text_or_empty("name"),
              numbers::qty_text(supply.opt_real("qty_on_hand").value_or(0.0)) + QStringLiteral(" on hand \u00b7 reorder at ") +
                  numbers::qty_text(supply.opt_real("reorder_at").value_or(0.0)),
              QStringLiteral("Supplies"));
}

}  // namespace

std::vector<AgendaItem> agenda_items(db::Connection& conn, const std::optional<QDate>& today, int horizon_days) {
    const QDate day = dates::today_or(today);
    // A negative horizon is clamped to 0, which still admits today and everything overdue.
    Collector collector(day, day.addDays(std::max(0, horizon_days)));
    std::vector<AgendaItem> items;
    using Reading = void (*)(db::Connection&, Collector&);
    // This order is the tie-break among items of one date, so rearranging the list changes what
    // the user sees.
    for (const Reading reading : {reorders, deliveries, group_buy, promos, prospects, supplies_low})
        collector.run([&](Collector& c) { reading(conn, c); }, items);
    // ISO dates compare as text in calendar order. The sort has to be stable to keep the reading
    // order within a date.
    std::stable_sort(items.begin(), items.end(), [](const AgendaItem& a, const AgendaItem& b) {
        if (a.date != b.date) return a.date < b.date;
        return URGENCY_ORDER.at(a.urgency) < URGENCY_ORDER.at(b.urgency);
    });
    return items;
}

}  // namespace cw::agenda
