// The Financials page's read and its report over a real database.
#include "app/ops/financials.h"

#include "app/core/dates.h"
#include "app/core/settings.h"
#include "support/db_checks.h"
#include "support/export_checks.h"
#include "support/temp_db.h"

#include <QDate>

#include <gtest/gtest.h>

#include <stdexcept>

namespace financials_tests {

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
TEST(Financials, TheReportPrintsEveryTextOfTheBooksAsWritten) {
    Books b;
    b.txn("2026-03-02", "sale", 1234.5, {.method = QString("Cash App"), .person_id = b.ana});
    b.txn("2026-03-03", "expense", 2000.0, {.category = QString("<b>fees</b> & more")});
    b.c.commit();

    const QString path = b.db.dir() + "/financials-2026-03.pdf";
    ASSERT_NO_THROW(financials::write_report_pdf(b.c, path, finance::Period("2026-03")));
    const QStringList pages = test::pdf_page_texts(path);
    ASSERT_EQ(pages.size(), 1);
    const QString text = pages[0].simplified();
    for (const QString& part : {QString("Financials \u2014 cash basis (2026-03)"), QString("Ana <&> Co"),
                                QString("<b>fees</b> & more"), QString("Net (cash) $-765.50"),
                                QString("Run-rate net / mo $200.00"), QString("By category"),
                                QString("Date Kind Who / What Category USD Method"), QString("$1,234.50 Cash App")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
    EXPECT_EQ(test::pdf_title(path), QString("Financials \u2014 cash basis (2026-03)"));

    const QString odd = b.db.dir() + "/odd.pdf";
    ASSERT_NO_THROW(financials::write_report_pdf(b.c, odd, finance::Period("<2026>")));
    EXPECT_TRUE(test::pdf_page_texts(odd).value(0).contains("(<2026>)"));
    EXPECT_THROW(financials::write_report_pdf(b.c, b.db.dir() + "/missing/report.pdf", finance::Period("2026-03")),
                 std::runtime_error);
}

// A year of daily sales runs over many pages; each page past the first opens with the
// transactions' column header.
TEST(Financials, TheReportRepeatsTheColumnHeaderOnEveryPage) {
    Books b;
    for (int day = 0; day < 365; ++day)
        b.txn(qPrintable(QDate(2025, 1, 1).addDays(day).toString(Qt::ISODate)), "sale", 10.0 + day,
              {.method = QString("Cash"), .person_id = b.ana});
    b.c.commit();
    const QString path = b.db.dir() + "/financials-2025.pdf";
    ASSERT_NO_THROW(financials::write_report_pdf(b.c, path, finance::Period("2025")));
    const QStringList pages = test::pdf_page_texts(path);
    ASSERT_GE(pages.size(), 5);
    EXPECT_TRUE(pages.front().contains("Cash in (sales)"));
    EXPECT_TRUE(pages.front().contains("2025-12-31")) << "newest first";
    for (int p = 1; p < pages.size(); ++p)
        EXPECT_TRUE(pages[p].simplified().startsWith("Date Kind Who / What Category USD Method"))
            << "page " << p + 1 << ": " << pages[p].left(120).toStdString();
    EXPECT_TRUE(pages.back().contains("2025-01-01"));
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

}  // namespace financials_tests
