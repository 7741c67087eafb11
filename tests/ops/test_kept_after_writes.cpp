// Every read an engine keeps on its connection, against a fresh read of the same file, after
// each of a few hundred random writes of every kind (ledger rows added, changed and removed,
// books, settings, people, orders, products, set-up deliveries), written from the reading
// connection (committed, rolled back, or read before it ends) and from another connection.
// The reading connection checks that every kept read names every table it reads.
#include "app/clients/customers.h"
#include "app/clients/franchisee.h"
#include "app/clients/growth.h"
#include "app/clients/people.h"
#include "app/clients/position.h"
#include "app/core/settings.h"
#include "app/ops/financials.h"
#include "app/stock/inventory.h"
#include "app/stock/orders.h"
#include "app/stock/sourcing_comparison.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

namespace kept_after_writes_tests {

using namespace cw;

// A fixed day stands in for the clock. The reads that take a day get this one on both connections,
// and day() draws its dates backwards from it, so the same seed gives the same history whenever
// the test runs.
const QDate TODAY(2026, 12, 17);

// The figures of a read as one text, numbers to the last bit.
class Figures {
public:
    // Hexfloat writes the exact bits of a double. Two sums that differ only in their last bit, and
    // would print alike in decimal, still give different texts. The space after each figure keeps
    // 1 followed by 23 apart from 12 followed by 3.
    Figures& operator<<(double v) {
        out_ << std::hexfloat << v << ' ';
        return *this;
    }
    // The integer overloads below end up here, so an id, a count and a flag share one form. The
    // hexfloat set by the double overload stays on the stream but changes only floating-point
    // output.
    Figures& operator<<(long long v) {
        out_ << v << ' ';
        return *this;
    }
    // On 64-bit Linux std::int64_t is long, a type of its own beside long long and int. Without
    // this overload such an id would fit several of the others equally well and the call would be
    // ambiguous.
    Figures& operator<<(std::int64_t v) { return *this << static_cast<long long>(v); }
    Figures& operator<<(int v) { return *this << static_cast<long long>(v); }
    Figures& operator<<(bool v) { return *this << static_cast<long long>(v); }
    // The quotes make an empty text visible as "" and keep it apart from the bare word none that
    // an empty optional writes.
    Figures& operator<<(const QString& v) {
        out_ << '"' << v.toStdString() << "\" ";
        return *this;
    }
    template <typename T>
    Figures& operator<<(const std::optional<T>& v) {
        // A held value goes on to the overload of its own type, so an optional double is still
        // written to the last bit. An empty one writes none, which no number and no quoted text
        // can look like.
        if (v) return *this << *v;
        out_ << "none ";
        return *this;
    }
    Figures& operator<<(const db::Row& row) {
        // Columns are walked by index, so a column added to the query is compared without a change
        // here. A value with no text form is written as NULL, which keeps the later columns in
        // their places.
        for (int i = 0; i < static_cast<int>(row.size()); ++i) *this << row.value(i).as_text().value_or("NULL");
        out_ << '\n';
        return *this;
    }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
};

// One engine read and the way to turn its answer into text. The same function runs on the reading
// connection and on a fresh one, so its text may depend only on what the connection can see, never
// on the connection itself.
struct KeptRead {
    const char* name;
    std::function<std::string(db::Connection&)> figures;
};

// The list is built at the first call and shared from then on. A new entry is picked up by
// read_all and expect_fresh without further change, but its name has to be unique because read_all
// uses it as a key.
const std::vector<KeptRead>& kept_reads() {
    static const std::vector<KeptRead> reads = {
        {"compute_stock",
         [](db::Connection& c) {
             Figures f;
             // The rows are written in the order the engine returns them, so a kept answer with
             // the right figures in another order also counts as different. TODAY is passed in,
             // which keeps the day out of the comparison.
             for (const auto& [id, s] : inventory::compute_stock(c, TODAY))
                 f << id << s.product_code << s.physical << s.reserved << s.available_now << s.borrowable
                   << s.available_if_borrowed << s.incoming;
             return f.text();
         }},
        {"owed_to_people",
         [](db::Connection& c) {
             Figures f;
             for (const franchisee::OwedItem& o : franchisee::owed_to_people(c))
                 f << o.person_id << o.name << o.product_code << o.qty << o.product_id;
             return f.text();
         }},
        {"orders_with_totals",
         [](db::Connection& c) {
             Figures f;
             // Whole rows go into the text, so every column the query returns is compared, not a
             // chosen few.
             for (const db::Row& r : orders::orders_with_totals(c)) f << r;
             return f.text();
         }},
        {"supplier_lead_stats",
         [](db::Connection& c) {
             Figures f;
             for (const auto& [supplier, lead] : orders::supplier_lead_stats(c)) {
                 // The supplier's own range comes first and its ranges per channel follow. A write
                 // that moves an order from one channel to another can leave the first unchanged
                 // and still show in the second.
                 f << supplier << lead.min << lead.max << lead.avg << lead.n;
                 for (const auto& [channel, range] : lead.channels)
                     f << channel << range.min << range.max << range.avg << range.n;
             }
             return f.text();
         }},
        {"products_overview",
         [](db::Connection& c) {
             Figures f;
             for (const suppliers::ProductSourcing& p : suppliers::products_overview(c).products) {
                 // Of the cheapest and the fastest offer only their presence is compared, together
                 // with the number of other suppliers. A change inside an offer that leaves it
                 // present does not show in this text.
                 f << p.product << static_cast<long long>(p.other_suppliers) << p.cheapest.has_value()
                   << p.fastest.has_value();
             }
             return f.text();
         }},
        {"pipeline",
         [](db::Connection& c) {
             Figures f;
             for (const people::PipelineRow& r : people::pipeline(c))
                 f << r.person_id << r.name << r.referred_by << r.status << r.suggested << r.flag << r.revenue
                   << r.weighted_profit;
             return f.text();
         }},
        {"customer_list",
         [](db::Connection& c) {
             Figures f;
             // The empty braces ask for the list with its default options, so one form of the call
             // is compared throughout.
             const customers::CustomerList list = customers::customer_list(c, {}, TODAY);
             f << list.dose_free;
             for (const customers::CustomerRow& r : list.rows)
                 f << r.person_id << r.name << r.referred_by << r.stage << r.distributor << r.product_code
                   << r.stack_count << r.weekly_dose_mg << r.on_ladder << r.kit_tier << r.vials_on_hand << r.revenue
                   << r.net << r.commission;
             return f.text();
         }},
        {"forecast",
         [](db::Connection& c) {
             Figures f;
             // A horizon of six months is fixed here so that both connections are asked for the
             // same forecast. The number of points is written before the points, so a series of
             // another length differs early in the text.
             const growth::Forecast fc = growth::forecast(c, {.levers = {.horizon_months = 6}}, TODAY);
             f << fc.active << fc.avg_revenue << fc.avg_net << fc.price_1 << fc.bac_ratio << fc.lead_days
               << fc.net_goal << static_cast<long long>(fc.points.size());
             for (const growth::MonthPoint& p : fc.points) f << p.vials_demand << p.revenue << p.net;
             return f.text();
         }},
        {"money_summary",
         [](db::Connection& c) {
             Figures f;
             const franchisee::MoneySummary m = franchisee::money_summary(c, TODAY);
             f << m.active_revenue << m.active_gross << m.active_net << static_cast<long long>(m.active_count)
               << m.active_monthly_vials << m.prospect_gross_weighted << static_cast<long long>(m.prospect_count);
             return f.text();
         }},
        {"demand sources",
         [](db::Connection& c) {
             Figures f;
             // The histories are compared key by key with their figures, while the default plans
             // are compared only by how many there are.
             const auto sources = position::load_demand_sources(c);
             sources->histories.each([&](const auto& key, const position::HistorySummary& h) {
                 f << key.first << key.second << h.deliveries << h.first_day << h.last_day << h.consumed;
             });
             f << static_cast<long long>(sources->default_plans.size());
             return f.text();
         }},
        {"financials",
         [](db::Connection& c) {
             Figures f;
             // The page is read with default options. Its transactions are reached through a
             // pointer and written line by line, so a stale list shows up even when the totals
             // above it happen to agree.
             const financials::PageRead page = financials::read_page(c, {});
             f << page.pnl.cash_in << page.pnl.cogs << page.pnl.expenses << page.pnl.net << page.run_rate_net
               << page.unbooked_orders << page.unbooked_total << page.years.join(',');
             for (const finance::TxnLine& t : *page.transactions) f << t.id << t.txn_date << t.kind << t.amount_usd;
             return f.text();
         }},
    };
    return reads;
}

using Rng = std::mt19937;

// Gives 0 to n - 1, both ends included, so the result can index a list of n entries directly. n
// must be at least 1, since a distribution from 0 to -1 is not defined; some_id therefore returns
// before drawing from an empty table.
int pick(Rng& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
// Gives 1.00 to 8.75 in steps of a quarter. The smallest draw is 1 + 0 + 0 and the largest 1 + 7 +
// 0.75. It is never zero, which the ledger update relies on to tell a used quantity column from an
// unused one, and quarters are exact in binary.
double vials(Rng& rng) { return 1 + pick(rng, 8) + 0.25 * pick(rng, 4); }
// Goes back 0 to 399 days, from 2026-12-17 to 2025-11-13, so the dates reach over more than a year
// and into two calendar years.
QString day(Rng& rng) { return TODAY.addDays(-pick(rng, 400)).toString(Qt::ISODate); }

// An id of `table` (the test's own constant), or none when it has no rows.
std::optional<std::int64_t> some_id(db::Connection& c, const QString& table, Rng& rng, const QString& where = "1") {
    // The default condition 1 is true for each row. A count always returns one row, so the result
    // of scalar can be dereferenced even when the table is empty.
    const auto n = c.scalar("SELECT count(*) FROM " + table + " WHERE " + where)->as_integer().value_or(0);
    if (n == 0) return std::nullopt;
    // With n rows the offset runs from 0 to n - 1, so a row is always there: for three rows it is
    // 0, 1 or 2. Without ORDER BY the row at an offset would be up to SQLite, and the same seed
    // could pick another one.
    return c.scalar("SELECT id FROM " + table + " WHERE " + where + " ORDER BY id LIMIT 1 OFFSET ?",
                    {pick(rng, static_cast<int>(n))})
        ->as_integer();
}

// Dereferences without a check, so the table must hold a product. seed adds four before the first
// call and no write in the list deletes one.
std::int64_t some_product(db::Connection& c, Rng& rng) { return *some_id(c, "product", rng); }
// The same holds for people: seed adds eight before any write runs, and the person write only adds
// or changes them.
std::int64_t some_person(db::Connection& c, Rng& rng) { return *some_id(c, "person", rng); }

// One kind of random change. run must not commit, because the test decides afterwards whether the
// work is read while pending, committed or rolled back, and seed gathers forty of them in one
// commit.
struct Write {
    const char* name;
    std::function<void(db::Connection&, Rng&)> run;  // leaves its work pending
};

// Active stands twice so that two draws in five give it. seed walks the list in order instead: its
// eight people become four active, two paused, one prospect and one archived.
const QStringList STAGES = {"active", "active", "paused", "prospect", "archived"};
// The ledger insert uses the movement to choose the one quantity column it fills: restock goes in,
// deliver_use and adjustment go out, reserve_owed is reserved.
const QStringList MOVES = {"restock", "deliver_use", "reserve_owed", "adjustment"};

const std::vector<Write>& writes() {
    static const std::vector<Write> all = {
        {"ledger insert",
         [](db::Connection& c, Rng& rng) {
             // One quantity is drawn and lands in a single column, the other two stay 0. A restock
             // of 2.25 gets qty_in 2.25 and no person, a deliver_use of 2.25 gets qty_out 2.25 and
             // some person. One row in four has a status, Pending for a restock and Closed for the
             // rest; the others have NULL.
             const QString move = MOVES[pick(rng, MOVES.size())];
             const double q = vials(rng);
             test::insert_row(c, "inventory_event",
                              {{"event_date", day(rng)},
                               {"product_id", some_product(c, rng)},
                               {"person_id", move == "restock" ? db::Value() : db::Value(some_person(c, rng))},
                               {"movement_type", move},
                               {"qty_in", move == "restock" ? q : 0.0},
                               {"qty_out", move == "deliver_use" || move == "adjustment" ? q : 0.0},
                               {"qty_reserved", move == "reserve_owed" ? q : 0.0},
                               {"status", pick(rng, 4) == 0 ? db::Value(QString(move == "restock" ? "Pending" : "Closed"))
                                                            : db::Value()}});
         }},
        {"ledger update",
         [](db::Connection& c, Rng& rng) {
             // An empty ledger leaves this step without a write. The CASE keeps a column that is 0
             // at 0, so a restock stays a restock and only its amount changes. Both amounts are
             // drawn even though at most one is used, and one row in three gets a released
             // quantity of 1.
             if (const auto id = some_id(c, "inventory_event", rng))
                 c.exec("UPDATE inventory_event SET qty_in = CASE WHEN qty_in > 0 THEN ? ELSE qty_in END, "
                        "qty_out = CASE WHEN qty_out > 0 THEN ? ELSE qty_out END, qty_released = ?, status = ? "
                        "WHERE id = ?",
                        {vials(rng), vials(rng), pick(rng, 3) == 0 ? 1.0 : 0.0,
                         pick(rng, 3) == 0 ? db::Value("Closed") : db::Value(), *id});
         }},
        {"ledger delete",
         [](db::Connection& c, Rng& rng) {
             // Events that a finance row points to are left alone. The IS NOT NULL matters: with a
             // single NULL in the list, NOT IN is never true in SQL and no event would ever be
             // picked.
             if (const auto id = some_id(c, "inventory_event", rng,
                                         "id NOT IN (SELECT event_id FROM finance_txn WHERE event_id IS NOT NULL)"))
                 c.exec("DELETE FROM inventory_event WHERE id = ?", {*id});
         }},
        {"book",
         [](db::Connection& c, Rng& rng) {
             // Books an entry by plain SQL, 10.0 to 87.5 dollars, with a person in half the draws
             // and no link to an order or a ledger event.
             const QStringList kinds = {"sale", "purchase", "expense"};
             test::insert_row(c, "finance_txn",
                              {{"txn_date", day(rng)},
                               {"kind", kinds[pick(rng, kinds.size())]},
                               {"amount_usd", 10.0 * vials(rng)},
                               {"person_id", pick(rng, 2) ? db::Value(some_person(c, rng)) : db::Value()},
                               {"category", pick(rng, 2) ? "supplies" : "shipping"}});
         }},
        {"book change",
         [](db::Connection& c, Rng& rng) {
             if (const auto id = some_id(c, "finance_txn", rng)) {
                 // Half the draws change the amount and half remove the row, so a kept total has
                 // to follow a deletion as well as an update.
                 if (pick(rng, 2)) c.exec("UPDATE finance_txn SET amount_usd = ? WHERE id = ?", {vials(rng), *id});
                 else c.exec("DELETE FROM finance_txn WHERE id = ?", {*id});
             }
         }},
        {"setting",
         [](db::Connection& c, Rng& rng) {
             // The values keep to narrow ranges: 7 to 26 days, 5 to 14 vials and a ratio of 0.5,
             // 1.5 or 2.5. The last case writes the same table under a key the other cases do not
             // touch, and the reads must still agree afterwards.
             switch (pick(rng, 5)) {
             case 0: settings::set_setting(c, "dosing_safe", pick(rng, 2) == 0); break;
             case 1: settings::set_setting(c, "reorder_buffer_days", 7 + pick(rng, 20)); break;
             case 2: settings::set_setting(c, "default_kit_vial_count", 5 + pick(rng, 10)); break;
             case 3: settings::set_setting(c, "bac_ratio", 0.5 + pick(rng, 3)); break;
             default: settings::set_setting(c, "a_note_nobody_reads", pick(rng, 1000)); break;
             }
         }},
        {"person",
         [](db::Connection& c, Rng& rng) {
             // One draw in three adds a person and returns; the other two change someone who is
             // already there. People are therefore added through the run but never removed.
             if (pick(rng, 3) == 0) {
                 test::insert_row(c, "person",
                                  {{"name", QString("P%1").arg(pick(rng, 100000))},
                                   {"stage", STAGES[pick(rng, STAGES.size())]},
                                   {"product_id", some_product(c, rng)},
                                   {"weekly_dose_mg", 1.0 + pick(rng, 5)},
                                   {"current_vials", vials(rng)},
                                   {"activated_date", day(rng)}});
                 return;
             }
             const auto id = some_person(c, rng);
             // Each case touches other columns of the same row: the stage, the dose, or the name
             // together with the product. A kept read has to notice each of them alone.
             switch (pick(rng, 3)) {
             case 0: c.exec("UPDATE person SET stage = ? WHERE id = ?", {STAGES[pick(rng, STAGES.size())], id}); break;
             case 1: c.exec("UPDATE person SET weekly_dose_mg = ? WHERE id = ?", {1.0 + pick(rng, 5), id}); break;
             default: c.exec("UPDATE person SET name = ?, product_id = ? WHERE id = ?",
                             {QString("Q%1").arg(pick(rng, 100000)), some_product(c, rng), id});
             }
         }},
        {"order",
         [](db::Connection& c, Rng& rng) {
             const QStringList statuses = {"Draft", "Ordered", "Paid", "Received"};
             // The coin is tossed only if there is an order, so an empty table always leads to an
             // insert. The status and the delivered day are set apart from each other, and by
             // plain SQL, so a Draft may carry a delivered day and no restock is written for a
             // Received one.
             if (const auto id = some_id(c, "purchase_order", rng); id && pick(rng, 2)) {
                 c.exec("UPDATE purchase_order SET status = ?, delivered_date = ? WHERE id = ?",
                        {statuses[pick(rng, statuses.size())], day(rng), *id});
                 return;
             }
             const auto supplier = some_id(c, "supplier", rng);
             // One order in three has no supplier, and so has each order if the table of suppliers
             // is empty. insert_row gives back the new id, which the line below needs.
             const auto order = test::insert_row(c, "purchase_order",
                                                 {{"supplier_id", pick(rng, 3) && supplier ? db::Value(*supplier) : db::Value()},
                                                  {"channel", pick(rng, 2) ? "China Warehouse" : "US Warehouse"},
                                                  {"status", statuses[pick(rng, statuses.size())]},
                                                  {"ordered_date", day(rng)},
                                                  {"shipping_cost", vials(rng)}});
             // The kits and the line total are drawn separately, so a line of 1 kit at 50 may
             // total 150. The reads only have to agree with each other, not with the arithmetic of
             // an invoice.
             test::insert_row(c, "order_line",
                              {{"order_id", order},
                               {"product_id", some_product(c, rng)},
                               {"qty_kits", 1 + pick(rng, 3)},
                               {"unit_cost", 50.0},
                               {"line_total", 50.0 * (1 + pick(rng, 3))}});
         }},
        {"product",
         [](db::Connection& c, Rng& rng) {
             // Changes planning figures without touching the ledger, so a read that derives from
             // both has to notice the product table on its own.
             c.exec("UPDATE product SET typical_vials_per_month = ?, reorder_lead_days = ? WHERE id = ?",
                    {vials(rng), 7 + pick(rng, 20), some_product(c, rng)});
         }},
        {"backfill",
         [](db::Connection& c, Rng& rng) {
             // A set-up delivery goes into its own table and leaves inventory_event as it is.
             test::insert_row(c, "client_backfill",
                              {{"person_id", some_person(c, rng)},
                               {"product_id", some_product(c, rng)},
                               {"delivered_date", day(rng)},
                               {"vials", vials(rng)}});
         }},
    };
    return all;
}

void seed(db::Connection& c, Rng& rng) {
    // Suppliers and products come before anything that refers to them: the people below already
    // draw a product.
    for (const char* name : {"Harbor Labs", "Copper Works"}) test::insert_row(c, "supplier", {{"name", name}});
    for (int i = 0; i < 4; ++i)
        test::insert_row(c, "product",
                         {{"code", i == 0 ? QString("TR60") : QString("K%1").arg(i)},
                          {"name", QString("Product %1").arg(i)},
                          {"active", 1},
                          {"strength_mg", 10.0},
                          {"typical_vials_per_month", 2.0}});
    // Stages go round the list by index, not by chance, so the data holds each stage whatever the
    // seed is.
    for (int i = 0; i < 8; ++i)
        test::insert_row(c, "person",
                         {{"name", QString("Client %1").arg(i)},
                          {"stage", STAGES[i % STAGES.size()]},
                          {"product_id", some_product(c, rng)},
                          {"weekly_dose_mg", 2.0},
                          {"current_vials", 3.0},
                          {"activated_date", "2026-01-05"}});
    c.commit();
    // Each third write, from i = 0 to i = 39, is the first in the list. That makes at least 14
    // ledger inserts among the 40, so ledger insert has to stay at index 0 of writes().
    for (int i = 0; i < 40; ++i) writes()[static_cast<std::size_t>(i % 3 == 0 ? 0 : pick(rng, writes().size()))].run(c, rng);
    // The fresh connection in expect_fresh sees only committed rows, so the seed must be committed
    // before the first comparison.
    c.commit();
}

// Keeps the text of each read under its name, so that two moments or two connections can be
// compared in one step and a difference shows which read it belongs to.
std::map<std::string, std::string> read_all(db::Connection& c) {
    std::map<std::string, std::string> out;
    for (const KeptRead& r : kept_reads()) out[r.name] = r.figures(c);
    return out;
}

void expect_fresh(db::Connection& reader, const QString& path, int step, const char* write) {
    // A connection opened here has kept nothing yet, so it has to derive its answers from the
    // file. Opening one for each call matters: reused, it would hold kept answers of its own.
    auto fresh = db::connect(path);
    for (const KeptRead& r : kept_reads()) {
        try {
            EXPECT_EQ(r.figures(reader), r.figures(*fresh)) << r.name << " after step " << step << " (" << write << ")";
        } catch (const std::logic_error& e) {
            ADD_FAILURE() << r.name << ": " << e.what();
        }
    }
}

TEST(KeptReads, EveryKeptReadEqualsAFreshReadThroughRandomWrites) {
    test::TempDb db;
    db::Connection& reader = db.conn();
    // The check is switched on before the seed and the first read, so no answer is kept on this
    // connection without having been checked.
    db::kept::check_tables_read(reader, true);
    // A second connection to the same file. Its commits reach the reader only through the
    // database, so the reader has to find out by itself that its kept answers are old.
    auto other = db.reopen();
    // The seed is fixed, so a step that fails fails again with the same write.
    Rng rng(20261217);
    seed(reader, rng);
    expect_fresh(reader, db.path(), 0, "seed");

    // Stops after the first step with a failure, since the following steps would only repeat the
    // same difference under other names.
    for (int step = 1; step <= 300 && !testing::Test::HasFailure(); ++step) {
        const Write& write = writes()[static_cast<std::size_t>(pick(rng, writes().size()))];
        // Half the writes come from the reader itself. Of all steps about a quarter are then read
        // while pending, about one in sixteen is rolled back unread, and the rest are committed.
        const bool own = pick(rng, 2) == 0;
        db::Connection& writer = own ? reader : *other;
        write.run(writer, rng);
        if (own && pick(rng, 2) == 0) {
            // Read before the work ends: what the reader sees of its own pending writes is what
            // a fresh read sees once they are committed; a rollback leaves the file as it was.
            const auto pending = read_all(reader);
            if (pick(rng, 3) == 0) {
                // The reads above have just kept answers that include the pending write. After the
                // rollback those answers describe rows that no longer exist, and the comparison at
                // the end of the step shows whether they were dropped.
                reader.rollback();
            } else {
                reader.commit();
                auto fresh = db::connect(db.path());
                EXPECT_EQ(pending, read_all(*fresh)) << "pending reads at step " << step << " (" << write.name << ")";
            }
        } else if (own && pick(rng, 4) == 0) {
            // Here nothing was read between the write and the rollback, so answers kept in earlier
            // steps must still match the file.
            reader.rollback();
        } else {
            writer.commit();
        }
        // Runs after each outcome, rolled back steps included, and leaves current answers kept on
        // the reader for the next write to make stale.
        expect_fresh(reader, db.path(), step, write.name);
    }
}

// A kept read that reads a table it does not name is found out while the check is on.
TEST(KeptReads, AReadOfATableNotNamedIsRefusedWhileChecking) {
    test::TempDb db;
    db::Connection& c = db.conn();
    // The address of TAG is the key under which the answer is kept. It is static so that the
    // address stays the same and belongs to this read alone for as long as the program runs.
    static const char TAG = 0;
    const auto read = [&] {
        // Names product as the only table while the derivation counts person, which is the
        // mismatch the test is about. The monostate fills the place of arguments, as this read has
        // none.
        return db::keep_derived(c, &TAG, {"product"}, std::monostate{},
                                [&] { return c.scalar("SELECT count(*) FROM person")->as_integer(); });
    };
    // With the check still off the mismatch goes unnoticed and the count is kept.
    EXPECT_NO_THROW(read());
    db::kept::check_tables_read(c, true);
    // A committed write to product, the one table named, makes the kept answer stale. Otherwise
    // the next call could return the kept count without running the query, and there would be no
    // read to check.
    c.exec("INSERT INTO product(code, name) VALUES ('X', 'X')");
    c.commit();
    try {
        read();
        ADD_FAILURE() << "the read of person was not found out";
    } catch (const std::logic_error& e) {
        // The message has to contain the name of the table, so that whoever sees it knows what to
        // add to the list.
        EXPECT_NE(std::string(e.what()).find("person"), std::string::npos) << e.what();
    }
}

}  // namespace kept_after_writes_tests
