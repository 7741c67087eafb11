// What the Financials page reads and prints: a period of the cash-basis books beside the
// run-rate of the active clients (the two answer different questions and are never mixed),
// the purchase orders paid for but not yet in the books, and the period's report for an
// accountant as a paper of tables.
#pragma once

#include "app/books/finance.h"
#include "app/clients/people.h"
#include "app/core/db.h"
#include "app/core/progress.h"
#include "app/core/table_pdf.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace cw::financials {

struct PageQuery {
    // The period, and the person and kind that narrow the listed transactions only.
    finance::TxnFilter filter{};
    bool with_people = false;  // also list every person, for the person filter
};

struct PageRead {
    finance::PeriodPnl pnl{};      // the whole period's totals (finance::period_totals), whatever the filters
    double run_rate_net = 0;       // the active clients' monthly net as of today
    int unbooked_orders = 0;       // orders paid for with no purchase in the books
    double unbooked_total = 0;     // the sum of their order totals
    // The period as the filters narrow it, newest first; never null. Shared with the copy kept
    // on the connection, so a refresh with nothing written neither reads nor copies the rows.
    std::shared_ptr<const std::vector<finance::TxnLine>> transactions{};
    QStringList years{};           // finance::txn_years
    std::vector<people::Choice> people{};  // by name; only when asked for
};

// Everything the page shows, in one read. What depends only on the books and the filter is
// kept on the connection until a table it reads is written, as is the run-rate for the day.
PageRead read_page(db::Connection& conn, const PageQuery& query);

// The period's report: the heading (also the PDF's title), the headline figures and the
// run-rate, the totals by category and every transaction of the period. Every text taken
// from the books, and the period key, is drawn as written, never read as markup.
table_pdf::Paper report_paper(db::Connection& conn, const finance::Period& period);

// That report printed on A4 to `path` through a temporary file renamed at the end, polling
// `progress` between pages; a failure throws std::runtime_error with table_pdf::write's
// sentence, a cancel cw::Cancelled, each with nothing written at `path`.
void write_report_pdf(db::Connection& conn, const QString& path, const finance::Period& period,
                      const Progress& progress = Progress::none());

}  // namespace cw::financials
