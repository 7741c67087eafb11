// The two reports of realized BTC gains for a period and a cost-basis method, as rows of text
// for CSV files: the BTC gains report (a row per disposal, then a summary block) and the Form
// 8949 report (a row per consumed lot slice, short-term before long-term as in Parts I and II
// of the form, then a Schedule D block) that a tax preparer or tax software reads. Both take
// their figures from `btc::realized_gains`.
//
// Figures are fixed-point without separators or currency sign, a leading minus for a loss: USD
// with 2 decimals, BTC with 8, rounded half to even.
#pragma once

#include "app/books/btc.h"
#include "app/books/finance.h"
#include "app/core/csv.h"
#include "app/core/db.h"
#include "app/core/progress.h"
#include "app/core/table_pdf.h"

#include <QString>
#include <QStringList>

namespace cw::btc_reports {

// "Disposed", "BTC", "Proceeds USD", "Cost basis USD", "Gain/Loss", "Short-term", "Long-term",
// "Uncovered BTC".
extern const QStringList DISPOSAL_CSV_HEADER;
// "Description", "Date acquired", "Date sold", "Proceeds", "Cost basis", "Gain/(loss)", "Term".
extern const QStringList FORM_8949_HEADER;

// The header and one row per disposal of `rg`, in its order; a fully covered disposal leaves
// "Uncovered BTC" empty.
csv::Rows disposal_rows(const btc::RealizedGains& rg);
// The empty row, "SUMMARY" with the period, the totals, what is held now, and a "WARNING" row
// per warning.
csv::Rows summary_rows(const btc::RealizedGains& rg);
// The BTC gains report: disposal rows, then the summary.
csv::Rows export_rows(db::Connection& conn, const finance::Period& period = {},
                      const QString& method = QStringLiteral("fifo"));

// The header and one row per consumed slice, every short-term row before every long-term one;
// an uncovered remainder reads "— no acquisition record —" for its acquisition date.
csv::Rows form_8949_rows(const btc::RealizedGains& rg);
csv::Rows form_8949_rows(db::Connection& conn, const finance::Period& period = {},
                         const QString& method = QStringLiteral("fifo"));
// The empty row, "SCHEDULE D SUMMARY" with the period and "method=<METHOD>", the term sums
// and the net gain.
csv::Rows schedule_d_rows(const btc::RealizedGains& rg);
// The Form 8949 report: slice rows, then the Schedule D block.
csv::Rows export_8949(db::Connection& conn, const finance::Period& period = {},
                      const QString& method = QStringLiteral("fifo"));

// Write the BTC gains report or the Form 8949 report to `path` (CRLF, UTF-8 without byte-order
// mark) through a temporary file renamed at the end, polling `progress` between rows; a failure
// throws std::runtime_error naming the path, a cancel cw::Cancelled, and either leaves any
// earlier file as it was.
void write_gains_csv(db::Connection& conn, const QString& path, const finance::Period& period = {},
                     const QString& method = QStringLiteral("fifo"), const Progress& progress = Progress::none());
void write_8949_csv(db::Connection& conn, const QString& path, const finance::Period& period = {},
                    const QString& method = QStringLiteral("fifo"), const Progress& progress = Progress::none());

// The Form 8949 paper of a period and method: the heading (also the PDF's title), the note on
// what it is, each warning in red, the Schedule D summary, what is held now, and the slice
// tables of Part I (short-term) and Part II (long-term), "None this period." for an empty
// part. Stored texts are drawn as written, never read as markup.
table_pdf::Paper form_8949_paper(const btc::RealizedGains& rg);
// That paper printed on A4 to `path` through a temporary file renamed at the end, polling
// `progress` between pages; a failure throws std::runtime_error with table_pdf::write's
// sentence, a cancel cw::Cancelled, each with nothing written at `path`.
void write_8949_pdf(db::Connection& conn, const QString& path, const finance::Period& period = {},
                    const QString& method = QStringLiteral("fifo"), const Progress& progress = Progress::none());

}  // namespace cw::btc_reports
