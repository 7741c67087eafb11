/*
 * Checks what is derived from stored orders: the fulfilment stage, lead times, expected arrival,
 * stock on its way and order totals. The rules for a single order run on rows built in memory,
 * while averages, incoming stock and totals run on a temporary database that each test fills for
 * itself. The parts build on each other: learned spans between dates feed the arrival estimate,
 * and the arrival estimate and the stage decide what counts as incoming stock. Dates and expected
 * figures are fixed, so the results do not depend on the day the tests run.
 */
#include "app/stock/orders.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace orders_tests {

using namespace cw;

namespace {

using test::Columns;

// An order row as the engines receive it, carrying only the given columns.
db::Row row_of(const Columns& cols) {
    // Names and values are filled in step, so a name and its value share the same index. A column
    // that isn't given is absent from the row altogether, which is a different case from one
    // holding NULL.
    auto names = std::make_shared<std::vector<QString>>();
    std::vector<db::Value> values;
    for (const auto& [name, value] : cols) {
        names->push_back(name);
        values.push_back(value);
    }
    return db::Row(names, values);
}

// Inserts a purchase order with the given columns (names are the test's own constants).
std::int64_t add_order(db::Connection& conn, const Columns& cols) { return test::insert_row(conn, "purchase_order", cols); }

// A received order of one supplier and channel, ordered 2026-01-01 and delivered `lead` days later.
void add_received(db::Connection& conn, db::Value supplier, db::Value channel, int lead,
                  db::Value status = "Received") {
    // The delivery day is calculated, so leads may cross a year or go backwards: 365 days give
    // 2027-01-01 and -5 gives 2025-12-27.
    const QDate ordered(2026, 1, 1);
    add_order(conn, {{"status", status},
                     {"supplier_id", supplier},
                     {"channel", channel},
                     {"ordered_date", "2026-01-01"},
                     {"delivered_date", ordered.addDays(lead).toString(Qt::ISODate)}});
}

std::int64_t add_product(db::Connection& conn, const char* code) {
    conn.exec("INSERT INTO product (code, name, active) VALUES (?, ?, 1)", {code, code});
    // Has to be read straight after the insert, since a later insert on the same connection would
    // replace the id.
    return conn.last_insert_id();
}

// Every value except the order may be NULL, which the incoming-stock test uses for lines without a
// product, a quantity or a kit size.
void add_line(db::Connection& conn, std::int64_t order, db::Value product, db::Value kits, db::Value per_kit) {
    conn.exec("INSERT INTO order_line (order_id, product_id, qty_kits, vials_per_kit) VALUES (?, ?, ?, ?)",
              {order, product, kits, per_kit});
}

// Failures are reported at the lines in here, so the text passed as what is the only sign of which
// range was wrong.
void expect_range(const orders::LeadRange& r, long long min, long long max, double avg, int n, const char* what) {
    EXPECT_EQ(r.min, min) << what;
    EXPECT_EQ(r.max, max) << what;
    EXPECT_DOUBLE_EQ(r.avg, avg) << what;
    EXPECT_EQ(r.n, n) << what;
}

}  // namespace

// Both overloads, for an optional number and for a raw database value, must agree that a missing,
// empty or zero kit size means 10. Returning 0 would make such a line count for no vials.
TEST(Orders, VialsPerKitCountsNullAndZeroAsTen) {
    EXPECT_EQ(orders::vials_per_kit(std::optional<double>()), 10.0);
    EXPECT_EQ(orders::vials_per_kit(std::optional<double>(0.0)), 10.0);
    EXPECT_EQ(orders::vials_per_kit(std::optional<double>(5.0)), 5.0);
    EXPECT_EQ(orders::vials_per_kit(db::Value()), 10.0);
    EXPECT_EQ(orders::vials_per_kit(db::Value("")), 10.0);
    EXPECT_EQ(orders::vials_per_kit(db::Value(0)), 10.0);
    EXPECT_EQ(orders::vials_per_kit(db::Value(20)), 20.0);
}

// Evidence on the order can put it ahead of its stored status: a tracking number makes an
// "Ordered" row Shipped, and a delivery date makes it Received. A paid date or an expected ship
// date does not advance a draft; a wallet address makes it "Awaiting payment", and a payment hash
// added to that makes it Paid. Empty text and NULL count as no evidence, and an unknown status
// such as "Cancelled" falls back to Draft.
TEST(Orders, StageFromTheMostAdvancedArtifact) {
    struct Case {
        Columns row;
        const char* want;
    };
    const std::vector<Case> cases = {
        {{{"status", "Ordered"}, {"tracking_number", "1Z9"}}, "Shipped"},
        {{{"status", "Ordered"}, {"delivered_date", "2026-02-01"}}, "Received"},
        {{{"status", "Received"}}, "Received"},
        {{{"status", "Draft"}, {"paid_date", "2026-02-01"}}, "Draft"},
        {{{"status", "Draft"}, {"expected_ship_date", "2026-02-01"}, {"ordered_date", "2026-01-20"}}, "Draft"},
        {{{"status", "Cancelled"}}, "Draft"},
        {{{"status", db::Value()}}, "Draft"},
        {{{"status", ""}}, "Draft"},
        {{}, "Draft"},  // a row without the column at all
        {{{"status", "Ordered"}}, "Sent"},
        {{{"status", "Shipped"}}, "Shipped"},
        {{{"status", "Draft"}, {"sent_date", "2026-01-02"}}, "Sent"},
        {{{"status", "Draft"}, {"wallet_address", "bc1q"}}, "Awaiting payment"},
        {{{"status", "Draft"}, {"wallet_address", "bc1q"}, {"payment_hash", "ab12"}}, "Paid"},
        {{{"status", "Ordered"}, {"tracking_number", ""}, {"payment_hash", db::Value()}}, "Sent"},
        {{{"status", "Shipped"}, {"delivered_date", ""}}, "Shipped"},
    };
    for (const auto& c : cases) {
        // Writes the row out as name=value pairs, since the cases have no titles and a failure
        // could not otherwise be traced to its row.
        QStringList shown;
        for (const auto& [k, v] : c.row) shown << k + "=" + v.as_text().value_or("NULL");
        EXPECT_EQ(orders::fulfillment_stage(row_of(c.row)), c.want) << shown.join(", ").toStdString();
    }
}

TEST(Orders, StatusForStage) {
    // The three stages between Draft and Shipped share the status "Ordered", so the stage can't be
    // recovered from the status alone. Unknown or empty stages become Draft.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Draft", "Draft"}, {"Sent", "Ordered"},     {"Awaiting payment", "Ordered"}, {"Paid", "Ordered"},
        {"Shipped", "Shipped"}, {"Received", "Received"}, {"Cancelled", "Draft"},  {"", "Draft"},
    };
    for (const auto& [stage, status] : cases) EXPECT_EQ(orders::status_for_stage(stage), status) << stage;
    // Saving the status kept in step with a stage never puts an order ahead of that stage:
    // an order carrying nothing but that status is derived at the stage or below it in rank.
    for (qsizetype rank = 0; rank < orders::FULFILLMENT_STAGES.size(); ++rank) {
        const QString& stage = orders::FULFILLMENT_STAGES[rank];
        const QString derived = orders::fulfillment_stage(row_of({{"status", orders::status_for_stage(stage)}}));
        // Paid, for example, is saved as "Ordered", which by itself reads back as Sent, a lower
        // rank.
        EXPECT_LE(orders::FULFILLMENT_STAGES.indexOf(derived), rank) << stage.toStdString();
        // indexOf() returns -1 for a name that isn't in the list, and that would pass the upper
        // bound above unnoticed.
        EXPECT_GE(orders::FULFILLMENT_STAGES.indexOf(derived), 0) << stage.toStdString();
    }
}

// Only the calendar day counts, so 09:30 on 1 January to 3 January is 2 days. A date that is
// missing, empty or in another format gives no lead and does not throw, so one bad row can't stop
// a caller that goes through many orders.
TEST(Orders, LeadOfOneOrder) {
    struct Case {
        db::Value ordered, delivered;
        std::optional<long long> want;
    };
    const std::vector<Case> cases = {
        {"2026-01-01", "2026-01-11", 10},
        {"2026-01-01", "2026-01-01", 0},
        {"2026-01-10", "2026-01-07", -3},  // kept here; the averages drop it
        {"2026-01-01 09:30:00", "2026-01-03", 2},
        {db::Value(), "2026-01-03", std::nullopt},
        {"2026-01-01", "", std::nullopt},
        {"01/01/2026", "2026-01-03", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orders::lead_days(row_of({{"ordered_date", c.ordered}, {"delivered_date", c.delivered}})), c.want)
            << c.ordered.as_text().value_or("NULL").toStdString();
    EXPECT_EQ(orders::lead_days(row_of({})), std::nullopt);
}

// Leads from 0 to 365 days count, both ends included; 400, 366 and -5 are dropped. Only received
// orders take part, so the 2-day and 3-day leads of the other two rows must not pull any average
// down.
TEST(Orders, LeadAveragesRangesAndSupplierStatsDropImplausibleLeads) {
    test::TempDb db;
    auto& conn = db.conn();
    conn.exec("INSERT INTO supplier (id, name) VALUES (1, 'North'), (2, 'South'), (3, 'East')");
    add_received(conn, 1, "US Warehouse", 10);
    add_received(conn, 1, db::Value(), 14);
    add_received(conn, 1, "US Warehouse", 400);  // mistyped year
    add_received(conn, 2, "China Warehouse", 0);  // delivered the day it was ordered
    add_received(conn, 2, "China Warehouse", -5);  // delivered before it was ordered
    add_received(conn, 3, db::Value(), 365);  // the longest span that still counts
    add_received(conn, 3, db::Value(), 366);
    add_received(conn, db::Value(), "US Warehouse", 20);     // no supplier: counts for the business only
    add_received(conn, 1, "US Warehouse", 2, "Shipped");     // not received
    add_received(conn, 1, "US Warehouse", 3, db::Value());    // status NULL reads 'Draft'
    conn.commit();

    struct Case {
        orders::LeadScope scope;
        std::optional<double> want;
    };
    // Over the whole business (10 + 14 + 0 + 365 + 20) / 5 = 81.8. "US Warehouse" has 10 and 20,
    // so 15, and supplier 1 has 10 and 14, so 12. An empty channel means no filter, not orders
    // without a channel, and a supplier without orders gives no value instead of 0.
    const std::vector<Case> cases = {
        {{}, 81.8},  // 10, 14, 0, 365, 20
        {{.channel = "US Warehouse"}, 15.0},
        {{.channel = ""}, 81.8},
        {{.supplier_id = 1}, 12.0},
        {{.channel = "US Warehouse", .supplier_id = 1}, 10.0},
        {{.supplier_id = 2}, 0.0},
        {{.supplier_id = 3}, 365.0},
        {{.supplier_id = 9}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orders::average_lead_days(conn, c.scope), c.want)
            << c.scope.channel.value_or("-").toStdString() << " / " << c.scope.supplier_id.value_or(0);

    auto range = orders::supplier_lead_range(conn, 1);
    ASSERT_TRUE(range);
    expect_range(*range, 10, 14, 12.0, 2, "supplier 1");
    // The 14-day order has no channel, so filtering by one leaves only the 10-day order and all
    // three figures become 10.
    range = orders::supplier_lead_range(conn, 1, QString("US Warehouse"));
    ASSERT_TRUE(range);
    expect_range(*range, 10, 10, 10.0, 1, "supplier 1, US");
    EXPECT_FALSE(orders::supplier_lead_range(conn, 1, QString("China Warehouse")));
    EXPECT_FALSE(orders::supplier_lead_range(conn, 9));

    auto stats = orders::supplier_lead_stats(conn);
    // The order without a supplier gets no entry of its own, though it does count in the business
    // average.
    ASSERT_EQ(stats.size(), 3u);
    expect_range(stats.at(1), 10, 14, 12.0, 2, "stats 1");
    ASSERT_EQ(stats.at(1).channels.size(), 2u);
    // Orders with a NULL channel are grouped under the empty string, so their lead is still
    // visible beside the named channels.
    expect_range(stats.at(1).channels.at(""), 14, 14, 14.0, 1, "stats 1, no channel");
    expect_range(stats.at(1).channels.at("US Warehouse"), 10, 10, 10.0, 1, "stats 1, US");
    expect_range(stats.at(2), 0, 0, 0.0, 1, "stats 2");
    expect_range(stats.at(3), 365, 365, 365.0, 1, "stats 3");

    // No order has a sent day, so the business lead is the ordered-to-delivered average.
    EXPECT_DOUBLE_EQ(*orders::effective_lead_days(conn), 81.8);

    // 2027-01-01 is the delivery day of the 365-day order. What remains for supplier 3 is the
    // 366-day one, which is out of range, so the supplier must disappear from the map and not show
    // up with a count of 0.
    conn.exec("DELETE FROM purchase_order WHERE supplier_id = 3 AND delivered_date = '2027-01-01'");
    conn.commit();
    stats = orders::supplier_lead_stats(conn);
    EXPECT_EQ(stats.count(3), 0u);  // only an implausible lead is left: absent
}

TEST(Orders, SegmentSpansAndTheBusinessLead) {
    test::TempDb db;
    auto& conn = db.conn();
    EXPECT_EQ(orders::effective_lead_days(conn), std::nullopt);
    // With no orders every segment is still in the map, with no average and a count of 0, so
    // looking one up by name works before anything has been learned.
    for (const auto& [name, span] : orders::fulfillment_spans(conn)) {
        EXPECT_EQ(span.avg, std::nullopt) << name.toStdString();
        EXPECT_EQ(span.n, 0) << name.toStdString();
    }
    EXPECT_EQ(orders::fulfillment_spans(conn).size(), orders::FULFILLMENT_SEGMENTS.size());

    // Gives one value to each segment: 2 days sent to paid, 2 paid to shipped, 4 shipped to
    // delivered, 6 paid to delivered and 8 sent to delivered.
    add_order(conn, {{"status", "Received"}, {"ordered_date", "2026-01-01"}, {"sent_date", "2026-01-01"},
                     {"paid_date", "2026-01-03"}, {"expected_ship_date", "2026-01-05"},
                     {"delivered_date", "2026-01-09"}});
    // Has no ship date, so it adds only to the segments that don't need one: 1 day sent to paid,
    // 10 paid to delivered and 11 sent to delivered.
    add_order(conn, {{"status", "Received"}, {"ordered_date", "2026-02-01"}, {"sent_date", "2026-02-01"},
                     {"paid_date", "2026-02-02"}, {"delivered_date", "2026-02-12"}});
    // Still open, and whatever its status: its sent-to-paid span counts.
    add_order(conn, {{"status", "Ordered"}, {"sent_date", "2026-03-01"}, {"paid_date", "2026-03-04"},
                     {"expected_ship_date", "2026-02-20"}});  // shipping before payment: a mistyped day
    // 516 days between sent and delivered, beyond the one-year limit that applies to these spans
    // as well.
    add_order(conn, {{"status", "Received"}, {"sent_date", "2025-01-01"}, {"delivered_date", "2026-06-01"}});
    conn.commit();

    const auto spans = orders::fulfillment_spans(conn);
    struct Want {
        const char* segment;
        std::optional<double> avg;
        int n;
    };
    // Each segment is averaged over the orders that have both of its dates, so the counts differ.
    // Dropping an implausible span affects that segment only: the open order loses its -12 days
    // from paid to shipped but keeps its 3 days from sent to paid.
    for (const auto& w : std::vector<Want>{{"sent_to_paid", 2.0, 3},   // 2, 1, 3
                                           {"paid_to_shipped", 2.0, 1},  // -12 dropped
                                           {"shipped_to_delivered", 4.0, 1},
                                           {"paid_to_delivered", 8.0, 2},  // 6, 10
                                           {"sent_to_delivered", 9.5, 2}}) {  // 8, 11; 516 dropped
        EXPECT_EQ(spans.at(w.segment).avg, w.avg) << w.segment;
        EXPECT_EQ(spans.at(w.segment).n, w.n) << w.segment;
    }
    // Once sent orders have been delivered, the result matches the sent-to-delivered average, (8 +
    // 11) / 2.
    EXPECT_EQ(orders::effective_lead_days(conn), 9.5);

    // A month of 13 can't be read as a date. Here that throws, whereas lead_days() quietly gives
    // no value, so callers of fulfillment_spans() have to expect one malformed row to fail the
    // whole call.
    add_order(conn, {{"sent_date", "2026-13-01"}, {"paid_date", "2026-03-04"}});
    conn.commit();
    EXPECT_THROW(orders::fulfillment_spans(conn), std::invalid_argument);
}

TEST(Orders, ArrivalFromTheFurthestAlongDate) {
    // Fills in every segment first and then sets the three that end in delivery. Most cases give
    // them different lengths, so the arrival date reveals which span was used.
    auto spans_with = [](std::optional<double> shipped, std::optional<double> paid, std::optional<double> sent) {
        orders::SegmentSpans s;
        for (const auto& seg : orders::FULFILLMENT_SEGMENTS) s[seg.name] = {};
        s["shipped_to_delivered"] = {shipped, shipped ? 1 : 0};
        s["paid_to_delivered"] = {paid, paid ? 1 : 0};
        s["sent_to_delivered"] = {sent, sent ? 1 : 0};
        return s;
    };
    // The cases pick entries from this list by index, so its order matters: 0 ordered, 1 sent, 2
    // paid, 3 expected to ship.
    const Columns all = {{"ordered_date", "2026-03-01"}, {"sent_date", "2026-03-02"}, {"paid_date", "2026-03-05"},
                         {"expected_ship_date", "2026-03-10"}};
    struct Case {
        const char* name;
        Columns row;
        orders::SegmentSpans spans;
        std::optional<QDate> want;
    };
    // The latest step that has a date decides, together with the span from that step to delivery.
    // Paid on 5 March plus 6.4 days rounds to 6 and gives 11 March. Halves go to the even number,
    // so 2.5 adds 2 days and 3.5 adds 4. A ship date without a learned span is used as it is, with
    // no fallback to the payment date, and an empty ship date is skipped.
    const std::vector<Case> cases = {
        {"ship + 2.5 rounds to the even 2", all, spans_with(2.5, 9, 9), QDate(2026, 3, 12)},
        {"ship + 3.5 rounds to 4", all, spans_with(3.5, 9, 9), QDate(2026, 3, 14)},
        {"ship with no learned span", all, spans_with(std::nullopt, 9, 9), QDate(2026, 3, 10)},
        {"paid", {all[0], all[1], all[2], {"expected_ship_date", ""}}, spans_with(1, 6.4, 9), QDate(2026, 3, 11)},
        {"sent", {all[0], all[1]}, spans_with(1, 1, 7), QDate(2026, 3, 9)},
        {"ordered uses the sent span", {all[0]}, spans_with(1, 1, 7), QDate(2026, 3, 8)},
        {"no dates", {{"status", "Ordered"}}, spans_with(1, 1, 7), std::nullopt},
        {"may lie in the past", {{"sent_date", "2020-01-01"}}, spans_with(1, 1, 7), QDate(2020, 1, 8)},
    };
    for (const auto& c : cases) EXPECT_EQ(orders::estimate_arrival(row_of(c.row), c.spans), c.want) << c.name;
    // A date that can't be read is an error, not a missing date; skipping it would give an
    // estimate based on an earlier step.
    EXPECT_THROW(orders::estimate_arrival(row_of({{"paid_date", "soon"}}), spans_with(1, 1, 1)),
                 std::invalid_argument);
}

TEST(Orders, StockOnItsWayPerProduct) {
    test::TempDb db;
    auto& conn = db.conn();
    // The current day is passed in, which keeps the number of days until arrival the same on every
    // run.
    const QDate today(2026, 3, 10);
    const auto x = add_product(conn, "XX10");
    const auto y = add_product(conn, "YY10");
    const auto z = add_product(conn, "ZZ10");
    // No order was ever delivered: every learned span is missing and adds 0 days.
    const auto shipped = add_order(conn, {{"status", "Shipped"}, {"tracking_number", "1Z"},
                                          {"expected_ship_date", "2026-03-09"}});  // due yesterday
    // With no learned span the arrival is the ship date itself, 15 March, five days after today.
    const auto paid = add_order(conn, {{"status", "Ordered"}, {"payment_hash", "ab"}, {"paid_date", "2026-03-01"},
                                       {"expected_ship_date", "2026-03-15"}});
    const auto legacy = add_order(conn, {{"status", "Ordered"}});  // no dates: arrival unknown
    const auto draft = add_order(conn, {{"status", "Draft"}, {"ordered_date", "2026-03-01"}});
    // Its status still says "Shipped", but the delivery date makes its stage Received, so it must
    // not count as on its way.
    const auto delivered = add_order(conn, {{"status", "Shipped"}, {"tracking_number", "2Z"},
                                            {"delivered_date", "2026-03-08"}});
    const auto received = add_order(conn, {{"status", "Received"}, {"sent_date", "2026-03-01"}});
    // Product x adds up to 2 * 10 + 0.5 * 10 + 1 * 10 = 35 vials. The last line has a NULL kit
    // size, which counts as 10 just like the zero.
    add_line(conn, shipped, x, 2, 10);
    add_line(conn, shipped, x, 0.5, 0);  // 0 vials per kit counts 10
    add_line(conn, paid, x, 1, db::Value());
    add_line(conn, paid, y, 3, 5);
    add_line(conn, paid, db::Value(), 4, 10);  // no product
    add_line(conn, paid, z, 0, 10);            // no vials
    add_line(conn, paid, z, db::Value(), 10);
    add_line(conn, legacy, z, 1, 10);
    // Each of these would add 70 vials to product y. The expected 15 therefore shows that drafts
    // and orders that have arrived are left out.
    for (auto o : {draft, delivered, received}) add_line(conn, o, y, 7, 10);
    conn.commit();

    const auto inflight = orders::open_order_incoming(conn, today);
    ASSERT_EQ(inflight.size(), 3u);
    EXPECT_EQ(inflight.at(x).vials, 35.0);
    // Product x has three lines on two orders; the count is of orders, not lines.
    EXPECT_EQ(inflight.at(x).orders, 2);
    // The shipped order was due yesterday, which is -1 day. Overdue stock is reported as 0, and it
    // comes before the other order's 5 days.
    EXPECT_EQ(inflight.at(x).soonest_days, 0);
    EXPECT_EQ(inflight.at(y).vials, 15.0);
    EXPECT_EQ(inflight.at(y).orders, 1);
    EXPECT_EQ(inflight.at(y).soonest_days, 5);
    EXPECT_EQ(inflight.at(z).vials, 10.0);
    // The paid order's two lines for z hold no vials, so that order is not counted and its arrival
    // in 5 days is not taken over. The order without dates still adds its 10 vials, with the
    // arrival left unknown.
    EXPECT_EQ(inflight.at(z).orders, 1);
    EXPECT_EQ(inflight.at(z).soonest_days, std::nullopt);
}

TEST(OrderTotals, EveryOrderNewestFirstWithTheTotalOrderTotalGives) {
    test::TempDb db;
    auto& conn = db.conn();
    const auto old_one = add_order(conn, {{"ordered_date", "2026-01-05"}, {"shipping_cost", 40.0}});
    // An order without lines must still be listed with zero kits and a zero total; a plain inner
    // join to the lines would lose it.
    const auto bare = add_order(conn, {{"ordered_date", "2026-02-01"}});  // no lines, no shipping
    const auto newest = add_order(conn, {{"ordered_date", "2026-03-01"}, {"shipping_cost", db::Value()}});
    // The oldest order gets two lines, so its kits and totals have to be summed: 2 + 0.5 = 2.5
    // kits, and 300 + 75 plus 40 shipping makes 415.
    for (const auto& [order, kits, total] : {std::tuple{old_one, 2.0, 300.0}, std::tuple{old_one, 0.5, 75.0},
                                             std::tuple{newest, 3.0, 210.0}})
        test::insert_row(conn, "order_line", {{"order_id", order}, {"qty_kits", kits}, {"line_total", total}});
    conn.commit();

    const auto rows = orders::orders_with_totals(conn);
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::pair<std::int64_t, double>> expected = {{newest, 3.0}, {bare, 0.0}, {old_one, 2.5}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].integer("id"), expected[i].first);
        EXPECT_DOUBLE_EQ(rows[i].real("kits"), expected[i].second);
        // The list and order_total() must give the same figure for each order, including those
        // with no lines or a NULL shipping cost.
        EXPECT_DOUBLE_EQ(rows[i].real("total"), orders::order_total(conn, expected[i].first));
    }
    // A fixed amount is needed as well, because the comparison in the loop would still pass if
    // both calculations were wrong in the same way.
    EXPECT_DOUBLE_EQ(rows[2].real("total"), 415.0);
}

}  // namespace orders_tests
