// The Financials page's read and its report over a real database.
#include "app/ops/financials.h"

#include "app/core/dates.h"
#include "app/core/settings.h"
#include "support/db_checks.h"
#include "support/export_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

using namespace cw;
using Id = std::int64_t;

namespace {

// A book whose run-rate is one active client buying 2 vials a month at $100 with no costs,
// in dose-free mode: $200 a month.
struct Books {
    test::TempDb db;
    db::Connection& c = db.conn();
    Id ana = 0, bo = 0;

    Books() {
        settings::set_setting(c, "dosing_safe", "1");
        settings::set_setting(c, "ship_cost_per_order", "0");
        settings::set_setting(c, "addin_cost_per_vial", "0");
        const Id p = test::insert_row(c, "product", {{"code", "P"}, {"price_unit", 100.0}, {"typical_vials_per_month", 2.0}});
        ana = test::insert_row(c, "person", {{"name", "Ana <&> Co"}, {"stage", "active"}, {"product_id", p}});
        bo = test::insert_row(c, "person", {{"name", "Bo"}, {"stage", "prospect"}});
        c.commit();
    }
    Id txn(const char* day, const char* kind, double amount, finance::TxnInput more = {}) {
        more.txn_date = QString(day);
        more.kind = QString(kind);
        more.amount_usd = amount;
        return finance::insert_txn(c, more);
    }
    Id order(const char* status, double lines, double shipping = 0) {
        const Id id = test::insert_row(c, "purchase_order", {{"status", status}, {"shipping_cost", shipping}});
        if (lines > 0) test::insert_row(c, "order_line", {{"order_id", id}, {"line_total", lines}});
        c.commit();
        return id;
    }
};

std::vector<Id> ids(const std::vector<finance::TxnLine>& rows) {
    std::vector<Id> out;
    for (const finance::TxnLine& r : rows) out.push_back(r.id);
    return out;
}

}  // namespace

// One read holds the period's figures, the run-rate, the orders paid for but not booked and
// the years of the books; the person and kind filters narrow the listed rows only.
TEST(Financials, OneReadHoldsThePeriodTheRunRateAndTheUnbookedOrders) {
    const dates::FixedToday today(QDate(2026, 3, 15));
    Books b;
    const Id sale = b.txn("2026-03-02", "sale", 500.0, {.person_id = b.ana});
    const Id late_sale = b.txn("2026-03-20", "sale", 40.0, {.person_id = b.bo});
    const Id expense = b.txn("2026-03-05", "expense", 60.0, {.category = QString("labels")});
    b.txn("2026-02-27", "sale", 1000.0);
    b.txn("2024-06-01", "purchase", 80.0);
    b.order("Draft", 700.0);       // no cash out yet
    b.order("Ordered", 300.0, 90.0);
    b.order("Received", 0.0);      // paid, but nothing to book
    const Id purchase = *finance::record_purchase_for_order(b.c, b.order("Shipped", 50.0));  // booked today

    const financials::PageRead all = financials::read_page(b.c, {.filter = {.period = finance::Period("2026-03")}});
    EXPECT_EQ(all.pnl.cash_in, 540.0);
    EXPECT_EQ(all.pnl.cogs, 50.0);
    EXPECT_EQ(all.pnl.expenses, 60.0);
    EXPECT_EQ(all.pnl.net, 430.0);
    EXPECT_NEAR(all.run_rate_net, 200.0, 1e-9);
    EXPECT_EQ(all.unbooked_orders, 2);
    EXPECT_EQ(all.unbooked_total, 390.0);
    EXPECT_EQ(ids(*all.transactions), (std::vector<Id>{late_sale, purchase, expense, sale}));
    EXPECT_EQ(all.years, (QStringList{"2026", "2024"}));
    EXPECT_TRUE(all.people.empty());

    const financials::PageRead narrowed = financials::read_page(
        b.c, {.filter = {.period = finance::Period("2026-03"), .person_id = b.ana, .kind = QString("sale")},
              .with_people = true});
    EXPECT_EQ(ids(*narrowed.transactions), (std::vector<Id>{sale}));
    EXPECT_EQ(narrowed.pnl.cash_in, 540.0);  // the figures cover the whole period
    ASSERT_EQ(narrowed.people.size(), 2u);
    EXPECT_EQ(narrowed.people[0].name, QString("Ana <&> Co"));
    EXPECT_EQ(narrowed.people[1].id, b.bo);

    // The run-rate is kept on the connection between reads, and a write is read again.
    b.c.exec("UPDATE person SET stage = 'active', product_id = ? WHERE id = ?",
             {b.c.scalar("SELECT id FROM product")->as_integer().value(), b.bo});
    b.c.commit();
    EXPECT_NEAR(financials::read_page(b.c, {}).run_rate_net, 400.0, 1e-9);

    // So are the books of the last filter: the same read again shares the kept rows, and a
    // committed write is read again, in the rows, the figures and the years.
    const financials::PageQuery march{.filter = {.period = finance::Period("2026-03")}};
    EXPECT_EQ(financials::read_page(b.c, march).transactions, financials::read_page(b.c, march).transactions);
    const Id refund = b.txn("2026-03-25", "expense", 5.0);
    b.c.commit();
    const financials::PageRead after = financials::read_page(b.c, march);
    EXPECT_EQ(ids(*after.transactions).front(), refund);
    EXPECT_EQ(after.pnl.expenses, 65.0);
    b.txn("2019-01-02", "sale", 1.0);
    b.c.commit();
    EXPECT_EQ(financials::read_page(b.c, march).years, (QStringList{"2026", "2024", "2019"}));
}

// The report prints the books' texts and the period key as written: nothing in them is markup.
TEST(Financials, TheReportEscapesEveryTextOfTheBooks) {
    Books b;
    b.txn("2026-03-02", "sale", 1234.5, {.method = QString("Cash App"), .person_id = b.ana});
    b.txn("2026-03-03", "expense", 2000.0, {.category = QString("<b>fees</b> & more")});

    const QString html = financials::report_html(b.c, finance::Period("2026-03"));
    EXPECT_TRUE(html.contains(QString("<h2>Financials \u2014 cash basis (2026-03)</h2>")));
    EXPECT_TRUE(html.contains(QString("Ana &lt;&amp;&gt; Co")));
    EXPECT_TRUE(html.contains(QString("&lt;b&gt;fees&lt;/b&gt; &amp; more")));
    EXPECT_FALSE(html.contains(QString("<b>fees</b>")));
    EXPECT_TRUE(html.contains(QString("<b>$-765.50</b>")));  // the net, negative
    EXPECT_TRUE(html.contains(QString("$200.00")));          // the run-rate
    EXPECT_TRUE(html.contains(QString("<td align=\"right\">$1,234.50</td>")));

    EXPECT_TRUE(financials::report_html(b.c, finance::Period("<2026>")).contains(QString("(&lt;2026&gt;)")));
}

TEST(Financials, ACancelledReportPdfLeavesTheChosenNameAlone) {
    Books b;
    for (int n = 0; n < 120; ++n) b.txn("2026-03-02", "sale", 10.0 + n);
    b.c.commit();
    const QString path = b.db.dir() + "/financials-2026-03.pdf";
    EXPECT_TRUE(test::cancel_leaves_path_alone(path, [&](const Progress& progress) {
        financials::write_report_pdf(b.c, path, finance::Period("2026-03"), progress);
    }));
}
