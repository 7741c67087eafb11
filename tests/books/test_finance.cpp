/*
 * Checks the ledger of sales, purchases and expenses: what an insert stores, which rows a period
 * selects, and the totals, listings and CSV files made from them. Rows are inserted into a
 * temporary database and read back through several functions that must agree, such as transactions
 * with transaction_lines, and period_pnl with period_totals. The listing's order, newest date
 * first and then the higher id, is shared by the rows, the lines and the exported file. Amounts
 * are mostly chosen so that their sums are exact or name the rows they came from.
 */
#include "app/core/csv.h"
#include "app/books/finance.h"
#include "support/temp_db.h"
#include "support/export_checks.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>

namespace finance_tests {

using namespace cw;
using cw::test::TempDb;
using finance::Period;

namespace {

std::int64_t add_person(db::Connection& c, const QString& name) {
    c.exec("INSERT INTO person(name, stage) VALUES(?, 'active')", {name});
    // The commit keeps the person out of the reach of a later rollback, which one of the tests
    // issues on this same connection.
    c.commit();
    return c.last_insert_id();
}

std::int64_t add_order(db::Connection& c) {
    c.exec("INSERT INTO purchase_order(channel) VALUES('US Warehouse')");
    c.commit();
    return c.last_insert_id();
}

}  // namespace

// The kinds decide which figure of the P&L a row lands in, and a sale keeps the method it was
// booked with: each method the pickers offer, 1099-K apps included, is its own total.
TEST(Finance, KindsFillTheirFiguresAndEachMethodKeepsItsOwnSales) {
    TempDb t;
    auto& c = t.conn();
    const double amounts[] = {100.0, 60.0, 15.0};
    // The amounts are matched to the kinds by position, so KINDS must begin with sale, purchase
    // and expense and hold no more than three entries. The net is then 100 - 60 - 15 = 25.
    for (int i = 0; i < finance::KINDS.size(); ++i)
        finance::insert_txn(c, {.txn_date = "2026-02-01", .kind = finance::KINDS[i], .amount_usd = amounts[i]});
    const auto pnl = finance::period_pnl(c, "2026-02");
    EXPECT_EQ(pnl.cash_in, 100.0);  // sales
    EXPECT_EQ(pnl.cogs, 60.0);      // purchases
    EXPECT_EQ(pnl.expenses, 15.0);
    EXPECT_EQ(pnl.net, 25.0);

    // The texts the deliver and convert forms store, each spelled as its picker entry.
    const QStringList stored{"BTC", "cash", "Venmo", "Cash App", "Zelle", "PayPal", "other"};
    std::map<QString, double> want;
    for (int i = 0; i < stored.size(); ++i) {
        // Each method gets a different amount, from 1 to 7, so two methods merged or swapped would
        // show up in the map.
        finance::insert_txn(c, {.txn_date = "2026-03-01", .kind = "sale", .amount_usd = i + 1.0, .method = stored[i]});
        want[stored[i]] = i + 1.0;
    }
    const auto by_method = finance::sales_by_method(c, "2026-03");
    EXPECT_EQ(by_method, want);
    for (const auto& [method, amount] : by_method) EXPECT_TRUE(finance::METHODS.contains(method)) << method.toStdString();
    // A 1099-K form is matched with the sales of its app by name.
    for (const auto& app : finance::PROCESSORS_1099K) EXPECT_TRUE(by_method.contains(app)) << app.toStdString();
}

TEST(Finance, InsertStoresExactlyWhatIsGivenAndCommits) {
    TempDb t;
    auto& c = t.conn();
    auto person = add_person(c, "Ana");
    auto id = finance::insert_txn(c, {.txn_date = "2026-03-04", .kind = "sale", .amount_usd = 40.0,
                                      .method = " Venmo ", .person_id = person, .notes = "two\nlines"});
    // A second connection sees the row only if insert_txn has committed it.
    auto other = t.reopen();
    auto row = other->query_one("SELECT * FROM finance_txn WHERE id = ?", {id}).value();
    EXPECT_EQ(row.text("method"), " Venmo ");  // no trimming
    EXPECT_EQ(row.real("amount_usd"), 40.0);
    EXPECT_EQ(row.integer("person_id"), person);
    EXPECT_EQ(row.text("notes"), "two\nlines");
    // Fields left out of the input are stored as NULL, not as an empty text or a zero.
    for (const char* col : {"btc_amount", "order_id", "event_id", "category", "doc_path", "ext_ref", "supply_id"})
        EXPECT_TRUE(row.is_null(col)) << col;

    // The database is the only judge of a row.
    EXPECT_THROW(finance::insert_txn(c, {.kind = "sale", .amount_usd = 1.0}), db::Error);
    // Ends any transaction that the failed insert left open, so that the next insert starts
    // afresh.
    c.rollback();
    try {
        // No person has the id 999, so the row breaks the foreign key. This tells a bad reference
        // apart from the missing date tried before.
        finance::insert_txn(c, {.txn_date = "2026-03-04", .kind = "sale", .amount_usd = 1.0, .person_id = 999});
        ADD_FAILURE() << "a missing person was accepted";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.is_foreign_key());
    }
    c.rollback();
    EXPECT_EQ(c.scalar("SELECT count(*) FROM finance_txn")->as_integer(), 1);
}

TEST(Finance, PeriodsSelectTheirRows) {
    TempDb t;
    auto& c = t.conn();
    // Each sale's amount is a distinct power of two, so a sum names the rows it holds.
    const QStringList days{"2025-12-31", "2026-01-01", "2026-01-15", "2026-02-28",
                           "2026-03-31", "2026-04-01", "2027-01-01"};
    // The amounts run 1, 2, 4 up to 64, which makes 127 for all seven. The year 2026 gives 62,
    // because the first and the last day lie in other years.
    for (int i = 0; i < days.size(); ++i)
        finance::insert_txn(c, {.txn_date = days[i], .kind = "sale", .amount_usd = double(1 << i)});
    struct Case { Period period; double sum; QString key; };
    // An empty text selects everything, as all does, but keeps its own key. Spaces around a year
    // are ignored when rows are selected, yet remain in the key. Both ends of a pair belong to it:
    // 2026-01-01 to 2026-03-31 sums to 2 + 4 + 8 + 16 = 30.
    for (const auto& k : std::vector<Case>{
             {Period(), 127, "all"},
             {Period("all"), 127, "all"},
             {Period(""), 127, ""},
             {Period(std::optional<QString>()), 127, "all"},
             {Period("2026"), 2 + 4 + 8 + 16 + 32, "2026"},
             {Period("  2026 "), 2 + 4 + 8 + 16 + 32, "  2026 "},
             {Period("2026-01"), 2 + 4, "2026-01"},
             {Period("2026-05"), 0, "2026-05"},
             {Period("2026-03-31"), 16, "2026-03-31"},
             {Period("2026-01-01", "2026-03-31"), 2 + 4 + 8 + 16, "2026-01-01:2026-03-31"},
             {Period("2026-03-31", "2026-03-31"), 16, "2026-03-31:2026-03-31"},
         }) {
        auto pnl = finance::period_pnl(c, k.period);
        EXPECT_EQ(pnl.cash_in, k.sum) << k.key.toStdString();
        EXPECT_EQ(pnl.net, k.sum);
        EXPECT_EQ(pnl.period.key(), k.key);
        auto rows = finance::transactions(c, {.period = k.period});
        int in_memory = 0;
        // Period::contains decides in memory what the query decides in SQL, so both must count the
        // same days.
        for (const auto& d : days) in_memory += k.period.contains(d) ? 1 : 0;
        EXPECT_EQ(int(rows.size()), in_memory) << k.key.toStdString();
    }
    // A row without a date belongs to the period of all rows but not to a year.
    EXPECT_FALSE(Period("2026").contains(std::nullopt));
    EXPECT_TRUE(Period().contains(std::nullopt));
}

TEST(Finance, MalformedPeriodsSelectNothingAndStayOutOfTheSql) {
    TempDb t;
    auto& c = t.conn();
    finance::insert_txn(c, {.txn_date = "2026-03-04", .kind = "sale", .amount_usd = 10.0});
    // The word all is matched in lower case only. 2026-13 and 2026-02-30 have the right shape but
    // name no real month or day. The last two texts would select the row if they were pasted into
    // the statement.
    for (const char* bad : {"All", "ALL", "2026/03", "26", "2026-13", "2026-02-30", "Q1 2026",
                            "2026' OR '1'='1", "x') OR 1=1 --"}) {
        EXPECT_TRUE(finance::transactions(c, {.period = bad}).empty()) << bad;
        EXPECT_EQ(finance::period_pnl(c, bad).cash_in, 0.0) << bad;
    }
    // A pair whose start lies after its end is empty, not an error.
    EXPECT_TRUE(finance::transactions(c, {.period = Period("2026-03-31", "2026-01-01")}).empty());
    // The same row is found by a well-formed day and year, so the empty results above come from
    // the periods and not from missing data.
    EXPECT_EQ(finance::transactions(c, {.period = "  2026-03-04 "}).size(), 1u);
    EXPECT_EQ(finance::transactions(c, {.period = "2026"}).size(), 1u);
}

TEST(Finance, ProfitAndLossByKindAndCategory) {
    TempDb t;
    auto& c = t.conn();
    // Puts all rows in one month, so that only kind, amount and category differ between them.
    auto add = [&](const char* kind, double amount, std::optional<QString> category) {
        finance::insert_txn(c, {.txn_date = "2026-02-10", .kind = kind, .amount_usd = amount, .category = category});
    };
    add("sale", 100.0, "product");
    add("sale", 50.25, "product");
    add("purchase", 60.0, "product");
    add("expense", 10.0, std::nullopt);
    add("expense", 5.0, "");
    add("expense", -2.5, "bank/BTC fees");  // a refund lowers expenses and raises the net
    add("refund", 7.0, "odd");              // no total counts an unknown kind

    // The sales make 100 + 50.25 = 150.25 and the expenses 10 + 5 - 2.5 = 12.5, which leaves
    // 150.25 - 60 - 12.5 = 77.75. The refund of 7 appears in the category list below but in none
    // of these figures.
    auto pnl = finance::period_pnl(c, "2026-02");
    EXPECT_EQ(pnl.cash_in, 150.25);
    EXPECT_EQ(pnl.cogs, 60.0);
    EXPECT_EQ(pnl.expenses, 12.5);
    EXPECT_EQ(pnl.net, 77.75);
    std::vector<std::tuple<QString, QString, double>> got;
    for (const auto& e : pnl.by_category) got.emplace_back(e.kind, e.category, e.amount);
    // The entries run by kind and, within a kind, from the largest amount down. A missing and an
    // empty category carry the same label but remain two entries, 10 and 5.
    std::vector<std::tuple<QString, QString, double>> want{
        {"expense", "(uncategorized)", 10.0}, {"expense", "(uncategorized)", 5.0},
        {"expense", "bank/BTC fees", -2.5},   {"purchase", "product", 60.0},
        {"refund", "odd", 7.0},               {"sale", "product", 150.25}};
    EXPECT_EQ(got, want);

    // A period without rows gives zeros, not missing values.
    auto empty = finance::period_pnl(c, "2025");
    EXPECT_EQ(empty.cash_in + empty.cogs + empty.expenses + empty.net, 0.0);
    EXPECT_TRUE(empty.by_category.empty());
}

TEST(Finance, ListingFiltersOrderAndCounterparty) {
    TempDb t;
    auto& c = t.conn();
    auto ana = add_person(c, "Ana");
    auto order = add_order(c);
    auto a = finance::insert_txn(c, {.txn_date = "2026-01-05", .kind = "sale", .amount_usd = 10.0,
                                     .method = "cash", .person_id = ana, .order_id = order});
    auto b = finance::insert_txn(c, {.txn_date = "2026-01-05", .kind = "purchase", .amount_usd = 30.0,
                                     .order_id = order});
    auto d = finance::insert_txn(c, {.txn_date = "2026-01-09", .kind = "expense", .amount_usd = 4.0});
    auto e = finance::insert_txn(c, {.txn_date = "2026-01-02", .kind = "sale", .amount_usd = 20.0});
    finance::insert_txn(c, {.txn_date = "2026-01-03", .kind = "sale", .amount_usd = 1.5, .method = ""});

    auto rows = finance::transactions(c, {.period = "2026-01"});
    ASSERT_EQ(rows.size(), 5u);
    // The two rows of 2026-01-05 share a date, so b, inserted after a, comes before it. The row at
    // index 3, not checked here, is the sale of 2026-01-03.
    EXPECT_EQ(rows[0].integer("id"), d);  // newest date first, then the later id
    EXPECT_EQ(rows[1].integer("id"), b);
    EXPECT_EQ(rows[2].integer("id"), a);
    EXPECT_EQ(rows[4].integer("id"), e);
    EXPECT_EQ(finance::txn_counterparty(rows[2]), "Ana");  // the person wins over the order
    EXPECT_EQ(finance::txn_counterparty(rows[1]), "Order #" + QString::number(order));
    EXPECT_EQ(finance::txn_counterparty(rows[0]), QString::fromUtf8("—"));
    EXPECT_EQ(rows[0].text("person_name"), "");

    EXPECT_EQ(finance::transactions(c, {.person_id = ana}).size(), 1u);
    EXPECT_EQ(finance::transactions(c, {.kind = "sale"}).size(), 3u);
    // An empty kind means no filter, so all five rows come back.
    EXPECT_EQ(finance::transactions(c, {.kind = ""}).size(), 5u);
    // The filters are joined by and: Ana has one row, and it is a sale.
    EXPECT_EQ(finance::transactions(c, {.period = "2026", .person_id = ana, .kind = "purchase"}).size(), 0u);

    auto methods = finance::sales_by_method(c, "2026");
    // Unlike the categories, a missing and an empty method are added up under one label: 20 + 1.5
    // = 21.5. The purchase and the expense are not counted.
    EXPECT_EQ(methods, (std::map<QString, double>{{"cash", 10.0}, {"(unspecified)", 21.5}}));
}

TEST(Finance, FinancialsCsvOfASmallLedger) {
    TempDb t;
    auto& c = t.conn();
    // The comma and the quotes in the name force the cell to be quoted and its quotes to be
    // doubled.
    auto ana = add_person(c, "Ana, \"A\"");
    auto order = add_order(c);
    finance::insert_txn(c, {.txn_date = "2026-01-05", .kind = "sale", .amount_usd = 1234.5, .method = "BTC",
                            .btc_amount = 0.0123, .person_id = ana, .category = "product",
                            .notes = "first line\nsecond line"});
    // A Bitcoin amount of 0 is written as an empty cell, just like a missing one.
    finance::insert_txn(c, {.txn_date = "2026-01-07", .kind = "purchase", .amount_usd = 600.0, .method = "BTC",
                            .btc_amount = 0.0, .order_id = order, .category = "product"});
    // A negative expense raises the net: 1234.50 - 600 + 12.50 = 647.
    finance::insert_txn(c, {.txn_date = "2026-02-01", .kind = "expense", .amount_usd = -12.5});
    finance::insert_txn(c, {.txn_date = "2025-12-30", .kind = "sale", .amount_usd = 99.0});  // another year

    QString o = QString::number(order);
    QStringList want{
        "Date,Kind,Who/What,Category,Amount USD,Method,BTC amount,Notes",
        "2026-02-01,expense,—,,-12.50,,,",
        "2026-01-07,purchase,Order #" + o + ",product,600.00,BTC,,",
        "2026-01-05,sale,\"Ana, \"\"A\"\"\",product,1234.50,BTC,0.01230000,\"first line\nsecond line\"",
        "",
        "SUMMARY,2026",
        "Cash in (sales),1234.50",
        "COGS (purchases),600.00",
        "Expenses,-12.50",
        "Net (cash),647.00",
        "",
        "By category,kind,amount",
        "(uncategorized),expense,-12.50",
        "product,purchase,600.00",
        "product,sale,1234.50",
    };
    QString got = QString::fromUtf8(csv::write(finance::export_rows(c, "2026")));
    // Splitting at CRLF leaves the note in one piece, since its own line break is a bare LF. The
    // closing CRLF of the last row yields the extra empty text at the end.
    EXPECT_EQ(got.split("\r\n"), want + QStringList{""});
    EXPECT_EQ(csv::read(got), finance::export_rows(c, "2026"));

    // A period without rows: the header and the summary block only.
    QStringList empty = QString::fromUtf8(csv::write(finance::export_rows(c, "2024"))).split("\r\n");
    // Without rows, the category block is left out together with its heading.
    EXPECT_EQ(empty, (QStringList{want[0], "", "SUMMARY,2024", "Cash in (sales),0.00", "COGS (purchases),0.00",
                                  "Expenses,0.00", "Net (cash),0.00", ""}));
}

// The financials CSV file byte for byte: the cells guarded against formulas and quoted as
// needed, the counterparty a person, an order or a dash, CRLF line ends, no byte-order mark.
TEST(Finance, FinancialsCsvFileBytes) {
    TempDb t;
    auto& c = t.conn();
    const auto ana = add_person(c, "Ana, \"A\"");
    const auto zoe = add_person(c, QString::fromUtf8("Zo\xc3\xab"));
    const auto cmd = add_person(c, "=cmd");
    const auto order = add_order(c);
    finance::insert_txn(c, {.txn_date = "2026-01-05", .kind = "sale", .amount_usd = 1234.5, .method = "BTC",
                            .btc_amount = 0.0123, .person_id = ana, .category = "product",
                            .notes = "first line\nsecond line"});
    finance::insert_txn(c, {.txn_date = "2026-01-07", .kind = "purchase", .amount_usd = 600.0, .method = "BTC",
                            .btc_amount = 0.0, .order_id = order, .category = "product"});
    finance::insert_txn(c, {.txn_date = "2026-02-01", .kind = "expense", .amount_usd = -12.5});
    // The category +x gets a leading apostrophe, while the note -5.5 is left alone because it is a
    // plain number. A negative Bitcoin amount is written out, unlike 0.
    finance::insert_txn(c, {.txn_date = "2026-02-01", .kind = "expense", .amount_usd = 3.25, .btc_amount = -0.5,
                            .category = "+x", .notes = "-5.5"});
    finance::insert_txn(c, {.txn_date = "2026-02-03", .kind = "sale", .amount_usd = 20.0, .method = "Venmo",
                            .person_id = zoe, .notes = "=SUM(A1)"});
    // This note needs all the treatments at once: an apostrophe before the @, doubled inner
    // quotes, and quotes around the cell for its comma and carriage return.
    finance::insert_txn(c, {.txn_date = "2026-02-03", .kind = "sale", .amount_usd = 40.0, .person_id = cmd,
                            .notes = "@x, \"y\"\r"});
    finance::insert_txn(c, {.txn_date = "2025-12-30", .kind = "sale", .amount_usd = 99.0});  // another year

    const QString path = t.dir() + "/financials-2026.csv";
    finance::write_export_csv(c, path, Period("2026"));
    QFile f(path);
    // Opened without the Text flag, so that the CRLF line ends are compared as they stand on disk.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The cash in is 1234.50 + 20 + 40 = 1294.50 and the expenses are 3.25 - 12.50 = -9.25, so the
    // net is 1294.50 - 600 + 9.25 = 703.75. The two sales without a category share one entry of
    // 60.
    const QByteArray want = "Date,Kind,Who/What,Category,Amount USD,Method,BTC amount,Notes\r\n"
                            "2026-02-03,sale,'=cmd,,40.00,,,\"'@x, \"\"y\"\"\r\"\r\n"
                            "2026-02-03,sale,Zo\xc3\xab,,20.00,Venmo,,'=SUM(A1)\r\n"
                            "2026-02-01,expense,\xe2\x80\x94,'+x,3.25,,-0.50000000,-5.5\r\n"
                            "2026-02-01,expense,\xe2\x80\x94,,-12.50,,,\r\n"
                            "2026-01-07,purchase,Order #" + QByteArray::number(order) + ",product,600.00,BTC,,\r\n"
                            "2026-01-05,sale,\"Ana, \"\"A\"\"\",product,1234.50,BTC,0.01230000,\"first line\nsecond line\"\r\n"
                            "\r\n"
                            "SUMMARY,2026\r\n"
                            "Cash in (sales),1294.50\r\n"
                            "COGS (purchases),600.00\r\n"
                            "Expenses,-9.25\r\n"
                            "Net (cash),703.75\r\n"
                            "\r\n"
                            "By category,kind,amount\r\n"
                            "'+x,expense,3.25\r\n"
                            "(uncategorized),expense,-12.50\r\n"
                            "product,purchase,600.00\r\n"
                            "product,sale,1234.50\r\n"
                            "(uncategorized),sale,60.00\r\n";
    EXPECT_EQ(f.readAll(), want);
}

// A long period is read in runs: the file still lists every row once, in the listing's order,
// where the runs end inside a day of many rows.
TEST(Finance, LongFinancialsCsvListsEveryRowOnceInOrder) {
    TempDb t;
    auto& c = t.conn();
    // (i * 7) % 3 runs through 1, 2, 0, so consecutive ids fall on different days and each of the
    // three days gets 1500 rows. The note n1 to n4500 identifies its row.
    c.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4500) "
           "INSERT INTO finance_txn(txn_date, kind, amount_usd, notes) "
           "SELECT printf('2026-03-%02d', 1 + (i * 7) % 3), 'sale', i, 'n' || i FROM n");
    // The rows were written with plain SQL, not through insert_txn, so the test has to commit them
    // itself.
    c.commit();
    const QString path = t.dir() + "/financials-all.csv";
    finance::write_export_csv(c, path, Period("all"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const csv::Rows rows = csv::read_utf8(f.readAll());
    const std::vector<db::Row> listed = finance::transactions(c);
    ASSERT_EQ(listed.size(), 4500u);
    ASSERT_GT(rows.size(), listed.size());
    // Row 0 of the file is the header, hence the offset of one, and column 7 holds the notes. As
    // the notes are unique, equal texts at each place rule out a row skipped or repeated between
    // runs.
    for (std::size_t i = 0; i < listed.size(); ++i)
        ASSERT_EQ(rows[i + 1].value(7), listed[i].text("notes")) << i;
    EXPECT_EQ(rows[listed.size() + 1], QStringList{});  // the summary follows
}

// The years a period choice offers: each year that begins a stored date once, newest first.
TEST(Finance, TransactionYearsNewestFirst) {
    TempDb t;
    auto& c = t.conn();
    EXPECT_TRUE(finance::txn_years(c).isEmpty());
    // The last two texts do not begin with a four-digit year and offer none, though their rows are
    // stored. 2024 occurs twice and is listed once.
    for (const char* day : {"2024-05-01", "2026-01-02", "2024-12-31", "2019-07-04", "soon", "26-01-01"})
        finance::insert_txn(c, {.txn_date = QString(day), .kind = "sale", .amount_usd = 1.0});
    EXPECT_EQ(finance::txn_years(c), (QStringList{"2026", "2024", "2019"}));
}

// The listing's lines are the rows of `transactions`, in its order, with their counterparty.
TEST(Finance, TransactionLinesFollowTheListing) {
    TempDb t;
    auto& c = t.conn();
    const auto ana = add_person(c, "Ana");
    const auto order = add_order(c);
    finance::insert_txn(c, {.txn_date = "2026-03-02", .kind = "sale", .amount_usd = 40.0, .method = "Venmo",
                            .person_id = ana, .doc_path = "  "});
    finance::insert_txn(c, {.txn_date = "2026-03-05", .kind = "purchase", .amount_usd = 600.0, .order_id = order,
                            .category = "product", .doc_path = "/r/a.pdf"});
    finance::insert_txn(c, {.txn_date = "2026-03-02", .kind = "expense", .amount_usd = -2.5, .notes = "two\nlines",
                            .ext_ref = "INV-1"});
    finance::insert_txn(c, {.txn_date = "2026-02-28", .kind = "sale", .amount_usd = 1.0, .person_id = ana});
    // Each filter is passed to both functions, and the results are compared place by place, so a
    // difference in selection, order or content shows up.
    for (const finance::TxnFilter& filter :
         {finance::TxnFilter{}, finance::TxnFilter{.period = Period("2026-03")},
          finance::TxnFilter{.person_id = ana}, finance::TxnFilter{.kind = QString("sale")}}) {
        const auto rows = finance::transactions(c, filter);
        const auto lines = finance::transaction_lines(c, filter);
        ASSERT_EQ(lines.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(lines[i].id, rows[i].integer("id"));
            EXPECT_EQ(lines[i].txn_date, rows[i].text("txn_date"));
            EXPECT_EQ(lines[i].counterparty, finance::txn_counterparty(rows[i]));
            EXPECT_EQ(lines[i].category, rows[i].text_or_empty("category"));
            EXPECT_EQ(lines[i].notes, rows[i].text_or_empty("notes"));
            EXPECT_EQ(lines[i].amount_usd, rows[i].real("amount_usd"));
        }
    }
    // Without a filter the four rows come as the purchase of March 5, the expense and the sale of
    // March 2, then the sale of February 28.
    const auto lines = finance::transaction_lines(c);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].counterparty, QString("Order #%1").arg(order));
    EXPECT_TRUE(lines[0].has_document);
    EXPECT_EQ(lines[1].counterparty, QString("\u2014"));  // the later of two rows of one day comes first
    EXPECT_EQ(lines[1].ext_ref, QString("INV-1"));
    EXPECT_EQ(lines[2].counterparty, QString("Ana"));
    EXPECT_FALSE(lines[2].has_document);  // a blank path links nothing
    EXPECT_EQ(lines[2].method, QString("Venmo"));
}

// The lines keep the listing's order however SQLite reads the rows: in the table's order,
// through the date index (a period) or the kind index (a kind, which gives a day's rows by
// category and amount rather than by id). Several rows share each day, their amounts falling
// as their ids rise; the people include one with an empty name and one with none.
TEST(Finance, TransactionLinesKeepTheListingsOrderThroughEveryIndex) {
    TempDb t;
    auto& c = t.conn();
    const std::int64_t people[] = {add_person(c, "Ana"), add_person(c, ""), add_person(c, "Bo")};
    // Plain SQL stores a NULL name, which is a different case from the empty name added above.
    c.exec("INSERT INTO person(name, stage) VALUES(NULL, 'active')");
    c.commit();
    const std::int64_t nameless = c.last_insert_id();
    const auto order = add_order(c);
    const char* days[] = {"2026-03-02", "2026-02-27", "2026-03-02", "2026-03-10", "2026-02-27", "2026-03-02"};
    // The remainders mix the cases. Row 15 joins an order with the person whose name is empty, and
    // row 0 joins one with the person who has no name, since the rule for multiples of 11 comes
    // last and overrides the earlier choice.
    for (int i = 0; i < 36; ++i) {
        finance::TxnInput row{.txn_date = QString(days[i % 6]), .kind = finance::KINDS[i % 3],
                              .amount_usd = 1000.0 - i, .category = i % 4 == 0 ? std::optional<QString>("product")
                                                                             : std::nullopt};
        if (i % 5 == 0) row.order_id = order;
        if (i % 7 < 3) row.person_id = people[i % 7];
        if (i % 11 == 0) row.person_id = nameless;
        finance::insert_txn(c, row);
    }
    for (const finance::TxnFilter& filter :
         {finance::TxnFilter{}, finance::TxnFilter{.period = Period("2026-03")},
          finance::TxnFilter{.period = Period("2026-03-02")}, finance::TxnFilter{.kind = QString("sale")},
          finance::TxnFilter{.kind = QString("expense")}, finance::TxnFilter{.person_id = people[0]},
          finance::TxnFilter{.period = Period("2026"), .kind = QString("purchase")}}) {
        const auto rows = finance::transactions(c, filter);
        const auto lines = finance::transaction_lines(c, filter);
        ASSERT_EQ(lines.size(), rows.size());
        // Two empty lists would agree without testing anything, so each filter has to select at
        // least one row.
        ASSERT_FALSE(lines.empty());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(lines[i].id, rows[i].integer("id")) << i;
            // The counterparty must agree as well, including where the linked person's name is
            // empty or NULL and the row may also have an order.
            EXPECT_EQ(lines[i].counterparty, finance::txn_counterparty(rows[i])) << i;
        }
    }
}

// With every line of a period, its totals add up to what period_pnl reads, whatever the
// kinds, the signs and the categories; the totals by category are period_pnl's alone.
TEST(Finance, APeriodsTotalsAddUpOverItsLines) {
    TempDb t;
    auto& c = t.conn();
    const struct {
        const char* day;
        const char* kind;
        double amount;
        // The fractions are sums of halves and quarters, which doubles hold exactly. The totals
        // can therefore be compared for equality even if two functions add the rows in a different
        // order.
        std::optional<QString> category;
    } rows[] = {{"2026-02-10", "sale", 100.0, "product"}, {"2026-02-11", "sale", 50.25, std::nullopt},
                {"2026-02-10", "purchase", 60.0, "product"}, {"2026-02-12", "expense", 10.0, ""},
                {"2026-02-12", "expense", -2.5, "bank/BTC fees"}, {"2026-02-13", "refund", 7.0, "odd"},
                {"2026-03-01", "sale", 12.0, std::nullopt}, {"2025-12-31", "expense", 4.75, "labels"}};
    for (const auto& r : rows)
        finance::insert_txn(c, {.txn_date = QString(r.day), .kind = QString(r.kind), .amount_usd = r.amount,
                                .category = r.category});
    for (const Period& period : {Period(), Period("2026"), Period("2026-02"), Period("2026-02-12"), Period("2024")}) {
        const finance::PeriodPnl read = finance::period_pnl(c, period);
        // One overload reads the database and the other adds up lines already loaded. The second
        // relies on its caller for lines of that same period.
        for (const finance::PeriodPnl& totals :
             {finance::period_totals(c, period),
              finance::period_totals(period, finance::transaction_lines(c, {.period = period}))}) {
            EXPECT_EQ(totals.period, period);
            EXPECT_EQ(totals.cash_in, read.cash_in) << period.key().toStdString();
            EXPECT_EQ(totals.cogs, read.cogs) << period.key().toStdString();
            EXPECT_EQ(totals.expenses, read.expenses) << period.key().toStdString();
            EXPECT_EQ(totals.net, read.net) << period.key().toStdString();
            EXPECT_TRUE(totals.by_category.empty());
        }
    }
    // The expenses are 10 - 2.5 = 7.5, and the refund of 7 is again left out, so the net is 82.75.
    EXPECT_EQ(finance::period_totals(c, Period("2026-02")).net, 150.25 - 60.0 - 7.5);
}

TEST(Finance, ACancelledFinancialsCsvLeavesTheChosenNameAlone) {
    TempDb t;
    // Gives the export 28 × 40 = 1120 rows to work through before it is cancelled.
    for (int day = 1; day <= 28; ++day)
        for (int n = 0; n < 40; ++n)
            finance::insert_txn(t.conn(), {.txn_date = QStringLiteral("2026-02-%1").arg(day, 2, 10, QLatin1Char('0')),
                                           .kind = "sale", .amount_usd = 10.0 + n});
    const QString path = t.dir() + "/financials-2026.csv";
    EXPECT_TRUE(test::cancel_leaves_path_alone(
        path, [&](const Progress& progress) { finance::write_export_csv(t.conn(), path, Period("2026"), progress); }));
    // The same path takes a complete export after the cancelled one, so nothing left behind stands
    // in its way.
    finance::write_export_csv(t.conn(), path, Period("2026"));
    // The lambda reads the file and closes it on return, as its QFile goes out of scope. The bytes
    // on disk must parse to the same rows that export_rows gives in memory.
    EXPECT_EQ(csv::read_utf8([&] {
                  QFile f(path);
                  f.open(QIODevice::ReadOnly);
                  return f.readAll();
              }()),
              finance::export_rows(t.conn(), Period("2026")));
}

}  // namespace finance_tests
