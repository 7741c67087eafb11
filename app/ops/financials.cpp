#include "app/ops/financials.h"

#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/core/html_pdf.h"
#include "app/core/money.h"
#include "app/stock/orders.h"

namespace cw::financials {

namespace {

// Their addresses name the connection's slots for today's run-rate and the last filter's books.
const char KEPT_RUN_RATE = 0;
const char KEPT_BOOKS = 0;

// What the page reads of the books alone, the same for a filter until anything is written:
// every field but the run-rate and the people.
PageRead read_books(db::Connection& conn, const finance::TxnFilter& filter) {
    PageRead books;
    books.pnl = finance::period_pnl(conn, filter.period);
    for (const db::Row& order : finance::unbooked_orders(conn)) {
        ++books.unbooked_orders;
        books.unbooked_total += orders::order_total(conn, order.integer("id"));
    }
    books.transactions = std::make_shared<const std::vector<finance::TxnLine>>(finance::transaction_lines(conn, filter));
    books.years = finance::txn_years(conn);
    return books;
}

}  // namespace

PageRead read_page(db::Connection& conn, const PageQuery& query) {
    PageRead page = db::keep_derived(conn, &KEPT_BOOKS, query.filter, [&] { return read_books(conn, query.filter); });
    // The run-rate values every client and is the same for every period and filter: kept on
    // the connection for the day while nothing is written.
    page.run_rate_net = db::keep_derived(conn, &KEPT_RUN_RATE, dates::today(),
                                         [&] { return franchisee::money_summary(conn).active_net; });
    if (query.with_people) page.people = people::people_by_name(conn);
    return page;
}

namespace {

QString esc(const QString& text) { return text.toHtmlEscaped(); }

QString cell(const QString& html, bool right = false) {
    return (right ? QStringLiteral("<td align=\"right\">") : QStringLiteral("<td>")) + html + QStringLiteral("</td>");
}

QString header_row(const QStringList& titles) {
    QString out = QStringLiteral("<tr>");
    for (const QString& title : titles) out += QStringLiteral("<th align=\"left\">") + title + QStringLiteral("</th>");
    return out + QStringLiteral("</tr>");
}

const QString BORDERED = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"%1\">");

}  // namespace

QString report_html(db::Connection& conn, const finance::Period& period) {
    const finance::PeriodPnl pnl = finance::period_pnl(conn, period);
    const double run_rate = franchisee::money_summary(conn).active_net;
    const std::vector<finance::TxnLine> rows = finance::transaction_lines(conn, {.period = period});

    QString html;
    html.reserve(2048 + static_cast<qsizetype>(rows.size()) * 256);
    html += QStringLiteral("<h2>Financials \u2014 cash basis (") + esc(period.key()) + QStringLiteral(")</h2>");
    html += QStringLiteral(
        "<p style=\"color:#64748b;\">Local books. Net (cash) = cash in \u2212 COGS \u2212 expenses.<br>"
        "Run-rate net is steady-state monthly profit, shown for comparison only.</p>");

    html += QStringLiteral("<table border=\"0\" cellspacing=\"0\" cellpadding=\"4\">");
    const std::pair<const char*, double> headline[] = {
        {"Cash in (sales)", pnl.cash_in}, {"COGS (purchases)", pnl.cogs}, {"Expenses", pnl.expenses}};
    for (const auto& [label, amount] : headline)
        html += QStringLiteral("<tr>") + cell(QStringLiteral("<b>%1</b>").arg(QLatin1String(label))) +
                cell(money::usd(amount), true) + QStringLiteral("</tr>");
    html += QStringLiteral("<tr>") + cell(QStringLiteral("<b>Net (cash)</b>")) +
            cell(QStringLiteral("<b>") + money::usd(pnl.net) + QStringLiteral("</b>"), true) + QStringLiteral("</tr>");
    html += QStringLiteral("<tr>") + cell(QStringLiteral("Run-rate net / mo")) + cell(money::usd(run_rate), true) +
            QStringLiteral("</tr></table>");

    html += QStringLiteral("<h3>By category</h3>") + BORDERED.arg(QStringLiteral("60%")) +
            header_row({QStringLiteral("Category"), QStringLiteral("Kind"), QStringLiteral("Amount")});
    for (const finance::CategoryTotal& c : pnl.by_category)
        html += QStringLiteral("<tr>") + cell(esc(c.category)) + cell(esc(c.kind)) + cell(money::usd(c.amount), true) +
                QStringLiteral("</tr>");
    html += QStringLiteral("</table>");

    html += QStringLiteral("<h3>Transactions</h3>") + BORDERED.arg(QStringLiteral("100%")) +
            header_row({QStringLiteral("Date"), QStringLiteral("Kind"), QStringLiteral("Who / What"),
                        QStringLiteral("Category"), QStringLiteral("USD"), QStringLiteral("Method")});
    for (const finance::TxnLine& r : rows)
        html += QStringLiteral("<tr>") + cell(esc(r.txn_date)) + cell(esc(r.kind)) + cell(esc(r.counterparty)) +
                cell(esc(r.category)) + cell(money::usd(r.amount_usd), true) + cell(esc(r.method)) +
                QStringLiteral("</tr>");
    html += QStringLiteral("</table>");
    return html;
}

bool write_report_pdf(db::Connection& conn, const QString& path, const finance::Period& period,
                      const Progress& progress) {
    progress.check();
    return html_pdf::write_pdf(report_html(conn, period), path, progress);
}

}  // namespace cw::financials
