#include "app/ops/financials.h"

#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/core/money.h"
#include "app/stock/orders.h"

#include <unordered_map>

namespace cw::financials {

namespace {

// Its address names the connection's slot for the last filter's books.
const char KEPT_BOOKS = 0;

// What the page reads of the books alone, the same for a filter until a table it reads is written:
// every field but the run-rate and the people.
PageRead read_books(db::Connection& conn, const finance::TxnFilter& filter) {
    PageRead books;
    // Every order's total in one read (kept until an order is written), not two reads an order.
    std::unordered_map<std::int64_t, double> totals;
    for (const db::Row& order : orders::orders_with_totals(conn)) totals.emplace(order.integer("id"), order.real("total"));
    for (const std::int64_t id : finance::unbooked_order_ids(conn)) {
        ++books.unbooked_orders;
        books.unbooked_total += totals[id];
    }
    books.transactions = std::make_shared<const std::vector<finance::TxnLine>>(finance::transaction_lines(conn, filter));
    // Listed with no person or kind, the lines are the whole period: its figures are added up
    // from them rather than read again.
    const bool whole_period = !filter.person_id && (!filter.kind || filter.kind->isEmpty());
    books.pnl = whole_period ? finance::period_totals(filter.period, *books.transactions)
                             : finance::period_totals(conn, filter.period);
    books.years = finance::txn_years(conn);
    return books;
}

}  // namespace

PageRead read_page(db::Connection& conn, const PageQuery& query) {
    PageRead page = db::keep_derived(conn, &KEPT_BOOKS, {"finance_txn", "person", "purchase_order", "order_line"},
                                     query.filter, [&] { return read_books(conn, query.filter); });
    // The run-rate values every client and is the same for every period and filter; the summary
    // keeps itself until a table it reads is written.
    page.run_rate_net = franchisee::money_summary(conn).active_net;
    if (query.with_people) page.people = people::people_by_name(conn);
    return page;
}

table_pdf::Paper report_paper(db::Connection& conn, const finance::Period& period) {
    using table_pdf::Align;
    const finance::PeriodPnl pnl = finance::period_pnl(conn, period);
    const double run_rate = franchisee::money_summary(conn).active_net;
    const std::vector<finance::TxnLine> rows = finance::transaction_lines(conn, {.period = period});

    table_pdf::Paper paper;
    paper.title = QStringLiteral("Financials \u2014 cash basis (") + period.key() + QStringLiteral(")");
    paper.blocks.push_back(table_pdf::Heading{paper.title});
    paper.blocks.push_back(table_pdf::Paragraph{
        QStringLiteral("Local books. Net (cash) = cash in \u2212 COGS \u2212 expenses.\n"
                       "Run-rate net is steady-state monthly profit, shown for comparison only."),
        table_pdf::MUTED});

    table_pdf::Table headline{.columns = {{QString()}, {QString(), Align::Right}}, .ruled = false, .header = false,
                              .width = std::nullopt};
    const std::pair<const char*, double> figures[] = {
        {"Cash in (sales)", pnl.cash_in}, {"COGS (purchases)", pnl.cogs}, {"Expenses", pnl.expenses}};
    for (const auto& [label, amount] : figures)
        headline.rows.push_back({{QString::fromUtf8(label), money::usd(amount)}, {true}});
    headline.rows.push_back({{QStringLiteral("Net (cash)"), money::usd(pnl.net)}, {true, true}});
    headline.rows.push_back({{QStringLiteral("Run-rate net / mo"), money::usd(run_rate)}});
    paper.blocks.push_back(std::move(headline));

    paper.blocks.push_back(table_pdf::Heading{QStringLiteral("By category"), 3});
    table_pdf::Table categories{.columns = {{"Category"}, {"Kind"}, {"Amount", Align::Right}}, .width = 0.6};
    for (const finance::CategoryTotal& c : pnl.by_category)
        categories.rows.push_back({{c.category, c.kind, money::usd(c.amount)}});
    paper.blocks.push_back(std::move(categories));

    paper.blocks.push_back(table_pdf::Heading{QStringLiteral("Transactions"), 3});
    table_pdf::Table txns{.columns = {{"Date"}, {"Kind"}, {"Who / What"}, {"Category"}, {"USD", Align::Right}, {"Method"}}};
    txns.rows.reserve(rows.size());
    for (const finance::TxnLine& r : rows)
        txns.rows.push_back({{r.txn_date, r.kind, r.counterparty, r.category, money::usd(r.amount_usd), r.method}});
    paper.blocks.push_back(std::move(txns));
    return paper;
}

void write_report_pdf(db::Connection& conn, const QString& path, const finance::Period& period,
                      const Progress& progress) {
    progress.check();
    table_pdf::write(report_paper(conn, period), path, progress);
}

}  // namespace cw::financials
